// The editor's AI panel against the real host and the account fake: an analysis and a follow-up
// saved into the open trade are saved work, so the editor neither reports them back as the
// trader's unsaved fields nor asks to save them on Cancel, the question asked is stored, and the chart facts
// of a trade whose record lacks its empty chart sections are current, and become stale, in the panel, the
// follow-up's prompt and the stored trade, once the trader draws on a gallery image they were taken of;
// a recovered review of a trade never saved goes into its stored draft.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { aiAccountFixture, RESPOND } from './ai_account_fixture.mjs';
import { closeDroppingDraft, openAppPage, pollUntil } from './harness.mjs';
import { drawLevelAndClose } from './image_viewer.mjs';
import { readJson } from './profile_fixtures.mjs';
import { contrast } from './contrast.mjs';

const TRADE = { id: 't1', date: '2025-01-13', day: 'Monday', pair: 'EURUSD', direction: 'Long', result: 'Loss', lessons: 'Chased.' };
const GALLERY_TRADE = { id: 't2', date: '2025-01-14', day: 'Tuesday', pair: 'GBPUSD', direction: 'Short', result: 'Win', lessons: 'Waited.' };
const MEMORY = '<QUILLMARK_VISUAL_MEMORY>{"entryEvidence":{"detected":true,"symbol":"EURUSD","timeframe":"5m"},"timeframes":[{"label":"5m","structure":"range"}]}</QUILLMARK_VISUAL_MEMORY>';

const ai = aiAccountFixture('ai-token-panel', { trades: [TRADE, GALLERY_TRADE] });
const storedTrade = async (id = 't1') => (await readJson(join(ai.data.app, 'data/profiles/p1.json'))).trades.find((t) => t.id === id);
const answerOnce = (text) => ai.fake.script(RESPOND, [{ status: 200, body: JSON.stringify({ status: 'completed', text, credits: 1 }), delayMs: 100 }]);

