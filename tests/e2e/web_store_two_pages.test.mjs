// Two pages on one profile: different members merge; the same member clashes once, with one conflict copy.
// Two pages changing the shared chart-tool favourites or the shared UI settings at the same moment
// both keep their change.
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { openAppPage, sharedHostAndBrowser } from './harness.mjs';

const shared = sharedHostAndBrowser();

const KEY = 'quillmark_profile_p1';
// A page's change of the document, made from `base` when given (the document as that page last
// saw it: the other page's announced write may already have reached its mirror).
const setItem = (page, doc, base = undefined) =>
  page.evaluate(
    ([key, text, from]) => window.qm.profiles.qmStore.setItem(key, text, from ?? undefined).then(() => 'saved', (error) => String(error)),
    [KEY, JSON.stringify(doc), base === undefined ? null : JSON.stringify(base)],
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
  assert.equal(await setItem(b, { trades: [{ id: 'b1' }], weeklyReflections: {} }, { trades: [], weeklyReflections: {} }), 'saved');
  assert.deepEqual(await shared.host.call('read_json', { key: 'profile_p1' }), { trades: [{ id: 'b1' }], weeklyReflections: { w: 'from a' } });
  assert.deepEqual(await conflictCopies(), []);

  assert.equal(await setItem(b, { trades: [{ id: 'b1' }, { id: 'b2' }], weeklyReflections: {} }, { trades: [{ id: 'b1' }], weeklyReflections: {} }), 'saved');
  const clash = { trades: [{ id: 'b1', pair: 'from a' }], weeklyReflections: { w: 'from a' } };
  const seenByA = { trades: [], weeklyReflections: { w: 'from a' } };
  const first = await setItem(a, clash, seenByA);
  assert.match(first, /^Another window saved this profile\. Your pending changes were preserved in .*\.conflict-\d+\.json\. Reopen the profile before retrying\.$/);
  assert.equal((await conflictCopies()).length, 1);
  assert.equal(await setItem(a, clash, seenByA), first, 'the identical refused call fails the same way');
  assert.equal((await conflictCopies()).length, 1, 'and adds no second copy');
  assert.deepEqual(await shared.host.call('read_json', { key: 'profile_p1' }), {
    trades: [{ id: 'b1' }, { id: 'b2' }], weeklyReflections: { w: 'from a' },
  });
  assert.equal(await a.evaluate(() => document.getElementById('toast').textContent), '', 'no toast shows a conflict');
  await a.close();
  await b.close();
});

const TRIES = 5;

test('two pages toggling different favourites at the same moment both keep their change', async () => {
  const a = await openBooted();
  const b = await openBooted();
  const toggle = (page, kind, on) =>
    page.evaluate(
      ([tool, add]) => {
        const before = window.qm.charts.globalToolPreferences();
        const favorites = add ? [...before.favorites, tool] : before.favorites.filter((k) => k !== tool);
        return window.qm.charts.saveGlobalToolPreferences(before, { ...before, favorites }).then(() => 'saved', (e) => String(e));
      },
      [kind, on],
    );
  const stored = async () =>
    (await shared.host.call('read_json', { key: 'quillmark_chart_preferences_v1' })).preferences.favorites;
  // A window removes a favourite it shows: it learns of the other window's change from its announcement.
  const shows = (page, tools) =>
    page.waitForFunction((kinds) => {
      const { favorites } = window.qm.charts.globalToolPreferences();
      return kinds.every((kind) => favorites.includes(kind));
    }, tools);
  for (let i = 0; i < TRIES; i += 1) {
    const [fromA, fromB] = [`tool-a-${i}`, `tool-b-${i}`];
    assert.deepEqual(await Promise.all([toggle(a, fromA, true), toggle(b, fromB, true)]), ['saved', 'saved']);
    const added = await stored();
    assert.ok(added.includes(fromA) && added.includes(fromB), `try ${i + 1}, both added: ${JSON.stringify(added)}`);
    await Promise.all([shows(a, [fromA, fromB]), shows(b, [fromA, fromB])]);
    assert.deepEqual(await Promise.all([toggle(a, fromB, false), toggle(b, fromA, false)]), ['saved', 'saved']);
    const removed = await stored();
    assert.ok(!removed.includes(fromA) && !removed.includes(fromB), `try ${i + 1}, both removed: ${JSON.stringify(removed)}`);
  }
  await a.close();
  await b.close();
});

