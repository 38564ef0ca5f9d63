// A journal profile "Big" whose 154 trades hold one 4 MiB screenshot each (616 MiB in all), more
// than the host takes as one request body or one JSON text: for the backups that must go back in
// whole. The screenshots are sparse files (a distinct head, then a hole), so the folder costs no
// disk and reading them little; the export and the import still do all their real work.
import assert from 'node:assert/strict';
import { mkdir, open, readdir, stat } from 'node:fs/promises';
import { join } from 'node:path';

import { journalEntry, readJson } from './profile_fixtures.mjs';

export const LARGE_TRADES = 154;
const IMAGE_BYTES = 4 << 20;
const head = (i) => Buffer.from(`\x89PNG\r\n\x1a\nscreenshot ${i} of ${LARGE_TRADES}\n`);

/** The documents of the data folder (seededDataDir's `files`). */
export const largeBackupFiles = {
  'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'Big')], activeProfileId: 'p1' },
  'data/profiles/p1.json': {
    trades: Array.from({ length: LARGE_TRADES }, (_, i) => ({
      id: `t${i}`, pair: 'EURUSD', date: '2026-01-05', charts: { executed: { img: `file:p1/t${i}/executed-${i}.png`, note: `shot ${i}` } },
    })),
  },
};

/** Writes the documents (when `withDocuments`) and the sparse screenshots into application folder `app`. */
export async function writeLargeProfile(app, { withDocuments = false } = {}) {
  if (withDocuments) {
    for (const [path, value] of Object.entries(largeBackupFiles)) {
      await mkdir(join(app, path, '..'), { recursive: true });
      const file = await open(join(app, path), 'w');
      await file.writeFile(JSON.stringify(value));
      await file.close();
    }
  }
  for (let i = 0; i < LARGE_TRADES; i += 1) {
    const folder = join(app, 'screenshots', 'p1', `t${i}`);
    await mkdir(folder, { recursive: true });
    const file = await open(join(folder, `executed-${i}.png`), 'w');
    await file.write(head(i), 0, head(i).length, 0);
    await file.truncate(IMAGE_BYTES);
    await file.close();
  }
}

/** Checks that "Big (2)" came in with every screenshot as it went out and nothing left staged. */
export async function assertLargeProfileImported(app) {
  const entry = (await readJson(join(app, 'data/global.json'))).profiles.find((p) => p.name === 'Big (2)');
  assert.ok(entry, 'the imported profile');
  const trades = (await readJson(join(app, 'data/profiles', `${entry.id}.json`))).trades;
  assert.equal(trades.length, LARGE_TRADES);
  for (const [i, trade] of trades.entries()) {
    const stored = trade.charts.executed.img;
    assert.match(stored, new RegExp(`^file:${entry.id}/t${i}/executed-[0-9a-f]{64}\\.png$`));
    const path = join(app, 'screenshots', stored.slice('file:'.length));
    assert.equal((await stat(path)).size, IMAGE_BYTES);
    const file = await open(path);
    const { buffer } = await file.read(Buffer.alloc(head(i).length), 0, head(i).length, 0);
    await file.close();
    assert.deepEqual(buffer, head(i), `screenshot ${i} came back as it went out`);
  }
  assert.deepEqual(await readdir(join(app, 'backup-staging')), []);
}
