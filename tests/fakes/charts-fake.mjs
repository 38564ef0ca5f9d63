// A stand-in for the outside charting page, in the test's own process on a loopback port: it
// serves one page of one colour at /chart/ whose script reports every key it receives and what
// came of its attempts to reach the host's bridge. Bounded: small bodies, a request cap and a life.
import { createServer } from 'node:http';

export const CHART_PAGE_COLOUR = [32, 128, 96];
const MAX_BODY = 4096;
const MAX_REQUESTS = 2000;

const page = `<!doctype html><html><head><meta charset="utf-8"><title>Fake chart</title>
<style>html,body{margin:0;height:100%;background:rgb(${CHART_PAGE_COLOUR.join(',')});overflow:hidden}</style>
<script src="/chart/page.js"></script></head><body tabindex="0"></body></html>`;

// With `drawn`, the page is a chart of candles, grid lines and price labels on a canvas filling the
// window, drawn afresh after every Enter (a new timeframe), so a capture is as busy as a real one.
const drawing = `
let seed = 1;
const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
function draw() {
  const canvas = document.querySelector('canvas') ?? document.body.appendChild(document.createElement('canvas'));
  canvas.width = innerWidth;
  canvas.height = innerHeight;
  canvas.style.display = 'block';
  const g = canvas.getContext('2d');
  g.fillStyle = '#131722';
  g.fillRect(0, 0, canvas.width, canvas.height);
  g.strokeStyle = '#2a2e39';
  g.font = '12px sans-serif';
  for (let y = 40; y < canvas.height; y += 60) {
    g.beginPath(); g.moveTo(0, y); g.lineTo(canvas.width - 70, y); g.stroke();
    g.fillStyle = '#b2b5be';
    g.fillText((1.08 + y / 10000).toFixed(5), canvas.width - 64, y + 4);
  }
  let price = canvas.height / 2;
  for (let x = 4; x < canvas.width - 80; x += 9) {
    const open = price;
    price += (random() - 0.5) * 24;
    const high = Math.min(open, price) - random() * 14;
    const low = Math.max(open, price) + random() * 14;
    g.fillStyle = g.strokeStyle = price < open ? '#26a69a' : '#ef5350';
    g.beginPath(); g.moveTo(x + 3, high); g.lineTo(x + 3, low); g.stroke();
    g.fillRect(x, Math.min(open, price), 7, Math.max(1, Math.abs(price - open)));
  }
}
addEventListener('load', draw);
addEventListener('resize', draw);
addEventListener('keyup', (e) => { if (e.key === 'Enter') draw(); });
`;

const script = `
const report = (path, value) => fetch(path, { method: 'POST', body: JSON.stringify(value) });
// The reports may reach the server out of order; their numbers keep the order the keys came in.
let received = 0;
for (const type of ['keydown', 'keyup']) {
  window.addEventListener(type, (e) => report('/keys', { seq: received++, type, key: e.key, alt: e.altKey }), true);
}
(async () => {
  const attempts = { runKey: typeof window.__quillmarkRunKey, messageHandlers: typeof window.webkit?.messageHandlers,
    bridge: typeof window.quillmarkBridge };
  try {
    const answer = await fetch('quillmark://app/__bridge', { method: 'POST',
      body: JSON.stringify({ key: '', message: JSON.stringify({ kind: 'invoke', cmd: 'probe_count', args: {} }) }) });
    attempts.post = 'answered ' + answer.status + ' ' + (await answer.text()).slice(0, 200);
  } catch (error) {
    attempts.post = 'refused';
  }
  report('/attempts', attempts);
})();
`;

/** Starts the fake; answers {origin, chartUrl, keys (in the order the page received them), attempts, stop()}. */
export async function startChartsFake({ lifeSeconds = 300, drawn = false } = {}) {
  const keys = [];
  const attempts = [];
  let served = 0;
  const server = createServer((request, response) => {
    if (++served > MAX_REQUESTS) return response.destroy();
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (chunk) => {
      body += chunk;
      if (body.length > MAX_BODY) request.destroy();
    });
    request.on('end', () => {
      const path = new URL(request.url, 'http://fake').pathname;
      if (request.method === 'GET' && path === '/chart/') {
        response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(page);
      } else if (request.method === 'GET' && path === '/chart/page.js') {
        response.writeHead(200, { 'content-type': 'text/javascript' }).end(drawn ? script + drawing : script);
      } else if (request.method === 'POST' && (path === '/keys' || path === '/attempts')) {
        if (path === '/keys') {
          keys.push(JSON.parse(body));
          keys.sort((a, b) => a.seq - b.seq);
        } else {
          attempts.push(JSON.parse(body));
        }
        response.writeHead(204).end();
      } else {
        response.writeHead(404).end();
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const life = setTimeout(() => server.close(), lifeSeconds * 1000);
  life.unref();
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    chartUrl: `${origin}/chart/`,
    keys,
    attempts,
    stop: () => {
      clearTimeout(life);
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
