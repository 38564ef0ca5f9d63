// The trading-rules window in browser mode: its checklist's assessment reaches the stored document and
// the next new trade of its profile, which consumes it; a new trade of another profile leaves it.
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { openAppPage } from './harness.mjs';
import { exists, journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

test('an assessment from the trade checklist goes into the next new trade of its profile only', async () => {
  const { app, host, browser, open } = await startSeeded({
    'data/global.json': { profiles: [journalEntry('p1', 'Alpha'), journalEntry('p2', 'Beta')], activeProfileId: 'p2' },
    'data/profiles/p1.json': { trades: [] },
    'data/profiles/p2.json': { trades: [] },
  });
  const address = new URL(host.url);
  address.searchParams.set('trading-rules', '1');
  address.searchParams.set('profileId', 'p1');
  const rules = await openAppPage(browser, host, address.href);
  await rules.waitForSelector('.rules-window h2:has-text("Trade Checklist")');
  await rules.check('[data-criterion-id="criterion_risk"]');
  await rules.check('[data-criterion-id="criterion_setup"]');
  assert.match(await rules.textContent('#rules-progress'), /^2 \/ 5 criteria checked$/);
  await rules.fill('#rules-note', '  Clean retest  ');
  await rules.click('[data-action="pickChecklistGrade"][data-grade-id="aplus"]');
  assert.equal(await rules.inputValue('#rules-note'), '  Clean retest  ', 'a grade keeps the note typed so far');
  await rules.click('[data-action="useChecklistInNewTrade"]');
  await rules.waitForSelector('.rules-status:has-text("Assessment ready.")');

  const stored = join(app, 'data', 'rule_checklist_assessment.json');
  const assessment = await readJson(stored);
  assert.equal(assessment.profileId, 'p1');
  assert.deepEqual([assessment.gradeId, assessment.gradeName, assessment.gradeScore], ['aplus', 'A+', 9]);
  assert.deepEqual(assessment.checkedRuleIndexes, [2, 0]);
  assert.deepEqual(assessment.checkedRules.map((r) => r.id), ['criterion_risk', 'criterion_setup']);
  assert.equal(assessment.criteriaCount, 5);
  assert.equal(assessment.note, 'Clean retest');

  const main = await open();
  await main.click('#new-trade-btn');
  await main.waitForSelector('.trade-editor');
  assert.ok(await exists(stored), "another profile's new trade leaves the assessment stored");

  await main.click('.trade-editor [data-action="cancelTradeEdit"]');
  await main.waitForSelector('.trade-editor', { state: 'detached' });
  await main.evaluate(() => window.qm.profiles.selectProfileAndEnter('p1'));
  await main.click('#new-trade-btn');
  await main.waitForFunction(() => document.getElementById('toast')?.textContent === 'Trading Rules assessment added to this trade.');
  assert.equal(await main.evaluate(() => window.qm.journal.editorTrade().setupGradeId), 'aplus');
  assert.deepEqual(await main.evaluate(() => window.qm.journal.editorTrade().ruleAssessment.checkedRuleIndexes), [2, 0]);
  assert.equal(await exists(stored), false);
  assert.deepEqual(rules.pageErrors, []);
  assert.deepEqual(main.pageErrors, []);
});

// Two empty journal profiles, Alpha active, and the trade checklist opened on Alpha from the main window.
async function checklistOnAlpha() {
  const { app, browser, open } = await startSeeded({
    'data/global.json': { profiles: [journalEntry('p1', 'Alpha'), journalEntry('p2', 'Beta')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [] },
    'data/profiles/p2.json': { trades: [] },
  });
  const main = await open();
  const opened = browser.context.waitForEvent('page');
  await main.evaluate(() => window.quillmarkBridge.createWindow('trading-rules', { query: 'trading-rules=1&profileId=p1' }));
  return { app, main, rules: await opened };
}

// Whether `selector`'s element lies whole inside the window's height.
const insideWindow = (page, selector) => page.evaluate((s) => {
  const box = document.querySelector(s)?.getBoundingClientRect();
  return Boolean(box && box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight);
}, selector);

test('the checklist follows the main window\'s profile with nothing ticked, and at 390 × 640 its button and answer stay in the window', async () => {
  const { app, main, rules } = await checklistOnAlpha();
  await rules.setViewportSize({ width: 390, height: 640 });
  await rules.waitForSelector('.rules-window .hint:has-text("Alpha")');
  await rules.check('[data-criterion-id="criterion_risk"]');
  assert.match(await rules.textContent('#rules-progress'), /^1 \/ 5 criteria checked$/);
  assert.ok(await insideWindow(rules, '[data-action="useChecklistInNewTrade"]'), 'the button is in the window before scrolling');

  await main.evaluate(() => window.qm.profiles.selectProfileAndEnter('p2'));
  await rules.waitForSelector('.rules-window .hint:has-text("Beta")');
  assert.match(await rules.textContent('#rules-progress'), /^0 \/ 5 criteria checked$/);
  await rules.click('[data-action="useChecklistInNewTrade"]');
  await rules.waitForSelector('.rules-status:has-text("Assessment ready.")');
  assert.equal((await readJson(join(app, 'data', 'rule_checklist_assessment.json'))).profileId, 'p2');
  for (const where of ['top', 'end']) {
    await rules.evaluate((w) => window.scrollTo(0, w === 'top' ? 0 : document.documentElement.scrollHeight), where);
    assert.ok(await insideWindow(rules, '[data-action="useChecklistInNewTrade"]'), `the button, scrolled to the ${where}`);
    assert.ok(await insideWindow(rules, '.rules-status'), `the answer, scrolled to the ${where}`);
  }
  assert.deepEqual(main.pageErrors, []);
});

test('profiles sent in quick succession: the checklist ends on the last one sent, though an earlier one is read last', async () => {
  const { main, rules } = await checklistOnAlpha();
  await rules.waitForSelector('.rules-window .hint:has-text("Alpha")');
  await main.evaluate(() => window.qm.profiles.selectProfileAndEnter('p2'));
  await rules.waitForSelector('.rules-window .hint:has-text("Beta")');
  // The checklist's next read of Alpha answers only when the test lets it.
  await rules.evaluate(() => {
    const send = window.fetch;
    window.fetch = (url, init = {}) => {
      const body = typeof init.body === 'string' ? init.body : '';
      if (window.alphaRead || !/"read_json"/.test(body) || !body.includes('p1')) return send(url, init);
      window.alphaRead = 'held';
      return new Promise((answer) => {
        window.answerAlpha = () => send(url, init).then((response) => {
          answer(response);
          window.alphaRead = 'answered';
        });
      });
    };
  });
  await main.evaluate(() => window.qm.profiles.selectProfileAndEnter('p1'));
  await rules.waitForFunction(() => window.alphaRead === 'held');
  await main.evaluate(() => window.qm.profiles.selectProfileAndEnter('p2'));
  await rules.waitForSelector('.rules-status, .rules-window .hint:has-text("Beta")');
  await rules.evaluate(() => window.answerAlpha());
  await rules.waitForFunction(() => window.alphaRead === 'answered');
  // The last send may reach the checklist after the late answer on a loaded machine: the checklist
  // must end on Beta either way (a late answer that won would leave it on Alpha for good).
  await rules.waitForFunction(() => /Beta/.test(document.querySelector('.rules-window .hint')?.textContent ?? ''));
  assert.equal(await main.evaluate(() => window.qm.profiles.profileState.activeProfileId), 'p2');
});

test('the main window\'s sends reach the checklist in the order of its switches, each naming the profile it shows', async () => {
  const { main, rules } = await checklistOnAlpha();
  await rules.waitForSelector('.rules-window .hint:has-text("Alpha")');
  // The checklist counts the profiles it has read; the main window's next question for its open
  // windows answers only when the test lets it.
  await rules.evaluate(() => {
    const send = window.fetch;
    window.profileReads = 0;
    window.fetch = (url, init = {}) => {
      const read = typeof init.body === 'string' && /"read_json"/.test(init.body);
      return read ? send(url, init).finally(() => { window.profileReads += 1; }) : send(url, init);
    };
  });
  await main.evaluate(() => {
    const send = window.fetch;
    window.fetch = (url, init = {}) => {
      const body = typeof init.body === 'string' ? init.body : '';
      if (window.listHeld || !/"op"\s*:\s*"list"/.test(body)) return send(url, init);
      window.listHeld = true;
      return new Promise((answer) => {
        window.answerList = () => answer(send(url, init));
      });
    };
  });
  await main.evaluate(() => window.qm.profiles.selectProfileAndEnter('p2'));
  await main.waitForFunction(() => window.listHeld);
  await main.evaluate(() => window.qm.profiles.selectProfileAndEnter('p1'));
  await main.evaluate(() => window.answerList());
  // Both sends are in once the checklist has read two profiles.
  await rules.waitForFunction(() => window.profileReads >= 2);
  await rules.evaluate(() => new Promise((done) => setTimeout(done, 0)));
  assert.match(await rules.textContent('.rules-window .hint'), /Alpha/);
  assert.equal(await main.evaluate(() => window.qm.profiles.profileState.activeProfileId), 'p1');
});

test('a profile the checklist cannot read leaves it on its profile with its ticks and note, says why, and stays usable', async () => {
  const { app, main, rules } = await checklistOnAlpha();
  const rulesErrors = [];
  rules.on('pageerror', (error) => rulesErrors.push(error.message));
  await rules.waitForSelector('.rules-window .hint:has-text("Alpha")');
  await rules.check('[data-criterion-id="criterion_risk"]');
  await rules.fill('#rules-note', 'Retest held');
  // Beta's file is damaged on disk before either window read it.
  await writeFile(join(app, 'data', 'profiles', 'p2.json'), '{"trades": [');
  await main.evaluate(() => window.qm.profiles.selectProfileAndEnter('p2'));
  await rules.waitForSelector('.rules-status:has-text("Could not read the profile")');
  assert.match(await rules.textContent('.rules-status'), /^Could not read the profile "Beta"\. The checklist stays on Alpha: .+/);
  assert.match(await rules.textContent('.rules-window .hint'), /Alpha/);
  assert.equal(await rules.isChecked('[data-criterion-id="criterion_risk"]'), true);
  assert.equal(await rules.inputValue('#rules-note'), 'Retest held');
  assert.deepEqual(rulesErrors, []);
  // Still usable: the assessment it prepares is Alpha's.
  await rules.click('[data-action="useChecklistInNewTrade"]');
  await rules.waitForSelector('.rules-status:has-text("Assessment ready.")');
  const assessment = await readJson(join(app, 'data', 'rule_checklist_assessment.json'));
  assert.deepEqual([assessment.profileId, assessment.note, assessment.checkedRules.map((r) => r.id)], ['p1', 'Retest held', ['criterion_risk']]);
  // Beta mended, the next profile sent is followed.
  await writeFile(join(app, 'data', 'profiles', 'p2.json'), '{"trades": []}');
  await main.evaluate(() => window.qm.profiles.selectProfileAndEnter('p1'));
  await main.evaluate(() => window.qm.profiles.selectProfileAndEnter('p2'));
  await rules.waitForSelector('.rules-window .hint:has-text("Beta")');
  assert.deepEqual(rulesErrors, []);
});
