// Saves of one member of a profile between two tabs of one profile: the second tab of the main page
// is a secondary page (no download, no update check, nothing written at its start or on a charts
// window's request); a reflection, a backtest step and a drawing saved in one tab reach the other
// as edits of their members; a reflection survives a reload and a killed app right after its last
// key; a reflection and a step made in two tabs at once both stay; a profile switch right after
// typing saves the reflection as its edit, not the whole profile.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { installTestHooks, openAppPage, pollUntil, startHost } from './harness.mjs';
import { booted, journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

const trades = Array.from({ length: 40 }, (_, i) => ({
  id: `t${i}`, date: '2024-02-06', day: 'Tuesday', result: 'Win', pair: 'EURUSD', direction: 'Long', notes: 'n'.repeat(60),
}));
const seeded = () => ({
  'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'One', 'backtest')], activeProfileId: 'p1' },
  'data/profiles/p1.json': {
    trades, weeklyReflections: {},
    backtest: { version: 4, symbol: 'EURUSD', symbols: ['EURUSD'], replayCursorTime: 1, chartTools: { bySymbol: {} } },
  },
});
const WEEK = '2024-02-05';
const profileFile = (app) => join(app, 'data/profiles/p1.json');

const waitForFile = (path, ok) => pollUntil(async () => {
  const doc = await readJson(path).catch(() => null);
  return doc && ok(doc) ? doc : null;
}, `${path} to change`);

// The weekly review of `page` on the week of the seeded trades, its reflection box focused.
async function openReflection(page) {
  await page.click('.tabs .tab[data-view="weekly"]');
  await page.waitForSelector('.weekly-page');
  await page.selectOption('.weekly-select', WEEK);
  await page.click(`.weekly-reflection-text[data-week-key="${WEEK}"]`);
  await page.keyboard.press('Control+A');
}

// Every command `page` sends to the host from now on, as "command" or "command key".
function recordCommands(page) {
  const commands = [];
  page.on('request', (request) => {
    const body = request.postData() ?? '';
    const named = /"cmd"\s*:\s*"([a-z_]+)"/.exec(body);
    const key = /"key"\s*:\s*"([A-Za-z0-9_.-]+)"/.exec(body);
    if (named) commands.push(key ? `${named[1]} ${key[1]}` : named[1]);
  });
  return commands;
}

// A change of the backtest state saved as the backtest window's writer saves it: the state first,
// then path edits of the members below `backtest` that changed.
const saveBacktestChange = (page, path, value) => page.evaluate(([at, v]) => {
  const { changeProfileDocument, profileState, profiles } = window.qm.profiles;
  const next = structuredClone(profileState.backtestState);
  let container = next;
  for (const segment of at.slice(0, -1)) container = container[segment] ??= {};
  container[at.at(-1)] = v;
  changeProfileDocument({}, { backtest: next });
  return profiles.saveMemberEdits([{ path: ['backtest', ...at], value: v }]);
}, [path, value]);

// The profile set up for background downloads of two days of EURUSD: entering it, the main window
// makes its download status and fetches the days from the feed fake.
const setUpSeeded = () => {
  const files = seeded();
  Object.assign(files['data/profiles/p1.json'].backtest, {
    startDate: '2024-01-08', endDate: '2024-01-09', periodMode: 'custom', historyFrom: '2024-01-08', currency: 'USD',
    replayCursorTime: Date.parse('2024-01-08T05:00:00Z') / 1000,
    profileSetup: { version: 1, costs: false, markets: { EURUSD: {} } },
    dataPreparation: { status: 'ready', symbols: { EURUSD: 'ready' }, errors: {} },
  });
  return files;
};

// What only the main window may send: writes, the update check, the trader memory and downloads.
const RESUME_EVENT = 'quillmark-backtest-download-resume';
const MAIN_WINDOW_COMMANDS = [
  'write_json', 'edit_json', 'patch_json', 'delete_json', 'check_app_update', 'write_profile_markdown',
  'download_dukascopy_m1', 'cached_dukascopy_days', 'cancel_dukascopy_download',
];

test('a second tab of the main page starts no download, checks no update and writes nothing at its start, and asks the main window for downloads', async () => {
  const { app, browser, host, open } = await startSeeded(setUpSeeded(), async () => {}, { feed: {} });
  const first = await open();
  // The main window starts the profile's background download on entering it; once it is idle the
  // files stay as they are.
  await pollUntil(() => host.call('read_json', { key: 'backtest_download_p1' }), 'the main window to make the download status');
  await first.waitForFunction(() => !window.qm.backtest.downloadBusy.running(), null, { timeout: 120_000 });
  const before = await readJson(profileFile(app));
  const second = await browser.newPage();
  const errors = [];
  second.on('pageerror', (error) => errors.push(error));
  const commands = recordCommands(second);
  await second.goto(host.url);
  await booted(second);
  await installTestHooks(second);
  assert.equal(await first.evaluate(() => window.qm.app.isMainWindow()), true);
  assert.equal(await second.evaluate(() => window.qm.app.isMainWindow()), false);
  assert.ok(commands.length > 0, 'the tab was heard');
  for (const command of MAIN_WINDOW_COMMANDS) {
    assert.ok(!commands.some((sent) => sent.split(' ')[0] === command), `${command} at the start of the second tab`);
  }
  assert.equal(await second.evaluate(() => window.qm.backtest.downloadBusy.running()), false);
  assert.deepEqual(await readJson(profileFile(app)), before);
  // The charts window asks for the download to resume: the main window alone acts on it.
  await second.evaluate((event) => window.quillmarkBridge.listen(event, () => { window.resumeHeard = true; }).then(() => undefined), RESUME_EVENT);
  const revision = (await host.call('read_json', { key: 'backtest_download_p1' })).revision;
  await host.agent('backtest-charts').request({ kind: 'shell', op: 'emit', event: RESUME_EVENT, payload: { profileId: 'p1' }, target: null });
  await second.waitForFunction(() => window.resumeHeard === true);
  await pollUntil(async () => (await host.call('read_json', { key: 'backtest_download_p1' })).revision > revision, 'the main window to resume');
  await first.waitForFunction(() => !window.qm.backtest.downloadBusy.running(), null, { timeout: 120_000 });
  for (const command of MAIN_WINDOW_COMMANDS) {
    assert.ok(!commands.some((sent) => sent.split(' ')[0] === command), `${command} from the second tab on the charts window's request`);
  }
  // The second tab's own request goes to the main window, which takes it.
  const resumed = (await host.call('read_json', { key: 'backtest_download_p1' })).revision;
  await second.evaluate((event) => window.quillmarkBridge.emit(event, { profileId: 'p1' }), RESUME_EVENT);
  await pollUntil(async () => (await host.call('read_json', { key: 'backtest_download_p1' })).revision > resumed, "the main window to take the second tab's request");
  await first.waitForFunction(() => !window.qm.backtest.downloadBusy.running(), null, { timeout: 120_000 });
  assert.ok(!commands.some((sent) => MAIN_WINDOW_COMMANDS.includes(sent.split(' ')[0])), 'the second tab left the download to the main window');
  assert.deepEqual(errors, []);
});

test('a reflection, a step and a drawing saved in one tab reach the other, each as an edit of its member', async () => {
  const { app, open } = await startSeeded(seeded());
  const journal = await open();
  const other = await open();
  const commands = recordCommands(journal);
  await openReflection(journal);
  await journal.keyboard.type('Patient entries.');
  await journal.click('.weekly-page h2, .weekly-page .weekly-select');
  await other.waitForFunction((week) => window.qm.profiles.profileState.weeklyReflections[week] === 'Patient entries.', WEEK);
  // A step and a drawing as the backtest window's writer sends them: path edits below `backtest`.
  await saveBacktestChange(other, ['replayCursorTime'], 1700000000);
  await saveBacktestChange(other, ['chartTools', 'bySymbol', 'EURUSD'], { drawings: [{ id: 'd1', kind: 'trend' }], scopes: {} });
  await journal.waitForFunction(() => window.qm.profiles.profileState.backtestState.chartTools?.bySymbol?.EURUSD?.drawings?.[0]?.id === 'd1');
  assert.equal(await journal.evaluate(() => window.qm.profiles.profileState.backtestState.replayCursorTime), 1700000000);
  assert.ok(commands.includes('edit_json profile_p1'), 'the reflection went as an edit');
  assert.ok(!commands.includes('write_json profile_p1'), 'no whole-profile write from the typing tab');
  const doc = await readJson(profileFile(app));
  assert.equal(doc.weeklyReflections[WEEK], 'Patient entries.');
  assert.equal(doc.backtest.replayCursorTime, 1700000000);
  assert.equal(doc.trades.length, trades.length);
  assert.deepEqual([...journal.pageErrors, ...other.pageErrors], []);
});

test('a reflection reloaded right after its last key keeps every character', async () => {
  const { app, open } = await startSeeded(seeded());
  const page = await open();
  await openReflection(page);
  const text = 'Cut losers early, let the runner run to the target.';
  await page.keyboard.type(text);
  await page.reload();
  await booted(page);
  await installTestHooks(page);
  const doc = await waitForFile(profileFile(app), (d) => d.weeklyReflections?.[WEEK] === text);
  assert.equal(doc.weeklyReflections[WEEK], text);
  await page.waitForFunction((week) => window.qm.profiles.profileState.weeklyReflections[week] !== undefined, WEEK);
  assert.equal(await page.evaluate((week) => window.qm.profiles.profileState.weeklyReflections[week], WEEK), text);
});

test('a reflection reloaded right after its last key, on a disk still writing its first draft, keeps every character', async () => {
  const { app, open } = await startSeeded(seeded());
  const page = await open();
  await openReflection(page);
  // A slow disk: the first draft write is still under way when the page goes (the drafts after it wait).
  await page.evaluate(() => {
    const send = window.fetch;
    let held = false;
    window.fetch = (url, init = {}) => {
      const body = typeof init.body === 'string' ? init.body : '';
      if (!held && body.includes('"write_json"') && body.includes('typed_member_draft')) {
        held = true;
        window.draftWriteHeld = true;
        return new Promise(() => {});
      }
      return send(url, init);
    };
  });
  const text = 'Waited for the retest before adding.';
  await page.keyboard.type(text);
  assert.equal(await page.evaluate(() => window.draftWriteHeld), true);
  await page.reload();
  await booted(page);
  await installTestHooks(page);
  const doc = await waitForFile(profileFile(app), (d) => d.weeklyReflections?.[WEEK] === text);
  assert.equal(doc.weeklyReflections[WEEK], text);
  await page.waitForFunction(([week, t]) => window.qm.profiles.profileState.weeklyReflections[week] === t, [WEEK, text]);
});

test('an app killed right after the last key of a reflection loses none of it: the next start restores its draft', async () => {
  const { app, data, browser, host, open } = await startSeeded(seeded());
  const page = await open();
  await openReflection(page);
  // The member's save never reaches the host, however late the kill comes on a loaded machine:
  // only the typing drafts do.
  await page.evaluate(() => {
    const send = window.fetch;
    window.fetch = (url, init = {}) => {
      const body = typeof init.body === 'string' ? init.body : '';
      const write = /"(write_json|edit_json|patch_json)"/.test(body);
      return write && !body.includes('typed_member_draft') ? new Promise(() => {}) : send(url, init);
    };
  });
  const text = 'Sized down after two losses.';
  await page.keyboard.type(text);
  // The renderer dies once the last key's draft is on disk: no pagehide, and the member save is held.
  await pollUntil(async () => (await host.call('read_json', { key: 'typed_member_draft' }).catch(() => null))?.value === text, 'the last key\'s draft');
  const cdp = await page.context().newCDPSession(page);
  const crashed = page.waitForEvent('crash');
  cdp.send('Page.crash').catch(() => {}); // answered by no one: the page is gone
  await crashed;
  assert.notEqual((await readJson(profileFile(app))).weeklyReflections[WEEK], text, 'the kill came before the whole text was saved');
  await host.stop();
  const restarted = await startHost({ dataDir: data.xdg });
  after(() => restarted.stop());
  const next = await booted(await openAppPage(browser, restarted));
  await next.waitForFunction((week) => window.qm.profiles.profileState.weeklyReflections[week] !== undefined, WEEK);
  assert.equal(await next.evaluate((week) => window.qm.profiles.profileState.weeklyReflections[week], WEEK), text);
  const doc = await waitForFile(profileFile(app), (d) => d.weeklyReflections?.[WEEK] === text);
  assert.equal(doc.weeklyReflections[WEEK], text);
});

test('a reflection in one tab and a step in the other at once both stay', async () => {
  const { app, open } = await startSeeded(seeded());
  const journal = await open();
  const charts = await open();
  await openReflection(journal);
  await journal.keyboard.type('Both stay.');
  await Promise.all([
    journal.evaluate(() => window.qm.profiles.flushTypedMember()),
    saveBacktestChange(charts, ['replayCursorTime'], 42),
  ]);
  const doc = await waitForFile(profileFile(app), (d) => d.weeklyReflections?.[WEEK] === 'Both stay.' && d.backtest?.replayCursorTime === 42);
  assert.equal(doc.trades.length, trades.length);
});

test('switching profile right after typing a reflection saves it as the edit of its key, never the whole profile', async () => {
  const files = seeded();
  files['data/global.json'].profiles.push(journalEntry('p2', 'Two'));
  files['data/profiles/p2.json'] = { trades: [] };
  const { app, open } = await startSeeded(files);
  const page = await open();
  await openReflection(page);
  await page.keyboard.type('Stopped after the second loss.');
  const commands = recordCommands(page);
  // The switch comes before the typing pause ends: what was typed is saved on the way out.
  await page.evaluate(() => window.qm.profiles.switchProfile('p2'));
  assert.equal(await page.evaluate(() => window.qm.profiles.profileState.activeProfileId), 'p2');
  const doc = await readJson(profileFile(app));
  assert.equal(doc.weeklyReflections[WEEK], 'Stopped after the second loss.');
  assert.equal(doc.trades.length, trades.length);
  assert.ok(commands.includes('edit_json profile_p1'), 'the reflection went as an edit');
  assert.ok(!commands.includes('write_json profile_p1'), 'no whole-profile write on the switch');
  assert.deepEqual(page.pageErrors, []);
});
