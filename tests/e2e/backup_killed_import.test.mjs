// A backup import killed outright (SIGKILL) while it writes its profiles: the profile in flight had
// its screenshots stored, and perhaps its document, but never reached the profile list. The next
// start removes what that profile left, and leaves every listed profile, the imported ones before
// it among them, and every existing one as they were. Browser mode, real host; the kill lands
// where it must because the page's next request is held until the host is gone.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chooseBackupFile, openBackupCard } from './backup_card.mjs';
import { openAppPage, startHost } from './harness.mjs';
import { booted, journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

const png = await readFile(fileURLToPath(new URL('../../web/assets/app-logo.png', import.meta.url)));
const imageName = `executed-${createHash('sha256').update(png).digest('hex')}.png`;
const existingImage = 'p1/t1/executed-existing.png';

const seed = {
  'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'Main')], activeProfileId: 'p1' },
  'data/profiles/p1.json': {
    trades: [{ id: 't1', pair: 'EURUSD', date: '2026-01-05', charts: { executed: { img: `file:${existingImage}`, persistedPath: existingImage } } }],
  },
};

// Three profiles of two trades, each trade with one screenshot.
const backup = {
  app: 'QuillmarkTrading',
  exportVersion: 4,
  profiles: ['First', 'Second', 'Third'].map((name) => ({
    profileName: name,
    profileType: 'journal',
    trades: ['a', 'b'].map((t) => ({
      id: `${name}-${t}`, pair: 'GBPUSD', date: '2026-01-06',
      charts: { executed: { img: `data:image/png;base64,${png.toString('base64')}`, note: name } },
    })),
  })),
};

const scratch = await mkdtemp(join(tmpdir(), 'quillmark-killed-import-'));
after(() => rm(scratch, { recursive: true, force: true }));
const backupPath = join(scratch, 'three-profiles.json');
await writeFile(backupPath, JSON.stringify(backup, null, 2));

// Where the kill lands while the second profile is written: the page's request that would come next is held.
const killPoints = [
  {
    name: 'its screenshots stored, its document not yet written',
    holds: ({ cmd, args }, id) => ['write_json', 'edit_json'].includes(cmd) && args?.key === `profile_${id}`,
  },
  {
    name: 'its document written, not yet in the profile list',
    holds: ({ cmd, args }, id) => cmd === 'patch_json' && args?.key === 'global' && JSON.stringify(args.updates).includes(id),
  },
];

const listedIds = async (app) => (await readJson(join(app, 'data/global.json'))).profiles.map((p) => p.id);
const folderNames = (path) => readdir(path).catch(() => []);

for (const point of killPoints) {
  test(`a host killed while an import's second profile has ${point.name} keeps no unlisted screenshots at the next start`, async (t) => {
    const started = await startSeeded(seed, async (app) => {
      await mkdir(join(app, 'screenshots/p1/t1'), { recursive: true });
      await writeFile(join(app, 'screenshots', existingImage), png);
    });
    const { app, browser } = started;
    const page = await openBackupCard(await started.open());

    // The new profiles' ids in the order the page stores their images; the second one's next request is held.
    const stored = [];
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route('**/_qm/request', async (route) => {
      let message = null;
      try {
        message = JSON.parse(route.request().postData() ?? 'null');
      } catch {
        // A bytes request: not one of the import's.
      }
      if (message?.cmd === 'store_backup_images') stored.push(message.args.profileId);
      if (message && stored.length === 2 && point.holds(message, stored[1])) {
        release(route);
        return;
      }
      await route.continue();
    });

    await chooseBackupFile(page, backupPath);
    await page.click('#modal [data-action="confirmImport"]');
    const route = await held;
    const [first, second] = stored;
    // The kill's moment: the first imported profile is listed, the second has its screenshots on disk.
    assert.deepEqual(await listedIds(app), ['p1', first]);
    assert.deepEqual((await folderNames(join(app, 'screenshots', second))).sort(), ['Second-a', 'Second-b']);
    await started.host.kill();
    await route.abort().catch(() => {});
    await page.close();

    const host = await startHost({ dataDir: started.data.xdg });
    t.after(() => host.stop());
    const listed = await listedIds(app);
    assert.deepEqual(listed, ['p1', first]);
    // Nothing is kept under an id no profile has; every listed profile's files are as they were.
    assert.deepEqual((await folderNames(join(app, 'screenshots'))).sort(), [...listed].sort());
    assert.deepEqual((await folderNames(join(app, 'data/profiles'))).sort(), listed.map((id) => `${id}.json`).sort());
    assert.deepEqual(await readFile(join(app, 'screenshots', existingImage)), png);
    assert.deepEqual(await readJson(join(app, 'data/profiles/p1.json')), seed['data/profiles/p1.json']);
    const firstTrades = (await readJson(join(app, 'data/profiles', `${first}.json`))).trades;
    assert.deepEqual(firstTrades.map((trade) => trade.charts.executed.img), ['a', 'b'].map((x) => `file:${first}/First-${x}/${imageName}`));
    for (const x of ['a', 'b']) assert.deepEqual(await readFile(join(app, 'screenshots', first, `First-${x}`, imageName)), png);
    assert.deepEqual(await folderNames(join(app, 'backup-journal')), []);

    // The trader sees the existing profile and the one imported whole.
    const again = await booted(await openAppPage(browser, host));
    const names = await again.evaluate(() => window.qm.profiles.profileState.profiles.map((p) => p.name));
    assert.deepEqual(names, ['Main', 'First']);
    await again.close();
  });
}
