// AI requests against the real host, the account fake and a Secret Service of the test's own:
// the preflight refuses before anything is asked, "reset, reset, completed" is one request sent
// three times under one id while its journal record waits for the acknowledgement, a stop from
// the job bar, a journaled request recovered and filed after the host restarts, one with its
// screenshots kept beside it included, and a session the service rejects signing the page out,
// its running request kept for the next sign-in.
import assert from 'node:assert/strict';
import { mkdir, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { aiAccountFixture, RESPOND } from './ai_account_fixture.mjs';
import { openAppPage, pollUntil } from './harness.mjs';
import { APP_ID, exists } from './profile_fixtures.mjs';
import { stripLeavesRoom } from './bottom_room.mjs';

const JOURNAL_KEY = 'quillmark_ai_pending_requests';
// Screenshots of the job bar for a look by eye, when a folder is named.
const SHOTS = process.env.QUILLMARK_AI_SHOTS;

const ai = aiAccountFixture('ai-token-9c2e', { trades: [] }, {
  ready: async () => {
    if (SHOTS) await mkdir(SHOTS, { recursive: true });
  },
});

async function signedInPage() {
  const page = await openAppPage(ai.browser, ai.host);
  await page.waitForFunction(() => window.__quillmarkStartupComplete === true && window.qm.account.quillmarkAccount()?.id === 'u1');
  return page;
}

// A page whose first recovery pass is over, so its one AI request is free.
async function idlePage() {
  const page = await signedInPage();
  await page.waitForFunction(() => !window.qm.ai.aiRequestBusy());
  return page;
}

// What holds the focus: a summary by its answer's id, else an element by id, else its text.
const focusedName = (page) => page.evaluate(() => {
  const e = document.activeElement;
  if (e?.tagName === 'SUMMARY') return `summary ${e.closest('details').dataset.requestId}`;
  return e?.id ? `#${e.id}` : (e?.textContent ?? '').trim() || e?.tagName;
});

// Moves the focus backwards with Shift+Tab until `selector` (an id) holds it.
async function shiftTabTo(page, selector, what) {
  for (let n = 0; (await focusedName(page)) !== selector; n += 1) {
    assert.ok(n < 60, `Shift+Tab reaches ${what}`);
    await page.keyboard.press('Shift+Tab');
  }
}

// The AI requests a page made, leaving out the credit balance that each applied account status
// asks for in the background.
const aiRequests = async () => (await ai.fake.requests()).filter((r) => r.path.startsWith('/api/me/ai') && r.path !== '/api/me/ai-credits');
// Each picture at both window sizes, ending at the size the page had.
const shot = async (page, name) => {
  if (!SHOTS) return;
  const was = page.viewportSize();
  for (const [width, height] of [[1000, 800], [480, 600]]) {
    await page.setViewportSize({ width, height });
    await page.screenshot({ path: join(SHOTS, `${name}-${width}.png`) });
  }
  await page.setViewportSize(was);
};

test('the preflight refuses 21 images and a cost above the limit before anything is asked', async () => {
  const page = await idlePage();
  const refusals = await page.evaluate(async () => {
    const image = { type: 'image', source: { media_type: 'image/png', data: 'iVBORw0KGgo=' } };
    const ask = (images, text = 'Review my week.') => [{ role: 'user', content: [{ type: 'text', text }, ...Array(images).fill(image)] }];
    const ohlc = ['1m', '2m', '3m', '5m', '10m', '15m', '20m', '30m', '1h', '2h', '4h', '1D', '1W', '1M']
      .map((timeframe) => ({ timeframe, candles: [[1, 2, 3, 4]] }));
    const evidence = `SIMULATED EXECUTION AND STRUCTURED OHLC EVIDENCE:\n${JSON.stringify(ohlc)}\nEVIDENCE RULES: as given`;
    const failed = (promise) => promise.then(() => 'sent', (error) => error.message);
    const tooMany = await failed(window.qm.ai.callAI(ask(21)));
    await window.qm.ai.onModelChange('max');
    const tooCostly = await failed(window.qm.ai.callAI(ask(20, evidence)));
    await window.qm.ai.onModelChange('low');
    return [tooMany, tooCostly];
  });
  assert.deepEqual(refusals, [
    'Select up to 20 screenshots for one AI request. No credits were used.',
    'This request contains too many chart evidence units for the selected reasoning level. Select fewer charts. No credits were used.',
  ]);
  assert.deepEqual(await aiRequests(), []);
  await page.close();
});

test('"reset, reset, completed": three requests with one id 2 s apart; the journal keeps the answer until it is acknowledged', async () => {
  const answer = { status: 'completed', text: 'Hold winners longer.', credits: 1 };
  await ai.fake.script(RESPOND, [
    { status: 200, body: '{}', reset: true }, { status: 200, body: '{}', reset: true },
    { status: 200, body: JSON.stringify(answer), delayMs: 1_500 },
  ]);
  const page = await idlePage();
  const result = page.evaluate(() => window.qm.ai.callAI([{ role: 'user', content: 'How did my week go?' }]));
  await page.waitForFunction(() => /^Quillmark AI · AI Coach · \d+s/.test(document.getElementById('ai-job-control')?.textContent ?? ''));
  await shot(page, 'job-running');
  const done = await result;
  assert.equal(done.text, 'Hold winners longer.');

  const sent = (await ai.fake.requests()).filter((r) => r.path === RESPOND);
  assert.equal(sent.length, 3);
  const ids = sent.map((r) => JSON.parse(r.body).requestId);
  assert.deepEqual(ids, [done.requestId, done.requestId, done.requestId]);
  for (let i = 1; i < sent.length; i += 1) assert.ok(sent[i].receivedMs - sent[i - 1].receivedMs >= 2_000);
  const journal = await ai.host.call('read_json', { key: JOURNAL_KEY });
  assert.deepEqual(Object.values(journal).map((r) => [r.requestId, r.result?.text]), [[done.requestId, 'Hold winners longer.']]);

  await page.evaluate((r) => window.qm.ai.acknowledgeAiAnswer(r), done);
  assert.deepEqual(await ai.host.call('read_json', { key: JOURNAL_KEY }), {});
  await page.waitForSelector('#ai-job-control', { state: 'detached' });
  await page.close();
});

test('stop from the job bar, which keeps the focus through its clock, asks first and says what the service answered', async () => {
  await ai.fake.script(RESPOND, [{ status: 200, body: JSON.stringify({ status: 'cancelled', credits: 0 }), delayMs: 120_000 }]);
  const page = await idlePage();
  const outcome = page.evaluate(() => window.qm.ai.callAI([{ role: 'user', content: 'Deep look, please.' }], { coachDeep: true })
    .then(() => 'answered', (error) => error.message));
  // Keyboard only: the clock redraws the bar's text every second, and the focused button keeps
  // the focus through two of its ticks.
  await page.waitForSelector('#ai-job-stop');
  await shiftTabTo(page, '#ai-job-stop', '"Stop analysis"');
  const barText = () => page.textContent('#ai-job-control .ai-job-text');
  for (let ticks = 0, seen = await barText(); ticks < 2; ticks += 1) {
    await page.waitForFunction((was) => document.querySelector('#ai-job-control .ai-job-text')?.textContent !== was, seen);
    seen = await barText();
  }
  assert.equal(await focusedName(page), '#ai-job-stop');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#ai-stop-confirm');
  await shot(page, 'job-stop-confirm');
  const requestId = JSON.parse((await ai.fake.requests()).filter((r) => r.path === RESPOND).at(-1).body).requestId;
  await ai.fake.answer(`/api/me/ai/requests/${requestId}/stop`, { status: 200, body: JSON.stringify({ status: 'cancelled', credits: 0 }) });
  await page.click('#ai-stop-confirm');
  await page.waitForFunction(() => document.getElementById('toast')?.textContent === 'Analysis stopped before generation. No Quillmark Credits were used.');
  await ai.fake.release();
  assert.equal(await outcome, 'Analysis stopped before generation. No Quillmark Credits were used.');
  assert.deepEqual(await ai.host.call('read_json', { key: JOURNAL_KEY }), {});
  await page.close();
});

test('a journaled request is recovered after a restart, shown as text only, and filed', async () => {
  const requestId = '7d444840-9dc0-11d1-b245-5ffdce74fad2';
  await ai.host.call('write_json', {
    key: JOURNAL_KEY,
    value: {
      seeded: {
        requestId, createdAt: Date.now(), recoverable: true, accountId: 'u1', profileId: 'p1', profileName: 'Main',
        sessionId: 'an-earlier-run', destination: { kind: 'summary', fingerprint: 'f1', tradeCount: 3 },
        payload: { effort: 'low', feature: 'trader_summary', messages: [], recoverable: true },
      },
    },
  });
  await ai.fake.answer(`/api/me/ai/requests/${requestId}/status`, {
    status: 200, body: JSON.stringify({ status: 'completed', text: '**Patience** pays. <img src=x id=hostile onerror=alert(1)>', credits: 5 }),
  });
  await ai.restartHost();
  const page = await signedInPage();
  await page.waitForFunction(() => document.getElementById('ai-job-control')?.textContent.includes('Analysis ready'), null, { timeout: 20_000 });
  await shot(page, 'job-analysis-ready');
  assert.deepEqual(await ai.host.call('read_json', { key: JOURNAL_KEY }), {});

  await page.click('#ai-job-view');
  await page.waitForSelector('#ai-recovered-list');
  assert.equal(await page.locator('#hostile').count(), 0);
  assert.match(await page.locator('.ai-answer-text').textContent(), /Patience pays\. <img src=x id=hostile onerror=alert\(1\)>/);
  await shot(page, 'analysis-ready-list');
  await page.click('[data-action="openAiAnswerOriginal"]');
  await page.waitForFunction(() => document.getElementById('toast')?.textContent === 'Trader Summary saved.');
  const summary = await ai.host.call('read_json', { key: 'trader-summary:p1' });
  assert.equal(summary.requestId, requestId);
  assert.match(summary.text, /^\*\*Patience\*\* pays\./);
  await page.waitForSelector('#ai-job-control', { state: 'detached' });
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('a request with screenshots keeps them as files through a restart; recovered and filed, it lets them go', async () => {
  await ai.fake.script(RESPOND, [{ status: 200, body: JSON.stringify({ status: 'running' }) }]);
  const page = await idlePage();
  const shots = ['iVBORw0KGgoAAAANSUhEUg==', '/9j/4AAQSkZJRgABAQ=='];
  page.evaluate((data) => window.qm.ai.callAI([{ role: 'user', content: [
    { type: 'text', text: 'Summarise me.' },
    { type: 'image', source: { media_type: 'image/png', data: data[0] } },
    { type: 'image', source: { media_type: 'image/jpeg', data: data[1] } },
  ] }], { traderSummary: true, destination: { kind: 'summary', fingerprint: 'f2', tradeCount: 2 } }), shots).catch(() => {});
  const sent = await pollUntil(async () => (await ai.fake.requests()).find((r) => r.path === RESPOND && r.body.includes('Summarise me.')), 'the respond request');
  const body = JSON.parse(sent.body);
  // The service receives the screenshots' data as the page gave them.
  assert.deepEqual(body.messages[0].content.slice(1).map((part) => part.source.data), shots);
  const folder = join(ai.data.xdg, APP_ID, 'ai_pending_images', body.requestId);
  assert.equal((await readdir(folder)).length, 2);
  await page.close();

  await ai.fake.answer(`/api/me/ai/requests/${body.requestId}/status`, {
    status: 200, body: JSON.stringify({ status: 'completed', text: 'Steady hands.', credits: 5 }),
  });
  await ai.restartHost();
  const later = await signedInPage();
  await later.waitForFunction(() => document.getElementById('ai-job-control')?.textContent.includes('Analysis ready'), null, { timeout: 20_000 });
  assert.deepEqual(await ai.host.call('read_json', { key: JOURNAL_KEY }), {});
  assert.equal(await exists(folder), false);
  await later.click('#ai-job-view');
  await later.click('[data-action="openAiAnswerOriginal"]');
  await later.waitForFunction(() => document.getElementById('toast')?.textContent === 'Trader Summary saved.');
  assert.equal((await ai.host.call('read_json', { key: 'trader-summary:p1' })).requestId, body.requestId);
  await later.close();
});

// Whether `selector`'s element lies clear of the strip of notices: no overlap, and a click at its
// middle reaches it.
const clearOfBar = (page, selector) => page.evaluate((s) => {
  const element = document.querySelector(s);
  const bar = document.getElementById('ai-dock')?.getBoundingClientRect();
  const box = element?.getBoundingClientRect();
  if (!box || !bar || !box.width) return `${s} or the strip is missing`;
  const overlaps = box.left < bar.right && bar.left < box.right && box.top < bar.bottom && bar.top < box.bottom;
  const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  return !overlaps && element.contains(hit) ? 'clear' : `${s} at ${Math.round(box.top)}–${Math.round(box.bottom)} under the strip at ${Math.round(bar.top)}`;
}, selector);

test('the job bar lies in a strip the page leaves free on every screen, and never over Save trade or Send, at 1000 × 800 and 480 × 600', async () => {
  const key = 'quillmark_ai_recovered_u1';
  await ai.host.call('write_json', {
    key,
    value: [{
      requestId: 'r-room', accountId: 'u1', text: 'Kept for later.', result: { status: 'completed' }, destination: null,
      feature: 'ai_request', profileId: 'p1', profileName: 'Main', requestStartedAt: Date.now(), savedAt: Date.now(), afterRestart: true,
    }],
  });
  const page = await signedInPage();
  await page.waitForSelector('#ai-dock #ai-job-control #ai-job-dismiss');
  const action = (name) => page.evaluate((n) => window.qm.app.runAction(n, document.createElement('button')), name);
  for (const [width, height] of [[1000, 800], [480, 600]]) {
    await page.setViewportSize({ width, height });
    for (const view of ['journal', 'analytics', 'weekly', 'chat', 'settings']) {
      await page.evaluate((v) => window.qm.app.navigate(v), view);
      await pollUntil(async () => (await stripLeavesRoom(page)) === 'clear', `the strip clear of ${view} at ${width} × ${height}`, { timeoutMs: 5_000 })
        .catch(async () => assert.fail(`${view} at ${width} × ${height}: ${await stripLeavesRoom(page)}`));
    }
    await page.evaluate(() => window.qm.app.navigate('journal'));
    await action('openNewTrade');
    await page.waitForSelector('[data-action="saveTrade"]');
    // The save bar sticks to the bottom while the editor is scrolled, and ends the page once it is not.
    for (const at of ['top', 'end']) {
      await page.evaluate((where) => window.scrollTo(0, where === 'top' ? 0 : document.documentElement.scrollHeight), at);
      await pollUntil(async () => (await clearOfBar(page, '[data-action="saveTrade"]')) === 'clear', `Save trade clear at ${width} × ${height}, ${at}`, { timeoutMs: 5_000 })
        .catch(async () => assert.fail(await clearOfBar(page, '[data-action="saveTrade"]')));
    }
    await action('cancelTradeEdit');
    await page.evaluate(() => window.qm.app.navigate('chat'));
    await page.waitForSelector('#coach-send');
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    await pollUntil(async () => (await clearOfBar(page, '#coach-send')) === 'clear', `Send clear at ${width} × ${height}`, { timeoutMs: 5_000 })
      .catch(async () => assert.fail(await clearOfBar(page, '#coach-send')));
  }
  await shot(page, 'job-bar-room');
  await page.click('#ai-job-dismiss');
  await page.waitForSelector('#ai-dock', { state: 'detached' });
  assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--bottom-bar-room')), '');
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('keyboard only: the "Analysis ready" list is walked with Tab, opened with Enter and left with Escape', async () => {
  const answer = (requestId, text) => ({
    requestId, accountId: 'u1', text, result: { status: 'completed' }, destination: null,
    feature: 'ai_request', profileId: 'p1', profileName: 'Main', requestStartedAt: Date.now(), savedAt: Date.now(), afterRestart: true,
  });
  await ai.host.call('write_json', { key: 'quillmark_ai_recovered_u1', value: [answer('k1', 'First kept answer.'), answer('k2', 'Second kept answer.')] });
  const page = await signedInPage();
  await page.waitForSelector('#ai-job-view');
  const focused = () => focusedName(page);
  await shiftTabTo(page, '#ai-job-view', '"View answers"');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#ai-recovered-list');
  const walked = [];
  await page.keyboard.press('Tab');
  walked.push(await focused());
  await page.keyboard.press('Enter');
  for (let i = 0; i < 5; i += 1) {
    await page.keyboard.press('Tab');
    walked.push(await focused());
  }
  assert.deepEqual(walked, ['summary k1', 'Copy answer', 'Dismiss', 'summary k2', 'Dismiss all', 'Close']);
  await page.keyboard.press('Escape');
  await page.waitForSelector('#ai-recovered-list', { state: 'detached' });
  assert.equal(await focused(), '#ai-job-view');
  await ai.host.call('delete_json', { key: 'quillmark_ai_recovered_u1' });
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

const EXPIRED = 'Your desktop session expired or was revoked. Sign in again. Your local journals remain on this computer.';
const KEPT = 'Your desktop session expired or was revoked, so this request could not be checked. It is kept: sign in again and its answer is checked again. Your local journals remain on this computer.';
const signedOut = (page) => page.waitForFunction((text) => window.qm.account.quillmarkAccount() === null
  && document.getElementById('lg-error')?.textContent === text && !window.qm.ai.aiRequestBusy(), EXPIRED);

test('a 401 during a request is told as the expired session, never as its code, and signs the page out', async () => {
  await ai.fake.script(RESPOND, [{ status: 401, body: JSON.stringify({ error: 'unauthenticated' }) }]);
  const page = await idlePage();
  const told = await page.evaluate(() => window.qm.ai.callAI([{ role: 'user', content: 'Was Tuesday a good day?' }])
    .then(() => 'answered', (error) => ({ raw: error.message, text: window.qm.ai.aiErrorMessage(error) })));
  assert.equal(told.text, EXPIRED, JSON.stringify(told));
  await signedOut(page);
  assert.equal(await page.isVisible('#lg-submit'), true, 'the panel offers sign-in');
  // The service never took the request: nothing is kept for later.
  assert.deepEqual(await ai.host.call('read_json', { key: JOURNAL_KEY }), {});
  await page.close();
});

test('a session rejected while a job is followed signs the page out, asks no more, and the answer comes after signing in again', async () => {
  await ai.fake.script(RESPOND, [{ status: 200, body: JSON.stringify({ status: 'running' }), delayMs: 60_000 }]);
  const page = await idlePage();
  await page.evaluate(() => window.qm.app.navigate('chat'));
  await page.fill('#chat-input', 'Was Friday overtraded?');
  await page.click('#coach-send');
  const sent = await pollUntil(async () => (await ai.fake.requests()).find((r) => r.path === RESPOND && r.body.includes('Was Friday overtraded?')), 'the respond request');
  const { requestId } = JSON.parse(sent.body);
  const statusPath = `/api/me/ai/requests/${requestId}/status`;
  await ai.fake.script(statusPath, [{ status: 401, body: JSON.stringify({ error: 'unauthenticated' }) }]);
  await ai.fake.release();
  await signedOut(page);
  const asked = async () => (await ai.fake.requests()).filter((r) => r.path === statusPath);
  assert.equal((await asked()).length, 1);
  // The request is kept for the next sign-in, and the chat says so.
  assert.deepEqual(Object.values(await ai.host.call('read_json', { key: JOURNAL_KEY })).map((r) => r.requestId), [requestId]);
  await page.click('#lg-skip');
  await page.waitForFunction((text) => document.querySelector('#coach-messages .coach-error')?.textContent.includes(text), KEPT);
  await shot(page, 'session-rejected-chat');
  // Signed out, the window asks nothing with the rejected session; a request is told to sign in.
  const refused = await page.evaluate(() => window.qm.ai.callAI([{ role: 'user', content: 'Anything else?' }]).then(() => 'answered', (e) => e.message));
  assert.equal(refused, 'Sign in to Quillmark to check your credits before using AI.');

  // Signed in again: the kept request is asked about with the new session and its answer offered.
  await ai.fake.script('/api/device/authorize/start', [{ status: 200, body: JSON.stringify({
    deviceCode: 'dev-again', userCode: 'ABCD-EFGH', verificationUri: `${ai.fake.origin}/device`, expiresIn: 600, interval: 1,
  }) }]);
  await ai.fake.script('/api/device/authorize/poll', [{ status: 200, body: JSON.stringify({ status: 'authorized', accessToken: 'ai-token-renewed' }) }]);
  await ai.fake.answer(statusPath, { status: 200, body: JSON.stringify({ status: 'completed', text: 'Yes: six trades after the loss.', credits: 1 }) });
  await page.evaluate(() => window.qm.account.showQuillmarkSignIn());
  await page.click('#lg-submit');
  await page.waitForSelector('#account-gate', { state: 'detached' });
  await page.waitForFunction(() => document.getElementById('ai-job-control')?.textContent.includes('Analysis ready'), null, { timeout: 20_000 });
  const tokens = (await asked()).map((r) => r.headers.Authorization);
  assert.deepEqual(tokens, ['Bearer ai-token-9c2e', 'Bearer ai-token-renewed']);
  await page.click('#ai-job-view');
  await page.click('[data-action="openAiAnswerOriginal"]');
  await page.waitForFunction(() => document.getElementById('coach-messages')?.textContent.includes('six trades after the loss'));
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});
