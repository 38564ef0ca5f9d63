// The AI coach against the real host and the account fake: a question in the chat is answered in an
// assistant bubble and both messages reach the profile file, the request carries exactly the last five
// qualifying messages, model text never becomes markup; a trade review whose chart facts were cut off
// keeps its visible text and says the facts need a retry.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { aiAccountFixture, RESPOND } from './ai_account_fixture.mjs';
import { closeAppPage, closeDroppingDraft, openAppPage, pollUntil } from './harness.mjs';
import { readJson } from './profile_fixtures.mjs';

// An answer comes back through the AI fake, the job bar's poll and the trade's save: on a loaded
// machine that takes well past the page's default 30 s.
const ANSWER_WAIT_MS = 90_000;

// Screenshots of the chat and the editor's AI panel for a look by eye, when a folder is named.
const SHOTS = process.env.QUILLMARK_COACH_SHOTS;

const message = (role, content) => ({ role, content, time: '09:00 AM' });
const STORED = [
  message('user', 'q1'), message('assistant', 'a1'), message('user', 'q2'), message('assistant', 'Error: Could not complete the AI request.'),
  message('user', 'q3'), message('assistant', 'a3'), message('user', 'q4'),
];
const trade = (id, date, result, r) => ({
  id, date, day: 'Friday', pair: 'EURUSD', direction: 'Long', session: 'London', result, rMultiple: `${r}R`, percentGain: `${r / 2}%`,
  emotion: 'calm', mainConf: 'sweep of the Asian low', lessons: 'wait for the close', charts: {},
});

const PIXEL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
// t2 and t3 are one linked series; t2's executed chart goes with t3's review and with a comparison.
const ai = aiAccountFixture('ai-token-coach', {
  trades: [
    trade('t1', '2026-02-20', 'Win', 2),
    { ...trade('t2', '2026-02-27', 'Loss', -1), linkedIds: ['t3'], charts: { executed: { img: PIXEL, note: 'late fill', aiInclude: true } } },
    { ...trade('t3', '2026-03-06', 'Win', 1.5), linkedIds: ['t2'] },
  ],
  conversations: [{
    id: 'c_seeded', title: 'q1', messages: STORED, createdAt: '2026-03-01T10:00:00.000Z', contextSummary: { coveredCount: 12, text: 'Early talk about Mondays.' },
  }],
  activeConvoId: 'c_seeded',
}, {
  ready: async () => {
    if (SHOTS) await mkdir(SHOTS, { recursive: true });
  },
});

const profileFile = () => readJson(join(ai.data.app, 'data/profiles/p1.json'));
const memoryText = async () => (await ai.host.call('read_profile_markdown', { profileId: 'p1' }))?.content ?? '';
const sentPrompts = async () => (await ai.fake.requests()).filter((r) => r.path === RESPOND).map((r) => JSON.parse(r.body));
const promptText = (body) => JSON.stringify(body);

async function shots(page, name, focus = null) {
  if (!SHOTS) return;
  for (const [width, height] of [[1000, 800], [480, 600]]) {
    await page.setViewportSize({ width, height });
    if (focus) await page.locator(focus).scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(SHOTS, `${name}-${width}x${height}.png`) });
  }
  await page.setViewportSize({ width: 1000, height: 800 });
}

