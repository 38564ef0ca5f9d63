// Stored trade images under WebKitGTK: the app scheme serves them to the main page by address (drawn,
// decoded, exportable from a canvas), and refuses them to the charts window's outside page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { startChartsFake } from '../fakes/charts-fake.mjs';
import { probeBinary, seedOneProfile, startDesktop, waitFor } from './desktop-harness.mjs';

const APP = 'com.quillmark.trading';
// A 2 × 1 PNG: one red pixel, one blue.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAADUlEQVR4nGP4zwAE/wEHAAH/4iOeWQAAAABJRU5ErkJggg==', 'base64');
const PATH = 'p1/t1/executed-stored.png';

async function seed(dataHome) {
  await seedOneProfile(dataHome, { id: 'p1', name: 'Journal', type: 'journal' }, { trades: [] });
  const app = join(dataHome, APP);
  await mkdir(join(app, 'screenshots', 'p1', 't1'), { recursive: true });
  await writeFile(join(app, 'screenshots', PATH), PNG);
  await writeFile(join(app, 'secret.png'), PNG);
}

test('the app scheme serves a stored image to the main page and refuses the charts window', async (t) => {
  const fake = await startChartsFake();
  t.after(() => fake.stop());
  const desktop = await startDesktop({ windowManager: true });
  t.after(desktop.stop);
  await seed(desktop.dataHome);
  const host = desktop.launch(probeBinary, { QUILLMARK_CHARTS_URL: fake.chartUrl });
  await host.waitForBridge();

  const shown = await host.page(`
    const src = '/_qm/image/${PATH}';
    const answer = await fetch(src);
    const bytes = Array.from(new Uint8Array(await answer.arrayBuffer()));
    const image = new Image();
    image.src = src;
    await image.decode();
    const canvas = Object.assign(document.createElement('canvas'), { width: 2, height: 1 });
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const pixels = Array.from(context.getImageData(0, 0, 2, 1).data);
    const refused = [];
    for (const other of ['/_qm/image/p1/t1/executed-none.png', '/_qm/image/p1/../../secret.png', '/_qm/image/../secret.png']) {
      refused.push(await fetch(other).then((reply) => reply.ok, () => false));
    }
    return { href: new URL(src, location.href).href, type: answer.headers.get('Content-Type'), bytes,
      size: [image.naturalWidth, image.naturalHeight], exported: canvas.toDataURL().startsWith('data:image/png'), pixels, refused };`);
  assert.equal(shown.href, `quillmark://app/_qm/image/${PATH}`);
  assert.equal(shown.type, 'image/png');
  assert.ok(Buffer.from(shown.bytes).equals(PNG), 'the stored bytes');
  assert.deepEqual(shown.size, [2, 1]);
  assert.equal(shown.exported, true, 'the canvas it is drawn on is not tainted');
  assert.deepEqual(shown.pixels.slice(0, 3), [255, 0, 0]);
  assert.deepEqual(shown.refused, [false, false, false]);

  // The charts window shows an outside page: the app's images are not there for it, by any address.
  await host.page("await window.quillmarkBridge.openChartsWindow('Quillmark Charts — TradingView'); return true;");
  await waitFor('the chart page to report', () => fake.attempts.length > 0);
  const fromCharts = await host.page(`
    const tries = [];
    for (const src of ['quillmark://app/_qm/image/${PATH}', '/_qm/image/${PATH}']) {
      tries.push(await new Promise((resolve) => {
        const image = new Image();
        image.onload = () => resolve('loaded');
        image.onerror = () => resolve('refused');
        image.src = src;
      }));
      tries.push(await fetch(src).then((reply) => (reply.ok ? 'fetched' : 'refused'), () => 'refused'));
    }
    return tries;`, 'charts');
  assert.deepEqual(fromCharts, ['refused', 'refused', 'refused', 'refused']);
});
