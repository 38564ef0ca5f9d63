// Benchmark (run by hand; it starts its own X servers): the longest pause of the desktop host's
// main loop while the page runs a batch capture of 13 timeframes into a new trade, with the charts
// window maximised on a 1920x1080 screen over the fake chart page: drawn (candles on a canvas,
// drawn afresh at every timeframe, as a charting site does) or solid (one colour, nothing drawn
// again, which leaves the capture's own share). A 10 ms timer on the main loop (the desktop
// probe's) reports the longest gap between two ticks and the most CPU time the main thread spent
// between two ticks; the second is what a busy machine cannot inflate. Each round runs every
// binary given once, in alternating order, each on a fresh desktop. The desktops run WebKit
// without compositing, as the desktop tests do: the web process hands every repaint to the main
// loop, which draws it into the window's backing store itself. With --compositing WebKit composites
// (under Xvfb in software), as it does on a desktop by default.
//
//   node bench/batch-capture-pauses.mjs [--rounds N] [--page drawn|solid] [--compositing] [--screen WxH]
//     [--binary NAME=PATH ...]
//
// Without --binary the probe of the default build is measured.
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { startChartsFake } from '../tests/fakes/charts-fake.mjs';
import { probeBinary, startDesktop, waitFor } from '../tests/desktop/desktop-harness.mjs';
import { quickOr } from './bench-helpers.mjs';

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
// The quick mode: one round on a small screen, a batch of three timeframes.
const ROUNDS = Number(option('--rounds', quickOr(5, 1)));
const SCREEN = option('--screen', quickOr('1920x1080', '1024x768'));
const PAGE = option('--page', 'drawn');
const COMPOSITING = process.argv.includes('--compositing') ? { WEBKIT_DISABLE_COMPOSITING_MODE: '0' } : {};
const binaries = process.argv.flatMap((arg, i) => (arg === '--binary' ? [process.argv[i + 1].split('=')] : []));
if (!binaries.length) binaries.push(['build', probeBinary]);

const APP = 'com.quillmark.trading';
const TIMEFRAMES = quickOr(['1', '3', '5', '15', '30', '45', '60', '120', '180', '240', '1D', '1W', '1M'], ['1', '60', '1D']);

async function seed(dataHome) {
  const data = join(dataHome, APP, 'data');
  await mkdir(join(data, 'profiles'), { recursive: true });
  await writeFile(join(data, 'global.json'), JSON.stringify({
    profiles: [{ id: 'p1', name: 'Journal', type: 'journal', createdAt: '2026-01-01T00:00:00.000Z' }], activeProfileId: 'p1',
  }));
  const sections = [
    { id: 'executed', label: 'Chart where trade executed' }, { id: 'annotated', label: 'Chart with annotation' },
    ...TIMEFRAMES.map((timeframe, i) => ({ id: `s${i}`, label: `${timeframe} chart`, timeframe })),
  ];
  await writeFile(join(data, 'profiles', 'p1.json'), JSON.stringify({ trades: [], sections }));
}

const inPage = (host, body) => host.page(`const qm = (await import('/app.js')).testHooks; ${body}`);

// One batch on a fresh desktop with `binary`: the main loop's figures and the batch's own.
async function oneBatch(binary, fake) {
  const desktop = await startDesktop({ windowManager: true, screen: SCREEN });
  try {
    await seed(desktop.dataHome);
    const host = desktop.launch(binary, { QUILLMARK_CHARTS_URL: fake.chartUrl, GTK_IM_MODULE: 'gtk-im-context-simple', ...COMPOSITING });
    await host.waitForBridge();
    await host.page("await window.quillmarkBridge.openChartsWindow('Quillmark Charts — TradingView'); return true;");
    await waitFor('the chart page', () => host.page(`return ${PAGE === 'drawn' ? "document.querySelector('canvas') !== null" : "document.readyState === 'complete'"};`, 'charts'));
    await waitFor('the journal to start', () => host.page('return window.__quillmarkStartupComplete === true;'));
    await inPage(host, "await qm.app.runAction('openNewTrade', document.body); return true;");
    await waitFor('the editor', () => host.page("return Boolean(document.querySelector('.trade-editor'));"));
    await inPage(host, "qm.companion.batchState.fastMode = true; qm.app.runAction('showBatchCaptureModal', document.body); return true;");
    const started = Date.now();
    await host.control({ ticks: 'start' });
    await host.page("document.querySelector('#modal [data-action=\"startBatchCapture\"]').click(); return true;");
    await waitFor('the batch to end', () => host.page("return document.getElementById('toast')?.textContent.startsWith('Batch complete');"), { intervalMs: 100 });
    const loop = await host.control({ ticks: 'stop' });
    const batchMs = Date.now() - started;
    const sizes = await inPage(host, 'return Object.values(qm.journal.editorTrade().charts).map((c) => c.img?.length ?? 0).filter(Boolean);');
    if (sizes.length !== TIMEFRAMES.length) throw new Error(`${sizes.length} images captured`);
    return { ...loop, batchMs, imageKiB: sizes.reduce((a, b) => a + b, 0) / sizes.length / 1024 };
  } finally {
    await desktop.stop();
  }
}

// What first writing fresh memory costs on this machine: a 1920x1080 window's pixels (8 MiB). Every
// repaint WebKit hands to the main loop without compositing arrives in fresh shared memory, so on a
// machine whose page faults are slow (a virtual machine) that cost shows up in the pauses.
function firstTouchMs() {
  const started = performance.now();
  Buffer.alloc(8 << 20, 1);
  return performance.now() - started;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const figure = (values) => `median ${median(values).toFixed(1)} ms (range ${Math.min(...values).toFixed(1)}–${Math.max(...values).toFixed(1)})`;

const fake = await startChartsFake({ drawn: PAGE === 'drawn', lifeSeconds: 3600 });
const results = new Map(binaries.map(([name]) => [name, []]));
try {
  for (let round = 0; round < ROUNDS; round += 1) {
    const order = round % 2 ? [...binaries].reverse() : binaries;
    for (const [name, binary] of order) {
      const r = await oneBatch(binary, fake);
      results.get(name).push(r);
      console.log(`round ${round + 1} ${name}: longest gap ${r.largestGapMs.toFixed(1)} ms, most main-thread work between ticks `
        + `${r.largestBusyMs.toFixed(1)} ms, main-thread CPU ${r.mainCpuMs.toFixed(0)} ms, batch ${r.batchMs} ms, `
        + `image ${r.imageKiB.toFixed(0)} KiB; gaps over 20 ms [at, gap, work]: ${JSON.stringify(r.longGaps)}`);
    }
  }
} finally {
  await fake.stop();
}
const touches = [1, 2, 3, 4, 5].map(firstTouchMs);
console.log(`\nfirst write of 8 MiB of fresh memory: ${figure(touches)}`);
console.log(`${TIMEFRAMES.length} captures per batch, ${PAGE} chart page, screen ${SCREEN}, `
  + `${COMPOSITING.WEBKIT_DISABLE_COMPOSITING_MODE ? 'compositing' : 'no compositing'}, ${ROUNDS} rounds`);
for (const [name, runs] of results) {
  console.log(`${name}: longest main-loop gap ${figure(runs.map((r) => r.largestGapMs))}; `
    + `most main-thread work between two ticks ${figure(runs.map((r) => r.largestBusyMs))}`);
}
