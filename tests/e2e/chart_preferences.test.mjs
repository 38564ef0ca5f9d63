// The shared chart-preferences command through the real host: refused paths leave the file alone,
// and edits from two windows at the same moment both land.
import assert from 'node:assert/strict';
import { readFile, readdir, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startHost } from './harness.mjs';

let host;
let file;
before(async () => {
  host = await startHost();
  file = join(host.dataDir, 'com.quillmark.trading', 'data', 'quillmark_chart_preferences_v1.json');
});
after(async () => {
  await host?.stop();
});

const patch = (updates, window = 'main', extra = {}) =>
  host.call('patch_chart_preferences', { updates, seed: null, migrationId: null, ...extra }, window);

test('a request with one bad path changes nothing, not even the modification time', async () => {
  await patch([{ path: ['appearance', 'timezone'], value: 'UTC' }]);
  const before = { bytes: await readFile(file), mtime: (await stat(file)).mtimeMs };
  const longPath = ['appearance', ...Array.from({ length: 16 }, (_, i) => `s${i}`)];
  for (const bad of [longPath, ['version'], ['preferences', 'prototype']]) {
    await assert.rejects(
      patch([{ path: ['appearance', 'grid'], value: true }, { path: bad, value: 1 }]),
      { message: 'Invalid shared chart setting path.' },
    );
  }
  assert.deepEqual(await readFile(file), before.bytes);
  assert.equal((await stat(file)).mtimeMs, before.mtime);
});

test('two windows saving different appearance members at once both land', async () => {
  const start = (await patch([])).revision;
  await Promise.all([
    patch([{ path: ['appearance', 'crosshair'], value: 'dotted' }], 'main'),
    patch([[['appearance', 'watermark'], { text: 'Q' }]], 'backtest-charts'),
  ]);
  const stored = JSON.parse(await readFile(file, 'utf8'));
  assert.equal(stored.appearance.crosshair, 'dotted');
  assert.deepEqual(stored.appearance.watermark, { text: 'Q' });
  assert.equal(stored.revision, start + 2);
});

test('a damaged file is reported, kept, and set aside only when asked', async () => {
  await writeFile(file, '{"version": 1,');
  await assert.rejects(patch([]));
  assert.equal(await readFile(file, 'utf8'), '{"version": 1,');
  const fresh = await patch([], 'main', { seed: { version: 1, revision: 0 }, startFresh: true });
  assert.equal(fresh.revision, 1);
  const kept = (await readdir(join(file, '..'))).filter((n) => n.startsWith('quillmark_chart_preferences_v1.damaged-'));
  assert.equal(kept.length, 1);
  assert.equal(await readFile(join(file, '..', kept[0]), 'utf8'), '{"version": 1,');
});
