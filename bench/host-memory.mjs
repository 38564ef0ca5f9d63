// The host's resident memory over 20 whole saves of a 10,000-trade profile, each as the page's
// merged save sends it (read the stored document, change one trade, write it over what was read):
// the size after the first save, after the last and the highest. The saves of one edited trade
// (entry edits) are measured from the click in bench/trade-save.mjs.
//
//   node bench/host-memory.mjs [--runs N]     (after a default build; N saves, 20 when not given)
import { readFile } from 'node:fs/promises';

import { launchBrowser, openAppPage, startHost } from '../tests/e2e/harness.mjs';
import { quickOr, runsArgument, syntheticTrades } from './bench-helpers.mjs';

const saves = runsArgument(20);
const COUNT = quickOr(10_000, 300);
const residentMiB = (pid) => readFile(`/proc/${pid}/status`, 'utf8').then((text) => Number(/VmRSS:\s+(\d+)/.exec(text)[1]) / 1024);

const trades = syntheticTrades(COUNT, ({ i, t, result, r, pick }) => ({
  id: `t${i}`, pair: pick(['EURUSD', 'GBPUSD', 'XAUUSD', 'NAS100']), date: new Date(t).toISOString().slice(0, 10), result, rr: String(r),
  mainConf: `Break of structure ${i}`, notes: 'Waited for the retest and entered on the close of the candle. '.repeat(4), linkedIds: [], charts: {},
}));

const host = await startHost();
const browser = await launchBrowser();
try {
  const page = await openAppPage(browser, host);
  await page.evaluate((document) => window.quillmarkBridge.invoke('write_json', { key: 'profile_bench', value: document, expected: null }), { trades, weeklyReflections: {} });
  const sizes = [];
  for (let i = 0; i < saves; i += 1) {
    await page.evaluate(async (n) => {
      const bridge = window.quillmarkBridge;
      const stored = await bridge.invoke('read_json', { key: 'profile_bench' });
      const value = { ...stored, trades: stored.trades.map((t, k) => (k === n ? { ...t, mainConf: `Edited ${n}` } : t)) };
      await bridge.invoke('write_json', { key: 'profile_bench', value, expected: stored, withFingerprint: true });
    }, i);
    sizes.push(await residentMiB(host.pid));
  }
  const mib = (value) => `${value.toFixed(0)} MiB`;
  console.log(`host resident memory over ${saves} whole saves of ${COUNT} trades: after the first ${mib(sizes[0])}, after the last ` +
    `${mib(sizes.at(-1))} (${(sizes.at(-1) / sizes[0]).toFixed(2)}×), highest ${mib(Math.max(...sizes))}`);
} finally {
  await browser.close();
  await host.stop();
}
process.exit(0);
