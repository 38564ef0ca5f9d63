// The trading-rules window in browser mode: its checklist's assessment reaches the stored document and
// the next new trade of its profile, which consumes it; a new trade of another profile leaves it.
import assert from 'node:assert/strict';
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
