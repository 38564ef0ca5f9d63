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
export async function startChartsFake({ lifeSeconds = 300 } = {}) {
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
        response.writeHead(200, { 'content-type': 'text/javascript' }).end(script);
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
