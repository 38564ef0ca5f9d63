// The `charts` window of the desktop host on a fake charting page: it opens without the bridge,
// the timeframe and reset keys reach that page only, and a capture is the PNG of its content.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { CHART_PAGE_COLOUR, startChartsFake } from '../fakes/charts-fake.mjs';
import { probeBinary, startDesktop, waitFor } from './desktop-harness.mjs';

const keyDowns = (fake) => fake.keys.filter((k) => k.type === 'keydown');

test('the charts window takes the timeframe and reset keys and is captured as PNG, and its page cannot call the host', async (t) => {
  const fake = await startChartsFake();
  t.after(() => fake.stop());
  const desktop = await startDesktop({ windowManager: true });
  t.after(desktop.stop);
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
    const url = await window.quillmarkBridge.invoke('capture_charts_window');
    const image = new Image();
    image.src = url;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const centre = [...context.getImageData(canvas.width >> 1, canvas.height >> 1, 1, 1).data];
    return { prefix: url.slice(0, 22), width: canvas.width, height: canvas.height, centre };`);
  const content = await host.page('return [window.innerWidth, window.innerHeight];', 'charts');
  assert.equal(shot.prefix, 'data:image/png;base64,');
  assert.deepEqual([shot.width, shot.height], content);
  assert.deepEqual(shot.centre, [...CHART_PAGE_COLOUR, 255]);
});
