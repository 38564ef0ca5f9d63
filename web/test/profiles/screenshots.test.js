import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  IMAGE_REQUESTS_IN_FLIGHT, chartImagesFromFilesForLoad, chartImagesToFilesForSave, hostImagePorts, inOrderWithLimit,
  syncPersistedScreenshotPaths, tradesForProfileSnapshot,
} from '../../src/profiles/screenshots.js';
import { holdImage, isHeldImage, releaseHeldImage } from '../../src/lib/index.js';
import { createFakeHost } from './fake-host.js';

const quietLog = { error() {} };
const png = (body) => `data:image/png;base64,${Buffer.from(body).toString('base64')}`;

test('images become files on save and their addresses on load, read by nobody', async () => {
  const host = createFakeHost();
  const deps = { ...hostImagePorts({ invokeWithBytes: host.invokeWithBytes.bind(host) }), log: quietLog };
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

  // A missing file loses nothing: its reference stays, shown by its address.
  host.images.delete(saved[0].charts.annotated.persistedPaths[1]);
  const calls = host.calls.length;
  const loaded = chartImagesFromFilesForLoad(structuredClone(saved));
  assert.equal(host.calls.length, calls, 'loading asks the host nothing');
  assert.deepEqual(loaded[0].charts.annotated.imgs, saved[0].charts.annotated.persistedPaths.map((p) => `/_qm/image/${p}`));
  assert.equal(loaded[0].charts.executed.img, `/_qm/image/${saved[0].charts.executed.persistedPath}`);
  assert.equal(loaded[0].entryEvidence.image, `/_qm/image/${saved[0].entryEvidence.persistedPath}`);
  assert.equal(JSON.stringify(loaded).includes('data:'), false, 'no image is held as data');

  // Saved again, the document holds the same references; nothing is stored again.
  const before = host.calls.length;
  const again = await chartImagesToFilesForSave('p1', tradesForProfileSnapshot(loaded), deps);
  assert.equal(host.calls.length, before);
  assert.deepEqual(again.map((t) => [t.entryEvidence.image, t.charts.executed.img, ...t.charts.annotated.imgs]),
    saved.map((t) => [t.entryEvidence.image, t.charts.executed.img, ...t.charts.annotated.imgs]));
  // An address without its path (a copied trade) is kept as the reference it names.
  const copied = [{ id: 't2', charts: { executed: { img: loaded[0].charts.executed.img } } }];
  assert.equal((await chartImagesToFilesForSave('p1', copied, deps))[0].charts.executed.img, saved[0].charts.executed.img);
  assert.equal(tradesForProfileSnapshot(copied)[0].charts.executed.img, saved[0].charts.executed.img);
});

test('a failed image store fails the whole save', async () => {
  const deps = { storeImage: async () => { throw 'Malformed image data'; }, log: quietLog };
  await assert.rejects(chartImagesToFilesForSave('p', [{ id: 't', charts: { m1: { img: png('x') } } }], deps), /Malformed/);
});

test('images cross to the host as bytes with their type', async () => {
  const host = createFakeHost();
  const ports = hostImagePorts({ invokeWithBytes: host.invokeWithBytes.bind(host) });
  const every = Buffer.from(Array.from({ length: 256 }, (_, i) => i));
  const cases = [
    { url: `data:image/png;base64,${every.toString('base64')}`, ext: 'png' },
    { url: `data:image/jpeg;base64,${every.subarray(3).toString('base64')}`, ext: 'jpg' },
    { url: 'data:image/png;base64,', ext: 'png' },
  ];
  for (const { url, ext } of cases) {
    const path = await ports.storeImage({ profileId: 'p', tradeId: 't', sectionKey: 's' }, url);
    assert.match(path, new RegExp(`^p/t/s-[0-9a-f]{64}\\.${ext}$`));
    assert.deepEqual(Buffer.from(host.images.get(path)), Buffer.from(url.split(',')[1], 'base64'));
    const sent = host.calls.at(-1);
    assert.deepEqual([sent.cmd, sent.args.mime, sent.bytes], ['save_image_bytes', url.slice(5, url.indexOf(';')), Buffer.from(url.split(',')[1], 'base64').length]);
    assert.equal(JSON.stringify(sent.args).includes('base64'), false, 'no base64 text in the message');
  }
  for (const bad of ['data:image/png,plain', 'data:image/png;base64,%%%', 'file:p/t/x.png', '/_qm/image/p/t/x.png']) {
    await assert.rejects(ports.storeImage({ profileId: 'p', tradeId: 't', sectionKey: 's' }, bad), /Malformed image data/);
  }
});

