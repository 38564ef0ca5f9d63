// The `charts` window of the desktop host on a fake charting page: it opens without the bridge,
// the timeframe and reset keys reach that page only, and a capture is the PNG of its content.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';

import { CHART_PAGE_COLOUR, startChartsFake } from '../fakes/charts-fake.mjs';
import { probeBinary, seedOneProfile, startDesktop, waitFor } from './desktop-harness.mjs';

const keyDowns = (fake) => fake.keys.filter((k) => k.type === 'keydown');
// Set to a folder to keep pictures of the windows for a look by eye.
const pictures = process.env.QUILLMARK_SCREENSHOT_DIR;

// A journal profile whose chart sections include two timeframes.
async function seed(dataHome) {
  await seedOneProfile(dataHome, { id: 'p1', name: 'Journal', type: 'journal' }, {
    trades: [],
    sections: [
      { id: 'executed', label: 'Chart where trade executed' }, { id: 'annotated', label: 'Chart with annotation' },
      { id: 'm5', label: '5 min chart', timeframe: '5' }, { id: 'h1', label: '1 hour chart', timeframe: '60' },
    ],
  });
}

// Runs `body` in the page of `window` with the page's test hooks as `qm`.
const inPage = (host, window, body) => host.page(`const qm = (await import('/app.js')).testHooks; ${body}`, window);

// `sizes` of the window in turn, or as it is when none are given.
async function picture(desktop, host, window, name, sizes = []) {
  if (!pictures) return;
  await mkdir(pictures, { recursive: true });
  if (!sizes.length) {
    await host.snapshot(window, join(pictures, `${name.file}.png`));
    return;
  }
  const [id] = (await desktop.x(['xdotool', 'search', '--name', `^${name.title}$`])).split('\n').filter(Boolean);
  for (const [width, height] of sizes) {
    if (id) await desktop.x(['xdotool', 'windowsize', '--sync', id, String(width), String(height)]).catch(() => {});
    if (id) await waitFor('the new size', () => host.page(`return window.innerWidth === ${width};`, window));
    await host.snapshot(window, join(pictures, `${name.file}-${width}x${height}.png`));
  }
}

test('the charts window takes the timeframe and reset keys, is captured as PNG and fills a trade in one batch, and its page cannot call the host', async (t) => {
  const fake = await startChartsFake();
  t.after(() => fake.stop());
  const desktop = await startDesktop({ windowManager: true });
  t.after(desktop.stop);
  await seed(desktop.dataHome);
  const host = desktop.launch(probeBinary, { QUILLMARK_CHARTS_URL: fake.chartUrl, GTK_IM_MODULE: 'gtk-im-context-simple' });
  await host.waitForBridge();
  const callsBefore = await host.count();

  await host.page("await window.quillmarkBridge.openChartsWindow('Quillmark Charts — TradingView'); return true;");
  const [attempts] = await waitFor('the chart page to report', () => fake.attempts.length > 0 && fake.attempts);
  assert.equal(attempts.runKey, 'undefined');
  assert.equal(attempts.bridge, 'undefined');
  assert.equal(attempts.messageHandlers, 'undefined');
  assert.equal(attempts.post, 'refused');
  assert.equal(await host.count(), callsBefore, 'the chart page reached no command');
  assert.deepEqual((await host.page('return await window.quillmarkBridge.listWindows();')).sort(), ['charts', 'main']);

  await host.page("await window.quillmarkBridge.invoke('switch_charts_timeframe', { interval: ' 60 ' }); return true;");
  await waitFor('the timeframe keys', () => keyDowns(fake).length >= 5);
  assert.deepEqual(keyDowns(fake).map((k) => k.key), [' ', '6', '0', ' ', 'Enter']);

  await host.page("await window.quillmarkBridge.invoke('reset_charts_view'); return true;");
  await waitFor('the reset keys', () => keyDowns(fake).length >= 7);
  assert.deepEqual(keyDowns(fake).slice(5).map((k) => [k.key, k.alt]), [['Alt', true], ['r', true]]);

  const shot = await host.page(`
    const bytes = await window.quillmarkBridge.invoke('capture_charts_window');
    const url = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
    const image = new Image();
    image.src = url;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const centre = [...context.getImageData(canvas.width >> 1, canvas.height >> 1, 1, 1).data];
    return { signature: [...bytes.subarray(0, 4)], width: canvas.width, height: canvas.height, centre };`);
  const content = await host.page('return [window.innerWidth, window.innerHeight];', 'charts');
  assert.deepEqual(shot.signature, [0x89, 0x50, 0x4e, 0x47], 'PNG bytes');
  assert.deepEqual([shot.width, shot.height], content);
  assert.deepEqual(shot.centre, [...CHART_PAGE_COLOUR, 255]);
  await picture(desktop, host, 'charts', { title: 'Quillmark Charts — TradingView', file: 'charts-window' });

  // A batch of the trade's two timeframe sections fills both empty slots.
  await waitFor('the journal to start', () => host.page('return window.__quillmarkStartupComplete === true;'));
  await inPage(host, 'main', "await qm.app.runAction('openNewTrade', document.body); return true;");
  await waitFor('the editor', () => host.page("return Boolean(document.querySelector('.trade-editor'));"));
  await inPage(host, 'main', "qm.app.runAction('showBatchCaptureModal', document.body); return true;");
  assert.deepEqual(await host.page("return [...document.querySelectorAll('#modal [data-batch-target]')].map((box) => box.dataset.batchTarget);"), ['m5', 'h1']);
  await picture(desktop, host, 'main', { title: 'Quillmark Trading Journal', file: 'batch-dialog' }, [[1000, 800], [480, 600]]);
  await host.control({ ticks: 'start' });
  await host.page("document.querySelector('#modal [data-action=\"startBatchCapture\"]').click(); return true;");
  await waitFor('the batch to end', () => host.page("return document.getElementById('toast')?.textContent === 'Batch complete — 2 screenshots saved.';"));
  const loop = await host.control({ ticks: 'stop' });
  t.diagnostic(`longest main-loop gap during the batch: ${loop.largestGapMs} ms`);
  // Each capture is held as an image Blob until the trade is saved.
  const held = "const c = qm.journal.editorTrade().charts; return [c.m5.img, c.h1.img].map((url) => url.startsWith('blob:') && qm.lib.heldImageBlob(url)?.type.startsWith('image/'));";
  assert.deepEqual(await inPage(host, 'main', held), [true, true]);
  await waitFor('the batch keys', () => keyDowns(fake).length >= 14);
  assert.deepEqual(keyDowns(fake).slice(7).map((k) => k.key), ['5', 'Enter', 'Alt', 'r', '6', '0', 'Enter']);

  if (pictures) {
    await inPage(host, 'main', "qm.app.runAction('openTradingRulesWindow', document.body); return true;");
    await host.waitForBridge('trading-rules');
    await waitFor('the checklist', () => host.page("return Boolean(document.querySelector('.rules-window'));", 'trading-rules'));
    await picture(desktop, host, 'trading-rules', { title: 'Quillmark — Trading Rules', file: 'trading-rules' }, [[390, 640], [1000, 800], [480, 600]]);
  }
});
