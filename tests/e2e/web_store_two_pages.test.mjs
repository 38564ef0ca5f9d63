// Two pages on one profile: different members merge; the same member clashes once, with one conflict copy.
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { openAppPage, sharedHostAndBrowser } from './harness.mjs';

const shared = sharedHostAndBrowser();

const KEY = 'quillmark_profile_p1';
const setItem = (page, doc) =>
  page.evaluate(
    ([key, text]) => window.qm.profiles.qmStore.setItem(key, text).then(() => 'saved', (error) => String(error)),
    [KEY, JSON.stringify(doc)],
  );

async function openBooted() {
  const page = await openAppPage(shared.browser, shared.host);
  await page.waitForFunction(() => window.__quillmarkStartupComplete === true);
  return page;
}

test('two pages change a profile through qmStore.setItem', async () => {
  await shared.host.call('write_json', { key: 'profile_p1', value: { trades: [], weeklyReflections: {} }, expected: null });
  const a = await openBooted();
  const b = await openBooted();
  const conflictCopies = async () =>
    (await readdir(join(await shared.host.call('get_data_dir_path'), 'data', 'profiles'))).filter((f) => f.includes('.conflict-'));

  assert.equal(await setItem(a, { trades: [], weeklyReflections: { w: 'from a' } }), 'saved');
  assert.equal(await setItem(b, { trades: [{ id: 'b1' }], weeklyReflections: {} }), 'saved');
  assert.deepEqual(await shared.host.call('read_json', { key: 'profile_p1' }), { trades: [{ id: 'b1' }], weeklyReflections: { w: 'from a' } });
  assert.deepEqual(await conflictCopies(), []);

  assert.equal(await setItem(b, { trades: [{ id: 'b1' }, { id: 'b2' }], weeklyReflections: {} }), 'saved');
  const clash = { trades: [{ id: 'a2' }], weeklyReflections: { w: 'from a' } };
  const first = await setItem(a, clash);
  assert.match(first, /^Another window saved this profile\. Your pending changes were preserved in .*\.conflict-\d+\.json\. Reopen the profile before retrying\.$/);
  assert.equal((await conflictCopies()).length, 1);
  assert.equal(await setItem(a, clash), first, 'the identical refused call fails the same way');
  assert.equal((await conflictCopies()).length, 1, 'and adds no second copy');
  assert.deepEqual(await shared.host.call('read_json', { key: 'profile_p1' }), {
    trades: [{ id: 'b1' }, { id: 'b2' }], weeklyReflections: { w: 'from a' },
  });
  assert.equal(await a.evaluate(() => document.getElementById('toast').textContent), '', 'no toast shows a conflict');
  await a.close();
  await b.close();
});
