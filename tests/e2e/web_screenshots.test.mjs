// A screenshot held by a trade is stored once as a file named by its SHA-256 and comes back after a reload by
// its address, which the host answers with the file's bytes.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFile, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { installTestHooks, openAppPage, sharedHostAndBrowser } from './harness.mjs';

const shared = sharedHostAndBrowser();

const booted = (page) => page.waitForFunction(() => window.__quillmarkStartupComplete === true);

test('a data URL in a trade becomes screenshots/<profile>/<trade>/<section>-<sha256>.png, shown again by its address', async () => {
  const bytes = await readFile(fileURLToPath(new URL('../../web/assets/app-logo.png', import.meta.url)));
  const dataUrl = `data:image/png;base64,${bytes.toString('base64')}`;
  const digest = createHash('sha256').update(bytes).digest('hex');
  const page = await openAppPage(shared.browser, shared.host);
  await booted(page);

  const stored = await page.evaluate(async (image) => {
    const trades = [{ id: 't1', charts: { executed: { img: image, note: '' }, annotated: { imgs: [image], note: '' } } }];
    const saved = await window.qm.profiles.qmStore.chartImagesToFilesForSave('p1', trades);
    await window.qm.profiles.qmStore.setItem('quillmark_profile_p1', JSON.stringify({ trades: saved }));
    return { saved, liveKept: trades[0].charts.executed.img === image };
  }, dataUrl);
  assert.equal(stored.liveKept, true, 'the live trade keeps its data URL');
  const slot = stored.saved[0].charts.executed;
  assert.equal(slot.persistedPath, `p1/t1/executed-${digest}.png`);
  assert.equal(slot.img, `file:${slot.persistedPath}`);
  assert.deepEqual(stored.saved[0].charts.annotated.persistedPaths, [`p1/t1/annotated_0-${digest}.png`]);

  const folder = join(await shared.host.call('get_data_dir_path'), 'screenshots', 'p1', 't1');
  assert.deepEqual((await readdir(folder)).sort(), [`annotated_0-${digest}.png`, `executed-${digest}.png`]);
  assert.deepEqual(await readFile(join(folder, `executed-${digest}.png`)), bytes);
  const onDisk = await shared.host.call('read_json', { key: 'profile_p1' });
  assert.ok(!JSON.stringify(onDisk).includes('base64'), 'the document carries references, not image data');

  await page.reload();
  await booted(page);
  await installTestHooks(page);
  const loaded = await page.evaluate(async () => {
    // p1 is not the active profile, so the page reads it when asked, as entering it would.
    const doc = JSON.parse(await window.qm.profiles.qmStore.loadItem('quillmark_profile_p1'));
    await window.qm.profiles.qmStore.chartImagesFromFilesForLoad(doc.trades);
    const answer = await fetch(doc.trades[0].charts.executed.img);
    return { charts: doc.trades[0].charts, type: answer.headers.get('Content-Type'), bytes: Array.from(new Uint8Array(await answer.arrayBuffer())) };
  });
  assert.equal(loaded.charts.executed.img, `/_qm/image/${slot.persistedPath}`);
  assert.equal(loaded.charts.executed.persistedPath, slot.persistedPath);
  assert.deepEqual(loaded.charts.annotated.imgs, [`/_qm/image/${stored.saved[0].charts.annotated.persistedPaths[0]}`]);
  assert.equal(loaded.type, 'image/png');
  assert.ok(Buffer.from(loaded.bytes).equals(bytes), 'the address answers the stored bytes');
  await page.close();
});
