// End-to-end figures of the browser backend: command round trips and event delivery between
// two pages in headless Chromium, against a host with a fresh data folder.
//
//   node bench/browser_bridge.mjs [count | --quick]     (after a default build)
import { launchBrowser, openAppPage, startHost } from '../tests/e2e/harness.mjs';
import { quick } from './bench-helpers.mjs';

// The quick mode sends 50 of each.
const count = quick ? 50 : Number(process.argv[2] ?? 1000);

function summary(name, samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  console.log(`${name}: n=${sorted.length} median ${at(0.5).toFixed(3)} ms, p95 ${at(0.95).toFixed(3)} ms, max ${sorted.at(-1).toFixed(3)} ms`);
}

const host = await startHost();
const browser = await launchBrowser();
try {
  const main = await openAppPage(browser, host);
  const second = await openAppPage(browser, host);
  const secondLabel = await second.evaluate(() => window.quillmarkBridge.currentWindowLabel());

  summary('invoke round trip (sync command)', await main.evaluate(async (n) => {
    const samples = [];
    for (let i = 0; i < n; i += 1) {
      const started = performance.now();
      await window.quillmarkBridge.invoke('ai_dev_usage_enabled');
      samples.push(performance.now() - started);
    }
    return samples;
  }, count));

  summary('read_json of a missing key', await main.evaluate(async (n) => {
    const samples = [];
    for (let i = 0; i < n; i += 1) {
      const started = performance.now();
      await window.quillmarkBridge.invoke('read_json', { key: 'bench_missing' });
      samples.push(performance.now() - started);
    }
    return samples;
  }, count));

  // Page-to-page: main emits to the second page, which answers; half the round trip is one way.
  await second.evaluate(async () => {
    await window.quillmarkBridge.listen('bench-ping', (event) => window.quillmarkBridge.emitTo(event.source, 'bench-pong', event.payload));
  });
  summary('event round trip between two pages', await main.evaluate(async ({ n, peer }) => {
    const samples = [];
    let wake = null;
    await window.quillmarkBridge.listen('bench-pong', () => wake?.());
    for (let i = 0; i < n; i += 1) {
      const started = performance.now();
      const answered = new Promise((resolve) => {
        wake = resolve;
      });
      await window.quillmarkBridge.emitTo(peer, 'bench-ping', i);
      await answered;
      samples.push(performance.now() - started);
    }
    return samples;
  }, { n: count, peer: secondLabel }));

  const started = performance.now();
  await main.reload();
  await main.waitForFunction(() => window.quillmarkBridge?.currentWindowLabel() === 'main');
  console.log(`page reload until the bridge has its label: ${(performance.now() - started).toFixed(1)} ms`);
} finally {
  await browser.close();
  await host.stop();
}