test('two pages changing different shared UI settings at the same moment both keep their change', async () => {
  const a = await openBooted();
  const b = await openBooted();
  const change = (page, member, scope, value) =>
    page.evaluate(
      ([m, s, v]) => {
        const { profileState, profiles } = window.qm.profiles;
        if (v === null) delete profileState.sharedUiSettings[m][s];
        else profileState.sharedUiSettings[m][s] = v;
        return profiles.persistSharedUiSettings().then(() => 'saved');
      },
      [member, scope, value],
    );
  const stored = () => shared.host.call('read_json', { key: 'quillmark_ui_settings_v1' });
  for (let i = 0; i < TRIES; i += 1) {
    await Promise.all([
      change(a, 'replayChartSettingsByScope', `a${i}`, { grid: i }),
      change(b, 'analyticsBreakEvenThresholdByProfile', `b${i}`, String(i)),
    ]);
    const both = await stored();
    assert.deepEqual(both.replayChartSettingsByScope?.[`a${i}`], { grid: i }, `try ${i + 1}: ${JSON.stringify(both)}`);
    assert.equal(both.analyticsBreakEvenThresholdByProfile?.[`b${i}`], String(i), `try ${i + 1}: ${JSON.stringify(both)}`);
    await Promise.all([
      change(a, 'replayChartSettingsByScope', `a${i}`, null),
      change(b, 'replayDrawingDefaultsByScope', `b${i}`, { line: i }),
    ]);
    const next = await stored();
    assert.equal(next.replayChartSettingsByScope?.[`a${i}`], undefined, `try ${i + 1}: ${JSON.stringify(next)}`);
    assert.deepEqual(next.replayDrawingDefaultsByScope?.[`b${i}`], { line: i }, `try ${i + 1}: ${JSON.stringify(next)}`);
  }
  await a.close();
  await b.close();
});

test('two pages creating and renaming profiles at the same moment both keep their change', async () => {
  const a = await openBooted();
  const b = await openBooted();
  // As the selector's dialogs do: the service creates the entry and its document; a rename changes
  // the entry and saves the global document.
  const create = (page, name) =>
    page.evaluate(async (n) => {
      const { profiles } = window.qm.profiles;
      const id = profiles.createProfile(n, 'journal');
      await profiles.saveGlobal();
      return id;
    }, name);
  const rename = (page, id, name) =>
    page.evaluate(async ([pid, n]) => {
      const { profiles, profileState } = window.qm.profiles;
      profileState.profiles.find((p) => p.id === pid).name = n;
      await profiles.saveGlobal();
    }, [id, name]);
  const listed = async () =>
    Object.fromEntries((await shared.host.call('read_json', { key: 'global' })).profiles.map((p) => [p.id, p.name]));
  for (let i = 0; i < TRIES; i += 1) {
    const [idA, idB] = await Promise.all([create(a, `A ${i}`), create(b, `B ${i}`)]);
    const created = await listed();
    assert.ok(created[idA] === `A ${i}` && created[idB] === `B ${i}`, `try ${i + 1}, both created: ${JSON.stringify(created)}`);
    await Promise.all([rename(a, idA, `A ${i} renamed`), rename(b, idB, `B ${i} renamed`)]);
    const renamed = await listed();
    assert.ok(renamed[idA] === `A ${i} renamed` && renamed[idB] === `B ${i} renamed`, `try ${i + 1}, both renamed: ${JSON.stringify(renamed)}`);
  }
  await a.close();
  await b.close();
});