test('a question is answered in the chat and saved; model text stays text; a cut-off review keeps its text', async () => {
  const hostile = 'Risk stayed steady on March 6, 2026 — Trade #1 (EURUSD Long). <img src=x id=hostile onerror="window.__coachSentinel=1">';
  await ai.fake.script(RESPOND, [
    { status: 200, body: JSON.stringify({ status: 'completed', text: hostile, credits: 1, totalTokens: 1200 }) },
    { status: 200, body: JSON.stringify({ status: 'completed', text: 'KEY DIFFERENCES: the loss entered late.', credits: 2 }) },
    { status: 200, body: JSON.stringify({ status: 'completed', text: 'PERFORMANCE OVERVIEW: two wins of three.', credits: 5 }) },
    { status: 200, body: JSON.stringify({ status: 'completed', text: 'Entry was patient and well placed.\n<QUILLMARK_VISUAL_MEMORY>\n{"version": 1, "entryEv', credits: 1 }) },
    { status: 200, body: JSON.stringify({ status: 'completed', text: 'The linked loss entered after the move.', credits: 1 }) },
  ]);
  const page = await openAppPage(ai.browser, ai.host);
  await page.waitForFunction(() => window.__quillmarkStartupComplete === true && window.qm.account.quillmarkAccount()?.id === 'u1' && !window.qm.ai.aiRequestBusy());
  await page.evaluate(() => {
    window.__policyReports = [];
    document.addEventListener('securitypolicyviolation', (event) => window.__policyReports.push(event.violatedDirective));
  });
  await page.click('.tab[data-view="chat"]');
  await page.waitForSelector('#chat-input');
  assert.match(await page.textContent('.coach-summary'), /Older chat summary saved but no longer sent to AI Coach\./);
  await page.fill('#chat-input', 'How did my entries look this week?');
  await page.click('#coach-send');
  await page.waitForFunction(() => [...document.querySelectorAll('.coach-assistant .coach-text')].some((e) => e.textContent.includes('<img src=x id=hostile')));
  assert.equal(await page.locator('#hostile').count(), 0);
  assert.equal(await page.evaluate(() => window.__coachSentinel), undefined);
  assert.equal(await page.locator('.coach-card').count(), 1);

  const [asked] = await sentPrompts();
  assert.doesNotMatch(promptText(asked), /Early talk about Mondays/);
  assert.match(promptText(asked), /RECENT CONVERSATION:\\nAssistant: a1\\nUser: q2\\nUser: q3\\nAssistant: a3\\nUser: q4\\n\\nUser question: How did my entries look this week\?/);
  const stored = await pollUntil(async () => {
    const convo = (await profileFile()).conversations.find((c) => c.id === 'c_seeded');
    return convo.messages.length === 9 ? convo : null;
  }, 'the conversation with both new messages on disk');
  assert.deepEqual(stored.messages.slice(-2).map((m) => [m.role, m.content]), [['user', 'How did my entries look this week?'], ['assistant', hostile]]);
  await shots(page, 'coach-chat');
  assert.equal(await page.textContent('#token-usage-badge'), '1,200 all-time tokens');

  await page.click('.btn[data-action="explainIllustrationLimits"]');
  await page.waitForFunction(() => document.getElementById('modal')?.textContent.includes('Image generation — experimental'));
  await shots(page, 'coach-generate-image');
  await page.click('#modal .btn[data-action="closeModal"]');

  // Compare trades: two picked, their charts asked for; the first picked trade's executed chart goes along.
  await page.click('.btn[data-action="openComparePicker"]');
  await page.check('[data-change-action="toggleComparePick"][data-id="t2"]');
  await page.check('[data-change-action="toggleComparePick"][data-id="t3"]');
  await page.uncheck('[data-change-action="toggleComparePick"][data-id="t3"]');
  assert.equal(await page.locator('#compare-images').count(), 0, 'the charts box needs two picks');
  await page.check('[data-change-action="toggleComparePick"][data-id="t3"]');
  await shots(page, 'coach-compare-picker');
  await page.check('#compare-images');
  await page.click('#compare-run');
  await page.waitForFunction(() => [...document.querySelectorAll('.coach-assistant .coach-text')].some((e) => e.textContent.includes('the loss entered late')), null, { timeout: ANSWER_WAIT_MS });
  const compared = promptText((await sentPrompts())[1]);
  assert.match(compared, /Compare these trades: EURUSD vs EURUSD/);
  assert.match(compared, /This is the annotated chart for TRADE A \(EURUSD\)/);
  assert.doesNotMatch(compared, /TRADE B/, 't3 has no chart');

  // Analyze all: the journal's panel shows the review.
  await page.click('.tab[data-view="journal"]');
  await page.click('#tour-analyze-all-btn');
  await page.waitForFunction(() => document.querySelector('#ai-all .ai-all-text')?.textContent.includes('two wins of three'));
  assert.match(promptText((await sentPrompts())[2]), /Analyze the full saved journal/);
  await shots(page, 'coach-analyze-all', '#ai-all');
  await page.click('[data-action="dismissAnalyzeAll"]');
  await page.waitForFunction(() => document.querySelector('#ai-all')?.textContent === '');
  await page.click('.tab[data-view="chat"]');

  await page.click('.coach-card');
  await page.waitForSelector('#ai-analysis-panel');
  await page.click('#ai-analyze');
  await page.waitForFunction(() => document.getElementById('toast')?.textContent === 'Analysis saved; chart facts need a retry.', null, { timeout: ANSWER_WAIT_MS });
  assert.match(promptText((await sentPrompts())[3]), /LINKED TRADE 1 — February 27, 2026 — Trade #1 \(EURUSD Long\) — Chart where trade executed\. Trader notes for this chart: late fill/);
  const analysed = (await profileFile()).trades.find((t) => t.id === 't3');
  assert.equal(analysed.aiAnalysis.content, 'Entry was patient and well placed.');
  // The trader memory quotes the saved review: it is rewritten with the trade.
  await pollUntil(async () => (await memoryText()).includes('> Entry was patient and well placed.'), 'the review in the trader memory');
  assert.equal(analysed.visualMemory ?? null, null);
  await page.waitForFunction(() => document.querySelector('[data-analysis-current]')?.textContent === 'Entry was patient and well placed.');
  await shots(page, 'coach-editor-analysis', '#ai-analysis-panel');

  // A follow-up with the Charts switch on resends the review's charts: here the linked trade's.
  await page.check('#followup-charts');
  await page.waitForFunction(() => document.querySelector('.ai-followup-charts')?.textContent.includes('Charts on'));
  await page.fill('#followup-input', 'Was the linked entry late?');
  await page.click('[data-action="sendFollowUp"]');
  await page.waitForFunction(() => document.getElementById('toast')?.textContent === 'Follow-up saved to its original trade.' || document.querySelector('#followup-thread')?.textContent.includes('entered after the move'), null, { timeout: ANSWER_WAIT_MS });
  const followUp = promptText((await sentPrompts())[4]);
  assert.match(followUp, /1 chart images are attached to THIS follow-up/);
  assert.match(followUp, /Attached chart: LINKED TRADE 1 — February 27, 2026 — Trade #1 \(EURUSD Long\) — Chart where trade executed\. Trader notes: late fill/);
  assert.deepEqual(await page.evaluate(() => window.__policyReports), []);
  assert.deepEqual(page.pageErrors, []);
  // The trade review left an editor draft, which would be offered over the next page.
  await closeDroppingDraft(page, ai.host);
});

test('"Analyze in AI Coach" on a week and "Compare these weeks" hand the coach those weeks: the AI request carries their trades', async () => {
  await ai.fake.script(RESPOND, [
    { status: 200, body: JSON.stringify({ status: 'completed', text: 'The week went well.', credits: 1 }) },
    { status: 200, body: JSON.stringify({ status: 'completed', text: 'The second week was better.', credits: 1 }) },
  ]);
  const page = await openAppPage(ai.browser, ai.host);
  await page.waitForFunction(() => window.__quillmarkStartupComplete === true && window.qm.account.quillmarkAccount()?.id === 'u1' && !window.qm.ai.aiRequestBusy());
  const before = (await sentPrompts()).length;
  await page.click('.tab[data-view="weekly"]');
  await page.selectOption('select.weekly-select', '2026-02-23');
  await page.click('[data-action="analyzeWeekInChat"][data-week-key="2026-02-23"]');
  const contentOf = (body) => body.messages.map((m) => m.content).join('\n');
  const week = contentOf(await pollUntil(async () => (await sentPrompts())[before] ?? null, 'the week question to reach the AI service'));
  // The week in view, listed trade by trade: that week's one trade, and no other.
  const weekBlock = week.slice(week.indexOf('CURRENTLY VIEWING WEEK:'), week.indexOf('WEEKLY REFLECTION:'));
  assert.match(weekBlock, /^CURRENTLY VIEWING WEEK: Feb 23, 2026 — Mar 1, 2026\nFebruary 27, 2026 — Trade #1 \(EURUSD Long\) \| Loss/);
  assert.ok(!/February 20|March 6/.test(weekBlock), weekBlock);
  await page.waitForFunction(() => [...document.querySelectorAll('.coach-assistant .coach-text')].some((e) => e.textContent.includes('The week went well.')), null, { timeout: ANSWER_WAIT_MS });

  await page.click('.tab[data-view="weekly"]');
  await page.click('[data-action="openCompareWeeksModal"]');
  for (const key of ['2026-02-16', '2026-02-23']) await page.check(`#modal input[data-kind="weeks"][data-key="${key}"]`);
  await page.click('#modal [data-action="confirmCompare"]');
  await page.click('[data-action="analyzeWeeksCompareInChat"]');
  const compared = contentOf(await pollUntil(async () => (await sentPrompts())[before + 1] ?? null, 'the comparison to reach the AI service'));
  assert.match(compared, /CURRENTLY COMPARING 2 WEEKS[^]*WEEK 1: Feb 16, 2026[^\n]*\nFebruary 20, 2026 — Trade #1[^]*WEEK 2: Feb 23, 2026[^\n]*\nFebruary 27, 2026 — Trade #1/);
  await page.close();
});

test('recovered answers filed into their trade and their chat say so, and the trader memory quotes the review', async () => {
  const TRADE_REQUEST = '0b1c6a52-4f7e-4b43-9d1e-3a7f0c9e1a01';
  const CHAT_REQUEST = '0b1c6a52-4f7e-4b43-9d1e-3a7f0c9e1a02';
  const record = (requestId, feature, destination) => ({
    requestId, createdAt: Date.now() - 60_000, recoverable: true, accountId: 'u1', profileId: 'p1', profileName: 'Main',
    sessionId: 'an-earlier-run', destination, payload: { effort: 'low', feature, messages: [], recoverable: true },
  });
  // Only this test's two answers: an earlier test's follow-up may have been journaled and recovered
  // when its page closed, and an editor draft would be offered over the page.
  await ai.host.call('delete_json', { key: 'quillmark_ai_recovered_u1' });
  await ai.host.call('delete_json', { key: 'trade_draft' });
  await ai.host.call('write_json', {
    key: 'quillmark_ai_pending_requests',
    value: {
      trade: record(TRADE_REQUEST, 'trade_analysis', { kind: 'trade', target: { tradeId: 't1', wasSaved: true, profileType: 'journal' } }),
      chat: record(CHAT_REQUEST, 'ai_request', { kind: 'coach', target: { convoId: 'c_seeded', requestId: CHAT_REQUEST, userMessage: 'q5', tradeReferences: [] } }),
    },
  });
  for (const [requestId, text] of [[TRADE_REQUEST, 'Recovered: the stop sat under the sweep.'], [CHAT_REQUEST, 'Recovered: Mondays run long.']]) {
    await ai.fake.answer(`/api/me/ai/requests/${requestId}/status`, { status: 200, body: JSON.stringify({ status: 'completed', text, credits: 1 }) });
  }
  await ai.restartHost();
  const page = await openAppPage(ai.browser, ai.host);
  await page.waitForFunction(() => document.getElementById('ai-job-control')?.textContent.includes('Analysis ready · 2 answers'), null, { timeout: 90_000 });
  for (const [requestId, toast] of [[TRADE_REQUEST, 'Answer saved to its original trade.'], [CHAT_REQUEST, 'Answer saved to its original chat.']]) {
    await page.click('#ai-job-view');
    const entry = page.locator(`#ai-recovered-list details[data-request-id="${requestId}"]`);
    if ((await entry.getAttribute('open')) === null) await entry.locator('summary').click();
    await entry.locator('[data-action="openAiAnswerOriginal"]').click();
    await page.waitForFunction((text) => document.getElementById('toast')?.textContent === text, toast);
  }
  const saved = await profileFile();
  assert.equal(saved.trades.find((t) => t.id === 't1').aiAnalysis.content, 'Recovered: the stop sat under the sweep.');
  assert.ok(saved.conversations.find((c) => c.id === 'c_seeded').messages.some((m) => m.content === 'Recovered: Mondays run long.'));
  await pollUntil(async () => (await memoryText()).includes('> Recovered: the stop sat under the sweep.'), 'the recovered review in the trader memory');
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('an answer saved into its chat before its page closed is never offered again, though its pending record outlived the page', async () => {
  const text = 'Saved before the page closed: size down on Mondays.';
  await ai.host.call('delete_json', { key: 'quillmark_ai_recovered_u1' });
  await ai.fake.script(RESPOND, [{ status: 200, body: JSON.stringify({ status: 'completed', text, credits: 1 }) }]);
  const page = await openAppPage(ai.browser, ai.host);
  await page.waitForFunction(() => window.__quillmarkStartupComplete === true && window.qm.account.quillmarkAccount()?.id === 'u1' && !window.qm.ai.aiRequestBusy());
  // The page closes just as the answer, saved in its chat, is being let go of: the removal of its
  // pending record never reaches the host.
  let acknowledging = false;
  await page.route('**/_qm/request', (route) => {
    const body = route.request().postData() ?? '';
    if (body.includes('"quillmark_ai_pending_requests"') && body.includes('"remove":true')) acknowledging = true;
    else route.continue();
  });
  await page.click('.tab[data-view="chat"]');
  await page.fill('#chat-input', 'When should I size down?');
  await page.click('#coach-send');
  const replies = async () => (await profileFile()).conversations.flatMap((c) => c.messages).filter((m) => m.role === 'assistant' && m.content === text);
  await pollUntil(async () => (await replies()).length === 1 && acknowledging, 'the reply on disk and its acknowledgement under way', { timeoutMs: ANSWER_WAIT_MS });
  const pending = async () => Object.values(await ai.host.call('read_json', { key: 'quillmark_ai_pending_requests' }) ?? {})
    .filter((r) => r?.result?.text === text);
  const [outlived] = await pending();
  assert.ok(outlived, 'the pending record holding the delivered answer outlived the page');
  await closeAppPage(page, ai.host);

  const next = await openAppPage(ai.browser, ai.host);
  await next.waitForFunction(() => window.__quillmarkStartupComplete === true && window.qm.account.quillmarkAccount()?.id === 'u1');
  await pollUntil(async () => (await pending()).length === 0, 'the recovery pass to settle the record', { timeoutMs: 30_000 });
  const offered = await ai.host.call('read_json', { key: 'quillmark_ai_recovered_u1' });
  assert.deepEqual((offered ?? []).filter((a) => a.requestId === outlived.requestId), []);
  assert.equal(await next.locator('#ai-job-control').count(), 0);
  assert.equal((await replies()).length, 1);
  assert.deepEqual(next.pageErrors, []);
  await next.close();
});