// A request that answers only when the test lets it, recording how many run at once.
function heldRequests() {
  const waiting = new Map();
  const state = { running: 0, most: 0, started: [] };
  const request = (job) => new Promise((resolve, reject) => {
    state.running += 1;
    state.most = Math.max(state.most, state.running);
    state.started.push(job);
    waiting.set(job, (fail) => {
      state.running -= 1;
      if (fail) reject(new Error(`failed ${job}`));
      else resolve(`done ${job}`);
    });
  });
  const until = async (check) => {
    while (!check()) await new Promise((resolve) => setImmediate(resolve));
  };
  const finish = async (job, fail = false) => {
    await until(() => waiting.has(job));
    waiting.get(job)(fail);
    waiting.delete(job);
  };
  return { request, state, finish, until };
}

test('image requests run a few at a time and answer in job order', async () => {
  const jobs = Array.from({ length: 10 }, (_, i) => i);
  const held = heldRequests();
  const all = inOrderWithLimit(jobs, held.request);
  // Answered last to first as they start: the results still come in job order.
  for (const job of [3, 2, 1, 0, 7, 6, 5, 4, 9, 8]) await held.finish(job);
  assert.deepEqual(await all, jobs.map((job) => `done ${job}`));
  assert.equal(held.state.most, IMAGE_REQUESTS_IN_FLIGHT);
});

test('after a failure no request starts and the earliest failed job is reported', async () => {
  const held = heldRequests();
  const all = inOrderWithLimit([0, 1, 2, 3, 4, 5, 6, 7], held.request);
  await held.until(() => held.state.started.length === 4);
  await held.finish(2, true);
  await held.finish(1, true);
  await held.finish(3);
  await held.finish(0);
  await assert.rejects(all, /failed 1/);
  assert.deepEqual(held.state.started, [0, 1, 2, 3]);
});

test('every image of a save is stored with its own path', async () => {
  const host = createFakeHost();
  const deps = { ...hostImagePorts({ invokeWithBytes: host.invokeWithBytes.bind(host) }), log: quietLog };
  const trades = Array.from({ length: 12 }, (_, i) => ({ id: `t${i}`, charts: { m1: { img: png(`m${i}`) }, annotated: { imgs: [png(`a${i}`), png(`b${i}`)] } } }));
  const saved = await chartImagesToFilesForSave('p', trades, deps);
  saved.forEach((trade, i) => {
    assert.match(trade.charts.m1.persistedPath, new RegExp(`^p/t${i}/m1-`));
    assert.deepEqual(trade.charts.annotated.persistedPaths.map((p) => p.split('/').slice(1, 3).join('/').split('-')[0]), [`t${i}/annotated_0`, `t${i}/annotated_1`]);
    assert.deepEqual(Buffer.from(host.images.get(trade.charts.m1.persistedPath)), Buffer.from(`m${i}`));
  });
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

test('a held image is sent as its Blob, and the saved live trade shows it by its stored address', async () => {
  const host = createFakeHost();
  const deps = { ...hostImagePorts({ invokeWithBytes: host.invokeWithBytes.bind(host) }), log: quietLog };
  const bytes = Uint8Array.from({ length: 300 }, (_, i) => (i * 7) % 256);
  const held = holdImage(new Blob([bytes], { type: 'image/png' }));
  const live = [{ id: 't1', charts: { executed: { img: held }, annotated: { imgs: [held] } } }];
  const snapshot = tradesForProfileSnapshot(live);
  const saved = await chartImagesToFilesForSave('p1', snapshot, deps);
  const path = saved[0].charts.executed.persistedPath;
  assert.match(path, /^p1\/t1\/executed-[0-9a-f]{64}\.png$/);
  assert.deepEqual(host.calls.map((c) => [c.cmd, c.args.mime, c.bytes, c.blob]), [
    ['save_image_bytes', 'image/png', 300, true], ['save_image_bytes', 'image/png', 300, true],
  ]);
  assert.deepEqual(Buffer.from(host.images.get(path)), Buffer.from(bytes), 'byte for byte');
  assert.equal(live[0].charts.executed.img, held, 'the live trade is not changed by the save itself');

  syncPersistedScreenshotPaths(saved, snapshot, live);
  assert.equal(live[0].charts.executed.img, `/_qm/image/${path}`);
  assert.equal(live[0].charts.annotated.imgs[0], `/_qm/image/${saved[0].charts.annotated.persistedPaths[0]}`);
  // The Blob is let go by the editor that held it, not by the save: it may still show it.
  assert.equal(isHeldImage(held), true);
  releaseHeldImage(held);
  assert.equal(isHeldImage(held), false);
});
