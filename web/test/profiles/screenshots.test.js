import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  chartImagesFromFilesForLoad, chartImagesToFilesForSave, syncPersistedScreenshotPaths, tradesForProfileSnapshot,
} from '../../src/profiles/screenshots.js';
import { createFakeHost } from './fake-host.js';

const quietLog = { error() {} };
const png = (body) => `data:image/png;base64,${Buffer.from(body).toString('base64')}`;

test('images become files on save and data URLs again on load', async () => {
  const host = createFakeHost();
  const deps = { invoke: host.invoke.bind(host), log: quietLog };
  const live = [{
    id: 't1',
    entryEvidence: { image: png('ev') },
    charts: { executed: { img: png('ex') }, annotated: { imgs: [png('a0'), png('a1'), png('a2')] }, h1: { img: null } },
  }];
  const saved = await chartImagesToFilesForSave('p1', live, deps);
  assert.ok(live[0].charts.executed.img.startsWith('data:image'), 'live trades keep their images');
  assert.match(saved[0].charts.executed.img, /^file:p1\/t1\/executed-[0-9a-f]{64}\.png$/);
  assert.equal(saved[0].charts.executed.persistedPath, saved[0].charts.executed.img.slice(5));
  assert.match(saved[0].entryEvidence.persistedPath, /^p1\/t1\/entry_evidence-/);
  assert.deepEqual(saved[0].charts.annotated.persistedPaths.map((p) => p.split('/')[2].split('-')[0]), ['annotated_0', 'annotated_1', 'annotated_2']);

  // The second of three annotated images is missing on disk.
  host.images.delete(saved[0].charts.annotated.persistedPaths[1]);
  const loaded = structuredClone(saved);
  await chartImagesFromFilesForLoad(loaded, false, deps);
  assert.deepEqual(loaded[0].charts.annotated.imgs, [png('a0'), png('a2')]);
  assert.deepEqual(loaded[0].charts.annotated.persistedPaths,
    [saved[0].charts.annotated.persistedPaths[0], saved[0].charts.annotated.persistedPaths[2]]);
  assert.equal(loaded[0].charts.executed.img, png('ex'));
  assert.equal(loaded[0].entryEvidence.image, png('ev'));
  await assert.rejects(chartImagesFromFilesForLoad(structuredClone(saved), true, deps), /Image file not found/);

  // A single image that fails keeps its path so the next save references the file again.
  host.images.delete(saved[0].charts.executed.persistedPath);
  const again = structuredClone(saved);
  await chartImagesFromFilesForLoad(again, false, deps);
  assert.equal(again[0].charts.executed.img, null);
  assert.equal(again[0].charts.executed.persistedPath, saved[0].charts.executed.persistedPath);
});

test('a failed image store fails the whole save', async () => {
  const deps = { invoke: async () => { throw 'Malformed image data'; }, log: quietLog };
  await assert.rejects(chartImagesToFilesForSave('p', [{ id: 't', charts: { m1: { img: png('x') } } }], deps), /Malformed/);
});

test('snapshots reference stored images and saved paths reach unchanged live images only', () => {
  const live = [{
    id: 't', entryEvidence: { image: png('e'), persistedPath: 'p/t/e.png' },
    charts: { m1: { img: png('m') }, m5: { img: png('five') }, annotated: { imgs: [png('a'), png('b')], persistedPaths: ['p/t/a.png'] } },
  }];
  const snap = tradesForProfileSnapshot(live);
  assert.equal(snap[0].entryEvidence.image, 'file:p/t/e.png');
  assert.deepEqual(snap[0].charts.annotated.imgs, ['file:p/t/a.png', png('b')]);
  assert.equal(live[0].entryEvidence.image, png('e'));
  const saved = structuredClone(snap);
  saved[0].charts.m1.persistedPath = 'p/t/m1.png';
  saved[0].charts.m5.persistedPath = 'p/t/m5.png';
  saved[0].charts.annotated.persistedPaths = ['p/t/a.png', 'p/t/b.png'];
  live[0].charts.m5.img = png('changed meanwhile');
  syncPersistedScreenshotPaths(saved, snap, live);
  assert.equal(live[0].charts.m1.persistedPath, 'p/t/m1.png');
  assert.equal(live[0].charts.m5.persistedPath, undefined);
  assert.deepEqual(live[0].charts.annotated.persistedPaths, ['p/t/a.png', 'p/t/b.png']);
});
