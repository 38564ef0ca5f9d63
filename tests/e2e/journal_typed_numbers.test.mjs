// Typed R and percent results through the trade editor in the real page: each text of the shared table is
// typed as a loss, saved when its number reads without doubt (and stored as typed), or kept open with the
// field saying what it could not read; the journal's cards and the analytics page then count the saved ones.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { analyticsFmt } from '../../web/src/analytics/index.js';
import { TYPED_NUMBERS } from '../../web/test/lib/typed-numbers.js';
import { pollUntil } from './harness.mjs';
import { journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

const toastIs = (page, text) =>
  page.waitForFunction((wanted) => document.getElementById('toast')?.textContent === wanted, text);

async function typeLoss(page, text) {
  await page.click('#new-trade-btn');
  // The previous trade's draft went with its save: a new trade opens at once, with nothing to offer.
  await page.waitForSelector('#trade-pair, #modal .modal-draft-recovery');
  assert.equal(await page.locator('#modal .modal-draft-recovery').count(), 0, 'no draft offered after a save');
  await page.fill('#trade-pair', 'EURUSD');
  await page.click('[data-field="result"][data-value="Loss"]');
  for (const field of ['rMultiple', 'percentGain']) {
    await page.click(`[data-action="pickCustomTradeValue"][data-field="${field}"]`);
    await page.fill(`#custom-${field}`, text);
  }
  await page.click('[data-action="saveTrade"]');
}

test('a typed loss counts as the number the trader meant, or the field says what it could not read', async () => {
  const { open, app } = await startSeeded({
    'data/global.json': { profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1', onboardingSeen: true },
    'data/profiles/p1.json': { trades: [] },
  });
  const page = await open();
  const saved = [];
  for (const { text, value, problem } of TYPED_NUMBERS) {
    const name = JSON.stringify(text);
    await typeLoss(page, text);
    if (problem) {
      await toastIs(page, `R-Multiple result: ${problem}`);
      assert.equal(await page.textContent('#custom-rMultiple-problem'), problem, name);
      assert.equal(await page.textContent('#custom-percentGain-problem'), problem, name);
      assert.equal(await page.getAttribute('#custom-rMultiple', 'aria-invalid'), 'true', name);
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'custom-rMultiple', `${name} holds the focus`);
      await page.click('.save-bar [data-action="cancelTradeEdit"]');
      await page.click('#modal [data-action="discardTradeEdit"]');
    } else {
      await toastIs(page, 'Trade saved! ✓');
      saved.push({ text, value });
    }
    await page.waitForSelector('.trade-editor', { state: 'detached' });
  }

  const path = join(app, 'data/profiles/p1.json');
  await pollUntil(async () => (await readJson(path)).trades?.length === saved.length, 'every readable text saved');
  const stored = (await readJson(path)).trades.map((t) => [t.rMultiple, t.percentGain]).sort();
  assert.deepEqual(stored, saved.map(({ text }) => [text, text]).sort(), 'stored as typed');

  const counted = saved.filter(({ value }) => value !== null).map(({ value }) => value);
  const sum = counted.reduce((a, b) => a + b, 0);
  const total = `${sum >= 0 ? '+' : ''}${sum.toFixed(1)}R`;
  await page.waitForFunction((wanted) => [...document.querySelectorAll('#journal-stats .stat-big')].some((card) => card.textContent.trim() === wanted), total);

  await page.click('.tabs .tab[data-view="analytics"]');
  await page.waitForSelector('.analytics-page');
  const averageRR = await page.locator('.an-card:has(.an-card-label:text-is("Average RR")) .an-card-value').textContent();
  assert.equal(averageRR.trim(), analyticsFmt(sum / counted.length, 'R'));
});
