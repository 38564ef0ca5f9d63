// The trader memory, the journal documents and the rule maker against the real host and the
// account fake: the daily pass with a fake clock around 18:00 New York time, a generated trader
// summary that survives a restart and notices a journal edit, and rule suggestions shown as text.
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { aiAccountFixture, RESPOND } from './ai_account_fixture.mjs';
import { installTestHooks, launchBrowser, openAppPage, pollUntil, waitForBridge } from './harness.mjs';
import { readJson } from './profile_fixtures.mjs';
import { stripLeavesRoom } from './bottom_room.mjs';

const SHOTS = process.env.QUILLMARK_AI_SHOTS;
const LESSONS = ['Chased the breakout, no retest.', 'Chased the breakout again without a retest.'];
const TRADES = [
  { id: 't1', date: '2025-01-13', day: 'Monday', pair: 'EURUSD', direction: 'Long', result: 'Loss', lessons: LESSONS[0] },
  { id: 't2', date: '2025-01-14', day: 'Tuesday', pair: 'EURUSD', direction: 'Long', result: 'Loss', lessons: LESSONS[1] },
];
// 17:57 in New York on a winter day (UTC−5): the page's start may take most of a minute on a
// loaded machine and still leave two minutes of passes before 18:00.
const BEFORE_SIX = Date.UTC(2025, 0, 15, 22, 57);

const ai = aiAccountFixture('ai-token-memory', { trades: TRADES, autoSummaryLastNyDate: '2025-01-14' }, {
  ready: async () => {
    if (SHOTS) await mkdir(SHOTS, { recursive: true });
  },
});

const shot = (page, name) => (SHOTS ? page.screenshot({ path: join(SHOTS, `${name}.png`) }) : null);
const profileOnDisk = () => readJson(join(ai.data.app, 'data/profiles/p1.json'));
const memoryText = async () => (await ai.host.call('read_profile_markdown', { profileId: 'p1' }))?.content ?? null;

const started = (page) => page.waitForFunction(() => window.__quillmarkStartupComplete === true && window.qm.account.quillmarkAccount()?.id === 'u1');

async function signedInPage() {
  const page = await openAppPage(ai.browser, ai.host);
  await started(page);
  await page.waitForFunction(() => !window.qm.ai.aiRequestBusy());
  return page;
}