test('an analysis and a follow-up saved into the open trade leave the editor with nothing unsaved', async () => {
  const page = await openAppPage(ai.browser, ai.host);
  await page.waitForFunction(() => window.__quillmarkStartupComplete === true && window.qm.account.quillmarkAccount()?.id === 'u1');
  await page.waitForFunction(() => !window.qm.ai.aiRequestBusy());
  await page.evaluate(() => {
    window.__toasts = [];
    const el = document.getElementById('toast');
    new MutationObserver(() => window.__toasts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
  });
  await page.click('[data-action="openTrade"][data-trade-id="t1"]');
  const asks = [
    { answer: `**Entry** was early.\n${MEMORY}`, act: async () => {
      await page.fill('#req-prompt-input', 'Check my entry');
      await page.click('#ai-analyze');
    }, saved: (t) => t.aiAnalysis?.content === '**Entry** was early.' && Boolean(t.visualMemory) },
    { answer: 'Wait for the retest.', act: async () => {
      await page.fill('#followup-input', 'Where exactly?');
      await page.click('[data-action="sendFollowUp"]');
    }, saved: (t) => t.aiAnalysis?.followUps?.[0]?.a === 'Wait for the retest.' },
  ];
  for (const ask of asks) {
    await ai.fake.script(RESPOND, [{ status: 200, body: JSON.stringify({ status: 'completed', text: ask.answer, credits: 1 }), delayMs: 300 }]);
    await ask.act();
    await pollUntil(async () => ask.saved(await storedTrade()), `the answer "${ask.answer.slice(0, 20)}" saved into the trade`)
      .catch(async (error) => assert.fail(`${error.message}: ${JSON.stringify(await storedTrade())}`));
    // The editor takes in the stored trade after an awaited image load: let that settle before judging.
    await page.waitForFunction(() => !window.qm.ai.aiRequestBusy());
    await page.evaluate(() => new Promise((done) => setTimeout(done, 500)));
  }
  const toasts = await page.evaluate(() => window.__toasts);
  assert.deepEqual(toasts.filter((t) => /unsaved/i.test(t)), [], 'no saved AI field is told back as an unsaved one');
  assert.equal((await storedTrade()).topPrompt, 'Check my entry');
  // The chart facts were taken of the charts the trade still has: they are current, not stale.
  assert.equal((await storedTrade()).visualMemory.status, 'current');
  assert.match(await page.textContent('#vm-panel'), /Status: current/);
  await page.click('[data-action="cancelTradeEdit"]');
  await page.waitForSelector('#ai-analysis-panel', { state: 'detached' });
  assert.equal(await page.locator('#modal').isVisible(), false, 'Cancel closes without asking to save');
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('a drawing added on a gallery image leaves the chart facts taken of it stale in the panel, the follow-up and the stored trade', async () => {
  const page = await openAppPage(ai.browser, ai.host);
  await page.waitForFunction(() => window.__quillmarkStartupComplete === true && window.qm.account.quillmarkAccount()?.id === 'u1');
  await page.waitForFunction(() => !window.qm.ai.aiRequestBusy());
  const openGalleryTrade = async () => {
    await page.click('[data-action="openTrade"][data-trade-id="t2"]');
    await page.waitForSelector('#ai-analysis-panel');
  };
  const saveTrade = async () => {
    await page.click('[data-action="saveTrade"]');
    await page.waitForSelector('#ai-analysis-panel', { state: 'detached' });
  };
  // The trader pastes a chart into the annotated gallery and saves it.
  await openGalleryTrade();
  await page.click('[data-action="activateZone"][data-slot="annotated"]');
  await page.evaluate(async () => {
    const canvas = Object.assign(document.createElement('canvas'), { width: 200, height: 100 });
    canvas.getContext('2d').fillRect(0, 0, 200, 100);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    const data = new DataTransfer();
    data.items.add(new File([blob], 'shot.png', { type: 'image/png' }));
    document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
  });
  await page.waitForSelector('.slot[data-slot-id="annotated"] .shot');
  await saveTrade();
  await pollUntil(async () => (await storedTrade('t2'))?.charts?.annotated?.persistedPaths?.[0], 'the gallery image saved');

  // The review takes chart facts of the trade as it is: current.
  await openGalleryTrade();
  await answerOnce(`**Entry** was fine.\n${MEMORY}`);
  await page.fill('#req-prompt-input', 'Review my short');
  await page.click('#ai-analyze');
  await pollUntil(async () => (await storedTrade('t2'))?.visualMemory?.status === 'current', 'the chart facts stored as current');
  await page.waitForFunction(() => /Status: current/.test(document.getElementById('vm-panel')?.textContent));

  // A line drawn on the gallery image: the facts were taken of a chart that no longer looks so.
  await page.click('button[data-action="openSlotViewer"][data-slot="annotated"][data-index="0"]');
  await page.waitForFunction(() => document.querySelector('.iv-canvas')?.width > 1);
  await drawLevelAndClose(page);
  await page.waitForFunction(() => /Status: stale/.test(document.getElementById('vm-panel')?.textContent ?? ''));
  await saveTrade();
  await pollUntil(async () => (await storedTrade('t2'))?.charts?.annotated?.annotationsByImage?.[0]?.length === 1, 'the drawing saved');

  // Opened again, the panel tells the facts stale; the follow-up quotes them so, and its answer is stored with them so.
  await openGalleryTrade();
  assert.match(await page.textContent('#vm-panel'), /Status: stale/);
  await answerOnce('Still a fine short.');
  await page.fill('#followup-input', 'And now?');
  await page.click('[data-action="sendFollowUp"]');
  await pollUntil(async () => (await storedTrade('t2'))?.aiAnalysis?.followUps?.[0]?.a === 'Still a fine short.', 'the follow-up answer saved');
  assert.equal((await storedTrade('t2')).visualMemory.status, 'stale');
  const asked = (await ai.fake.requests()).filter((r) => r.path === RESPOND).at(-1);
  assert.match(JSON.stringify(asked.body), /Visual memory status: stale/);
  await page.waitForFunction(() => !window.qm.ai.aiRequestBusy());
  await page.click('[data-action="cancelTradeEdit"]');
  await page.waitForSelector('#ai-analysis-panel', { state: 'detached' });
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('a question typed into the AI panel and not yet sent survives the form being drawn again around it', async () => {
  // The follow-up box is there once the trade has an analysis.
  const doc = await ai.host.call('read_json', { key: 'profile_p1' });
  const trade = doc.trades.find((t) => t.id === 't1');
  trade.aiAnalysis ??= { content: 'An earlier review.', followUps: [] };
  await ai.host.call('write_json', { key: 'profile_p1', value: doc });
  const page = await openAppPage(ai.browser, ai.host);
  await page.waitForFunction(() => window.__quillmarkStartupComplete === true && window.qm.account.quillmarkAccount()?.id === 'u1');
  await page.click('[data-action="openTrade"][data-trade-id="t1"]');
  await page.waitForSelector('#followup-input');
  await page.fill('#req-prompt-input', 'A request typed, not sent');
  await page.fill('#followup-input', 'A follow-up typed, not sent');
  await page.focus('#followup-input');
  // Picking a chip draws the whole form again.
  const chip = page.locator('[data-action="pickTradeField"]:not(.on)').first();
  const picked = await chip.evaluate((el) => `[data-action="pickTradeField"][data-field="${el.dataset.field}"][data-value="${el.dataset.value}"]`);
  await chip.click();
  await page.waitForSelector(`${picked}.on`);
  assert.equal(await page.inputValue('#req-prompt-input'), 'A request typed, not sent');
  assert.equal(await page.inputValue('#followup-input'), 'A follow-up typed, not sent');
  assert.deepEqual(page.pageErrors, []);
  // The picked chip left a draft of the edit: it goes, so the next page is not offered it.
  const draft = () => ai.host.call('read_json', { key: 'trade_draft' });
  await pollUntil(async () => (await draft()) !== null, 'the draft of the edit');
  await closeDroppingDraft(page, ai.host);
});

// A page colour far from the panel colour: text drawn on the page inside a panel must take the page's ink.
test('the journal documents text and a coach answer read at 4.5:1 in a custom theme whose page and panel contrast', async () => {
  const page = await openAppPage(ai.browser, ai.host);
  await page.waitForFunction(() => window.__quillmarkStartupComplete === true && window.qm.account.quillmarkAccount()?.id === 'u1');
  await page.evaluate(() => {
    window.qm.app.store.update('app', { customColors: { bg: '#ffffff', panel: '#1d4ed8', ac: '#facc15' } });
    window.qm.themes.setTheme('custom');
    window.qm.app.navigate('settings');
  });
  await page.click('#ai-open-documents');
  await page.waitForFunction(() => document.getElementById('journal-docs-content')?.textContent.includes('# Quillmark Trader Memory'));
  // A coach answer bubble drawn beside it, as the chat draws it.
  await page.evaluate(() => document.body.insertAdjacentHTML('beforeend', '<div id="probe-bubble" class="coach-msg coach-assistant">An answer</div>'));
  const pairs = await page.evaluate(() => ['#journal-docs-content', '#probe-bubble'].map((s) => {
    const style = getComputedStyle(document.querySelector(s));
    return [s, style.color, style.backgroundColor];
  }));
  for (const [selector, ink, ground] of pairs) assert.ok(contrast(ink, ground) >= 4.5, `${selector}: ${ink} on ${ground}`);
  await page.close();
});

test('a review of a trade never saved, answered while the host was down, goes into the draft the trader put off', async () => {
  const requestId = '5b1e7c20-9dc0-11d1-b245-5ffdce74fad2';
  const unsaved = { id: 'n1', date: '2025-01-15', day: 'Wednesday', pair: 'USDJPY', direction: 'Long', result: 'Win', lessons: 'Patient.' };
  await ai.host.call('write_json', { key: 'trade_draft', value: { profileId: 'p1', isNew: true, tradeId: 'n1', trade: unsaved, savedAt: Date.now() } });
  // The review was asked for in the editor of the new trade, and the host went before it answered.
  await ai.host.call('write_json', {
    key: 'quillmark_ai_pending_requests',
    value: {
      seeded: {
        requestId, createdAt: Date.now(), recoverable: true, accountId: 'u1', profileId: 'p1', profileName: 'Main', sessionId: 'an-earlier-run',
        destination: { kind: 'trade', target: { tradeId: 'n1', wasSaved: false, profileType: 'journal' } },
        payload: { effort: 'low', feature: 'trade_analysis', messages: [], recoverable: true },
      },
    },
  });
  await ai.fake.answer(`/api/me/ai/requests/${requestId}/status`, {
    status: 200, body: JSON.stringify({ status: 'completed', text: `**Entry** was patient.\n${MEMORY}`, credits: 1 }),
  });
  const page = await openAppPage(ai.browser, ai.host);
  await page.waitForFunction(() => window.__quillmarkStartupComplete === true && window.qm.account.quillmarkAccount()?.id === 'u1');
  // "Not now" on the start's question: the draft stays stored, no editor holds the trade.
  await page.waitForSelector('#modal .modal-draft-recovery');
  assert.match(await page.textContent('#modal'), /Unfinished trade found/);
  await page.click('#modal [data-action="closeModal"]');
  await page.waitForFunction(() => document.getElementById('ai-job-control')?.textContent.includes('Analysis ready'), null, { timeout: 20_000 });
  await page.click('#ai-job-view');
  await page.click('[data-action="openAiAnswerOriginal"]');
  await page.waitForFunction(() => document.getElementById('toast')?.textContent === 'Answer saved to its original trade.');
  const draft = await ai.host.call('read_json', { key: 'trade_draft' });
  assert.deepEqual([draft.profileId, draft.tradeId, draft.isNew], ['p1', 'n1', true]);
  assert.equal(draft.trade.aiAnalysis?.content, '**Entry** was patient.');
  assert.equal(draft.trade.aiAnalysis.requestId, requestId);
  assert.equal(draft.trade.visualMemory?.entryEvidence?.symbol, 'EURUSD');
  assert.equal(draft.trade.pair, 'USDJPY', 'the rest of the draft stays as the trader left it');
  assert.equal(await ai.host.call('read_json', { key: 'quillmark_ai_recovered_u1' }).then((list) => list.length), 0);

  // The draft, taken up again, shows the review.
  await page.click('[data-action="openNewTrade"]');
  await page.click('[data-action="journalDraftRestore"]');
  await page.waitForFunction(() => document.querySelector('#ai-single [data-analysis-current]')?.textContent.includes('was patient'));
  assert.deepEqual(page.pageErrors, []);
  await page.click('[data-action="cancelTradeEdit"]');
  await closeDroppingDraft(page, ai.host);
});
