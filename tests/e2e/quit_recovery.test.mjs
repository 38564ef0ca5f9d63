// The start-up review of quit recovery copies against the real host: a seeded copy is offered and
// recovered, repeated trades are never added twice, a competing save between the fresh read and
// the write is merged or, when it clashes, leaves the copy for review, the copy of a deleted profile can be discarded, and a
// window's copy lands under the cleaned key.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { pollUntil } from './harness.mjs';
import { pasteImage } from './paste_image.mjs';
import { exists, journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

const REVIEW_HEADING = 'Saved sessions available for recovery';
const CREATED_AT = '2026-02-03T04:05:06.000Z';
const trade = (id, extra = {}) => ({ id, pair: 'EURUSD', date: '2026-01-05', result: 'Win', ...extra });

const copy = ({ profileId = 'p1', baseline, snapshot }) => ({
  version: 1, createdAt: CREATED_AT, profileId, baseline, snapshot, rulesDraft: null, draft: null, label: 'main',
});

const seed = (profileDoc, copies) => ({
  'data/global.json': { profiles: [journalEntry('p1', 'Main')], activeProfileId: 'p1' },
  'data/profiles/p1.json': profileDoc,
  ...Object.fromEntries(Object.entries(copies).map(([key, value]) => [`data/${key}.json`, value])),
});

async function openReview(files) {
  const started = await startSeeded(files);
  const page = await started.open();
  await page.evaluate(() => {
    window.toasts = [];
    const el = document.getElementById('toast');
    new MutationObserver(() => window.toasts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
  });
  await page.waitForSelector(`#modal h3:text-is("${REVIEW_HEADING}")`);
  const file = (path) => readJson(join(started.app, path));
  return { ...started, page, file };
}

const ids = (doc) => doc.trades.map((t) => t.id);

test('a seeded copy is offered at start and recovered without adding any trade twice', async () => {
  const baseline = { trades: [trade('t1')] };
  const snapshot = {
    trades: [
      trade('t1', { notes: 'edited before the quit' }),
      trade('t2', { simulation: { executionId: 'e2' } }),
      trade('t2', { notes: 'same id again' }),
      trade('t3', { simulation: { executionId: 'e2' } }),
      trade('t4'),
      trade('t5', { simulation: { executionId: 'e5' } }),
    ],
  };
  // Meanwhile the profile gained t5's execution under another id, and t4 itself.
  const current = { trades: [trade('t1'), trade('t4'), trade('t6', { simulation: { executionId: 'e5' } })] };
  const { page, file } = await openReview(seed(current, { quit_recovery_abc_1_main: copy({ baseline, snapshot }) }));

  assert.match(await page.textContent('#modal'), /main · 2026-02-03T04:05:06\.000Z/);
  assert.match(await page.textContent('#modal'), /Recovery copies are kept separate from your journal\. Nothing is imported automatically\./);
  await page.click('#modal [data-action="recoverQuillmarkQuitRecord"]');
  await page.waitForFunction(() => window.toasts.includes('Recovery applied without adding duplicate trades.'));
  assert.equal(await page.locator('#modal').count(), 0);

  const saved = await file('data/profiles/p1.json');
  assert.deepEqual(ids(saved).sort(), ['t1', 't2', 't4', 't6']);
  assert.equal(saved.trades.find((t) => t.id === 't1').notes, 'edited before the quit');
  assert.equal((await file('data/quit_recovery_abc_1_main.json')).resolved, true);
  // The window shows the recovered profile.
  assert.deepEqual(await page.evaluate(() => window.qm.profiles.profileState.trades.map((t) => t.id).sort()), ['t1', 't2', 't4', 't6']);
});

test('a save by another window between the fresh read and the write is not overwritten: kept beside the recovered trade, or the copy stays for review when the two clash', async () => {
  const baseline = { trades: [trade('t1')] };
  const snapshot = { trades: [trade('t1'), trade('t2')] };
  for (const [name, saved, expected, clash] of [
    ['another trade', trade('other'), ['t1', 'other', 't2'], false],
    ['the same trade otherwise', trade('t2', { result: 'Loss' }), ['t1', 't2'], true],
  ]) {
    const { page, host, file } = await openReview(seed(baseline, { quit_recovery_race_main: copy({ baseline, snapshot }) }));
    let raced = false;
    let refusal = null;
    await page.route('**/_qm/request', async (route) => {
      const body = route.request().postDataJSON();
      if (body?.cmd !== 'write_json' || body.args?.key !== 'profile_p1') return route.continue();
      // Another window saves the profile once, after the recovery read it.
      if (!raced) {
        raced = true;
        const current = await host.call('read_json', { key: 'profile_p1' });
        await host.call('write_json', { key: 'profile_p1', value: { ...current, trades: [...current.trades, saved] }, expected: current }, 'backtest-charts');
      }
      const response = await route.fetch();
      const { error } = await response.json();
      if (/^Another window saved this profile/.test(error ?? '')) refusal = error;
      return route.fulfill({ response });
    });
    await page.click('#modal [data-action="recoverQuillmarkQuitRecord"]');
    if (clash) {
      await page.waitForSelector('#modal h3:text-is("Recovery needs review")');
      assert.match(refusal, /^Another window saved this profile\./, name);
      const text = await page.textContent('#modal');
      assert.ok(text.includes(refusal), `${name}: the dialog shows the store's conflict message`);
      assert.ok(text.includes('The separate recovery copy remains available. Competing changes have not been overwritten.'));
      assert.equal((await file('data/profiles/p1.json')).trades[1].result, 'Loss', name);
      assert.equal((await file('data/quit_recovery_race_main.json')).resolved, undefined, name);
    } else {
      await pollUntil(async () => (await file('data/quit_recovery_race_main.json')).resolved === true, `${name}: the copy resolved`);
      assert.equal(refusal, null, `${name}: no conflict`);
    }
    assert.deepEqual(ids(await file('data/profiles/p1.json')), expected, name);
  }
});

test('the copy of a deleted profile is offered with Discard, and once discarded it is gone', async () => {
  const orphan = copy({ profileId: 'deleted', baseline: { trades: [] }, snapshot: { trades: [trade('t9')] } });
  const { page, app, host } = await openReview(seed({ trades: [] }, { quit_recovery_gone_main: orphan }));
  assert.ok((await page.textContent('#modal')).includes('The original profile is unavailable. The recovery copy has been retained.'));

  await page.click('#modal [data-action="discardQuitRecoveryCopy"]');
  await page.waitForFunction(() => !document.getElementById('modal'));
  assert.equal(await exists(join(app, 'data/quit_recovery_gone_main.json')), false);
  assert.deepEqual(await host.call('list_json_flat_keys', { prefix: 'quit_recovery_' }), []);

  // The next start of the main window offers nothing (a second tab would be a secondary page,
  // which reviews no copies).
  const listed = page.waitForResponse((response) => response.url().endsWith('/_qm/request') &&
    response.request().postData()?.includes('list_json_flat_keys'));
  await page.reload();
  assert.deepEqual((await (await listed).json()).value, []);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  assert.equal(await page.locator('#modal').count(), 0);
});

test("a window's recovery copy is written under the cleaned request id and its label", async () => {
  const started = await startSeeded(seed({ trades: [trade('t1')] }, {}));
  const page = await started.open();
  const key = await page.evaluate(async () => {
    window.qm.profiles.profileState.trades.push({ id: 'unsaved', pair: 'GBPUSD', date: '2026-01-06' });
    return window.qm.app.preserveQuillmarkQuitRecovery('ab.c_1');
  });
  assert.equal(key, 'quit_recovery_abc_1_main');
  const record = await readJson(join(started.app, 'data/quit_recovery_abc_1_main.json'));
  assert.deepEqual(Object.keys(record), ['version', 'createdAt', 'profileId', 'baseline', 'snapshot', 'rulesDraft', 'draft', 'label']);
  assert.equal(record.label, 'main');
  assert.equal(record.profileId, 'p1');
  assert.deepEqual(ids(record.baseline), ['t1']);
  assert.deepEqual(ids(record.snapshot), ['t1', 'unsaved']);
});

test('a recovery copy holds the trade open in the editor with a screenshot pasted into it as data, which outlives the page', async () => {
  const started = await startSeeded(seed({ trades: [] }, {}));
  const page = await started.open();
  await page.click('#new-trade-btn');
  await page.click('[data-action="activateZone"][data-slot="executed"]');
  const image = await pasteImage(page, '#3a6');
  await page.waitForSelector('.slot[data-slot-id="executed"] img');
  const key = await page.evaluate(() => window.qm.app.preserveQuillmarkQuitRecovery('img_1'));
  const record = await readJson(join(started.app, `data/${key}.json`));
  assert.equal(record.draft.charts.executed.img, `data:image/png;base64,${image}`);
});