test('the daily pass: nothing before 18:00 New York time, then one rewrite that records the New York date', async () => {
  // A context of its own: the fake clock stays with this test's page.
  const clocked = await launchBrowser();
  const page = await clocked.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.clock.install({ time: BEFORE_SIX });
  await page.goto(ai.host.url);
  await waitForBridge(page);
  await installTestHooks(page);
  await started(page);
  // The first pass (after 1.2 s) and two more a minute apart all fall at 17:57–17:59.
  await page.clock.fastForward(2_000);
  for (let minute = 0; minute < 2; minute += 1) await page.clock.fastForward(60_000);
  assert.ok(await page.evaluate(() => Date.now()) < Date.UTC(2025, 0, 15, 23));
  assert.equal(await memoryText(), null, 'not written before 18:00');
  assert.equal((await profileOnDisk()).autoSummaryLastNyDate, '2025-01-14');

  await page.clock.fastForward(60_000);
  const written = await pollUntil(memoryText, 'the trader memory');
  assert.match(written, /^# Quillmark Trader Memory\n/);
  assert.match(written, /- Markdown updated: 2025-01-15T23:0\d:\d\d\.\d{3}Z/);
  assert.match(written, /### January 13, 2025 — Trade #1 \(EURUSD Long\) — Loss/);
  await pollUntil(async () => (await profileOnDisk()).autoSummaryLastNyDate === '2025-01-15', 'the New York date saved');
  // Later passes of the same New York evening leave the file alone.
  for (let minute = 0; minute < 3; minute += 1) await page.clock.fastForward(60_000);
  await page.evaluate(() => window.qm.profiles.profiles.saveProfileData());
  assert.equal(await memoryText(), written);
  assert.deepEqual(errors, []);
  await clocked.close();
});

// The elements that carry the hidden attribute and are drawn all the same.
const drawnHidden = (page) => page.evaluate(() => [...document.querySelectorAll('[hidden]')]
  .filter((e) => getComputedStyle(e).display !== 'none').map((e) => e.id || e.className));

async function openSummaryTab(page) {
  await page.evaluate(() => {
    window.qm.app.closeModal();
    window.qm.app.navigate('settings');
  });
  await page.click('#ai-open-documents');
  await page.click('#journal-docs-tabs [data-tab="summary"]');
}

test('a trader summary is generated, shown after a restart, and marked when the journal changed since', async () => {
  await ai.fake.answer(RESPOND, { status: 200, body: JSON.stringify({ status: 'completed', text: 'You chase <b>breakouts</b>.', credits: 5 }) });
  let page = await signedInPage();
  await page.evaluate(() => window.qm.app.navigate('settings'));
  // The balance asked for in the background after the sign-in draws the card again when it comes.
  await page.waitForSelector('#ai-settings-card [data-ai-credit-balance]:has-text("60 / 100 Quillmark Credits remaining")');
  await page.locator('#ai-settings-card').scrollIntoViewIfNeeded();
  await shot(page, 'ai-settings-card');
  await openSummaryTab(page);
  await page.waitForFunction(() => document.getElementById('journal-docs-content')?.textContent === 'No Trader Summary generated yet.');
  await page.click('#journal-docs-generate');
  await page.waitForFunction(() => /^Generated .+ · 2 records$/.test(document.getElementById('journal-docs-status')?.textContent ?? ''));
  assert.equal(await page.textContent('#journal-docs-content'), 'You chase <b>breakouts</b>.');
  const body = JSON.parse((await ai.fake.requests()).filter((r) => r.path === RESPOND).at(-1).body);
  assert.equal(body.feature, 'trader_summary');
  await shot(page, 'trader-summary');
  await page.close();

  await ai.restartHost();
  page = await signedInPage();
  await openSummaryTab(page);
  await page.waitForFunction(() => document.getElementById('journal-docs-content')?.textContent === 'You chase <b>breakouts</b>.');
  assert.match(await page.textContent('#journal-docs-status'), /^Generated .+ · 2 records$/);

  await page.evaluate(async () => {
    const { profileState, profiles } = window.qm.profiles;
    profileState.trades[0].emotion = 'Calmer than last week.';
    await profiles.saveProfileData();
  });
  await openSummaryTab(page);
  await page.waitForFunction(() => (document.getElementById('journal-docs-status')?.textContent ?? '').endsWith(' · Journal changed since generation'));
  // In a browser the Markdown tab's download is the current full export, not the saved file.
  await page.click('#journal-docs-tabs [data-tab="markdown"]');
  await page.waitForSelector('#journal-docs-download:not([disabled])');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#journal-docs-download')]);
  assert.equal(download.suggestedFilename(), 'journal-full.md');
  const saved = join(ai.data.xdg, 'journal-full.md');
  await download.saveAs(saved);
  const exported = await readFile(saved, 'utf8');
  assert.match(exported, /^# Quillmark Journal — Full Recorded Text\n\nProfile: Main\n/);
  assert.match(exported, /Calmer than last week\./);
  // The summary's paid button belongs to its own tab only.
  for (const [tab, shown] of [['markdown', false], ['guide', false], ['summary', true]]) {
    await page.click(`#journal-docs-tabs [data-tab="${tab}"]`);
    assert.equal(await page.isVisible('#journal-docs-generate'), shown, tab);
    assert.deepEqual(await drawnHidden(page), [], tab);
  }
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('rule suggestions come back as a review whose every AI field is text', async () => {
  const labels = ['January 13, 2025 — Trade #1 (EURUSD Long)', 'January 14, 2025 — Trade #1 (EURUSD Long)'];
  const answer = {
    suggestions: [{
      stage: 'entry', rule: '</textarea><b>x</b> wait for the breakout retest', reason: 'Both losses chased a breakout.',
      confidence: 'high', source: 'Repeated user lesson', evidence: labels,
      supportingQuotes: [{ citation: labels[0], quote: 'Chased the breakout, no retest.' }, { citation: labels[1], quote: 'without a retest' }],
    }],
  };
  await ai.fake.answer(RESPOND, { status: 200, body: JSON.stringify({ status: 'completed', text: JSON.stringify(answer), credits: 1 }) });
  const page = await signedInPage();
  await page.evaluate(() => window.qm.app.navigate('settings'));
  await page.click('#ai-rules-generate');
  // The notice waits in the strip along the window's bottom, which the page leaves free.
  await page.waitForSelector('#ai-dock #ai-rules-ready');
  for (const [width, height] of [[1000, 800], [480, 600]]) {
    await page.setViewportSize({ width, height });
    await pollUntil(async () => (await stripLeavesRoom(page)) === 'clear', `the notice's strip clear at ${width} × ${height}`, { timeoutMs: 5_000 })
      .catch(async () => assert.fail(`${width} × ${height}: ${await stripLeavesRoom(page)}`));
  }
  await page.setViewportSize({ width: 1000, height: 800 });
  await page.click('#ai-rules-review');
  await page.waitForSelector('#ai-dock', { state: 'detached' });
  await page.waitForSelector('#ai-rule-panel .ai-rule-card');
  assert.equal(await page.inputValue('#ai-rule-panel .ai-rule-text'), '</textarea><b>x</b> wait for the breakout retest');
  assert.equal(await page.locator('#ai-rule-panel b:text-is("x")').count(), 0);
  assert.match(await page.textContent('#ai-rule-panel'), /MEDIUM CONFIDENCE/);
  await shot(page, 'rule-maker');
  await page.click('#ai-rule-panel [data-action="acceptAiRuleSuggestion"]');
  await page.waitForFunction(() => document.getElementById('toast')?.textContent === 'AI rule saved to your entry checklist.');
  const rules = (await profileOnDisk()).tradingRules.criteria.filter((c) => c.id.startsWith('criterion_ai_'));
  assert.deepEqual(rules.map((c) => c.label), ['</textarea><b>x</b> wait for the breakout retest']);
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});
