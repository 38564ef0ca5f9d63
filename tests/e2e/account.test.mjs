// The account against the real host, the account fake and a real Secret Service (gnome-keyring
// on a private session bus): device sign-in polls on through a passing failure and saves the
// session in the credential store, a rejected session reaches every window, the account is
// "being checked" until a slow lookup answers, sign-in without a credential store says why it is
// unavailable, logout with the service gone signs out locally, and the `charts` window may not
// use the account.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startAccountFake } from '../fakes/account-fake-process.mjs';
import { startKeyring } from './keyring.mjs';
import { launchBrowser, openAppPage, pollUntil, startHost } from './harness.mjs';

const TOKEN = 'desktop-token-5d1c0e';
const USER = JSON.stringify({ id: 'u1', email: 'trader@example.com', acquisitionSurvey: { required: false } });

let keyring;
let bus;
let fake;
let host;
let browser;
let lookup;

before(async () => {
  keyring = await startKeyring();
  ({ bus, lookup } = keyring);
  fake = await startAccountFake();
  host = await startHost({ env: { ...fake.env, DBUS_SESSION_BUS_ADDRESS: bus } });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  fake?.stop();
  keyring?.stop();
});

const gateText = (page) => page.locator('#lg-error').textContent();

test('device sign-in polls on through a gateway\'s error page, saves the session in the credential store and never shows the token', async () => {
  const page = await openAppPage(browser, host);
  // No session saved: the journal is there and the panel offers sign-in.
  await page.waitForSelector('#account-gate');
  await fake.script('/api/device/authorize/start', [{ status: 200, body: JSON.stringify({
    deviceCode: 'dev-1', userCode: 'ABCD-EFGH', verificationUri: `${fake.origin}/device`, expiresIn: 600, interval: 1,
  }) }]);
  await fake.script('/api/device/authorize/poll', [
    { status: 502, body: '<html><body>Bad gateway</body></html>' }, { status: 202, body: '{}' },
    { status: 200, body: JSON.stringify({ status: 'authorized', accessToken: TOKEN }) }]);
  await fake.answer('/api/desktop/me', { status: 200, body: USER });
  await page.evaluate(() => {
    window.__gateErrors = [];
    const line = document.getElementById('lg-error');
    new MutationObserver(() => window.__gateErrors.push(line.textContent)).observe(line, { childList: true, characterData: true, subtree: true });
  });
  await page.click('#lg-submit');
  await page.waitForFunction(() => document.getElementById('account-gate-code')?.textContent === 'ABCD-EFGH');
  await page.waitForSelector('#account-gate', { state: 'detached' });
  assert.equal((await lookup()).trim(), TOKEN);
  // The error page was told in words while the code stayed shown, and the next poll cleared it.
  const told = await page.evaluate(() => window.__gateErrors.filter(Boolean));
  assert.deepEqual(told, ['Quillmark accounts are having trouble: their reply could not be read. Your approval is still awaited; checking again shortly…']);

  const answered = await page.evaluate(() => window.quillmarkBridge.invoke('poll_desktop_authorization', { deviceCode: 'dev-1' })
    .then((value) => JSON.stringify(value), (error) => error.message));
  assert.equal(answered, 'quillmark_authorization_superseded');
  const me = (await fake.requests()).filter((r) => r.path === '/api/desktop/me');
  assert.ok(me.length >= 1);
  assert.equal(me[0].headers.Authorization, `Bearer ${TOKEN}`);
  assert.ok(!host.stderr().includes(TOKEN));
  await page.close();
});

test('a session rejected while a poll is on the network leaves the next poll going to the service', async () => {
  const page = await openAppPage(browser, host);
  await page.waitForFunction(() => window.qm.account.quillmarkAccount()?.email === 'trader@example.com');
  await fake.script('/api/device/authorize/start', [{ status: 200, body: JSON.stringify({
    deviceCode: 'dev-r', userCode: 'ABCD-EFGH', verificationUri: `${fake.origin}/device`, expiresIn: 600, interval: 3,
  }) }]);
  await fake.script('/api/device/authorize/poll', [{ status: 202, body: '{}', delayMs: 1_000 }, { status: 202, body: '{}' }]);
  await fake.script('/api/desktop/me', [{ status: 401, body: '{"error":"unauthenticated"}' }]);
  const polls = async () => (await fake.requests()).filter((r) => r.path === '/api/device/authorize/poll').length;
  const before = await polls();
  const invoke = (cmd, args) => page.evaluate(([c, a]) => window.quillmarkBridge.invoke(c, a)
    .then((value) => JSON.stringify(value), (error) => error.message), [cmd, args]);
  await invoke('start_desktop_authorization', { attemptId: 'rejected-during-poll' });
  const held = invoke('poll_desktop_authorization', { deviceCode: 'dev-r' });
  await pollUntil(async () => (await polls()) > before, 'the first poll to reach the service');
  assert.equal(await invoke('desktop_account_status', {}), 'quillmark_session_rejected');
  assert.equal(await held, 'quillmark_authorization_superseded');
  assert.equal(await invoke('poll_desktop_authorization', { deviceCode: 'dev-r' }), '{"status":"pending"}');
  assert.equal(await polls(), before + 2, 'the next poll went to the service');
  await invoke('cancel_desktop_authorization', { attemptId: 'rejected-during-poll' });
  await page.close();
});

test('a rejected session reaches every window; the charts window may not ask', async () => {
  const pages = [await openAppPage(browser, host), await openAppPage(browser, host)];
  // Both windows have booted and looked their account up, so the one rejection is the only
  // answer that can reach them and each is listening for the host's event.
  for (const page of pages) {
    await page.waitForFunction(() => window.__quillmarkStartupComplete === true
      && window.qm.account.quillmarkAccount()?.email === 'trader@example.com');
  }
  await assert.rejects(host.call('desktop_account_status', {}, 'charts'), /only for the app's own windows/);
  await fake.script('/api/desktop/me', [{ status: 401, body: '{"error":"unauthenticated"}' }]);
  await pages[0].evaluate(() => window.quillmarkBridge.invoke('desktop_account_status').catch(() => null));
  for (const page of pages) {
    await page.waitForSelector('#account-gate');
    assert.match(await gateText(page), /^Your desktop session expired or was revoked/);
  }
  assert.equal((await lookup()).trim(), TOKEN); // the entry stays until a sign-out or sign-in
  for (const page of pages) await page.close();
});

test('a slow account service does not hold up the journal', async () => {
  await fake.answer('/api/desktop/me', { status: 200, body: USER, delayMs: 40_000 });
  const asked = (await fake.requests()).filter((r) => r.path === '/api/desktop/me').length;
  const page = await openAppPage(browser, host);
  await page.waitForFunction(() => window.__quillmarkStartupComplete === true && window.__quillmarkMainStarted === true);
  // The lookup goes out beside the boot and is still held while the journal is already there.
  await pollUntil(async () => (await fake.requests()).filter((r) => r.path === '/api/desktop/me').length > asked,
    'the status lookup to reach the account service');
  assert.equal(await page.evaluate(() => window.qm.account.quillmarkAccount()), null);
  // Until it answers, the account is being checked: never "Not signed in", no sign-in offered, and AI says so.
  await page.evaluate(() => window.qm.app.navigate('settings'));
  const card = () => page.textContent('#quillmark-account-card');
  assert.match(await card(), /Checking your account…/);
  assert.doesNotMatch(await card(), /Not signed in|Sign in/);
  const failure = await page.evaluate(() => window.qm.ai.callAI([{ role: 'user', content: 'How was my week?' }])
    .then(() => 'answered', (error) => window.qm.ai.aiErrorMessage(error)));
  assert.equal(failure, 'Checking your account… Try again in a moment. No credits were used.');
  await fake.answer('/api/desktop/me', { status: 200, body: USER });
  await fake.release();
  await page.waitForFunction(() => document.getElementById('quillmark-account-card')?.textContent.includes('trader@example.com'));
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});

test('sign-up sends the e-mail tidied and honours a 429 with Retry-After 120 on the resend button', async () => {
  const page = await openAppPage(browser, host);
  await page.evaluate(() => window.qm.account.showQuillmarkSignIn());
  await fake.answer('/api/auth/signup-policy', { status: 200, body: '{"termsVersion":"2026-01"}' });
  await fake.script('/api/device/authorize/start', [{ status: 200, body: JSON.stringify({
    deviceCode: 'dev-s', userCode: 'WXYZ-2345', verificationUri: `${fake.origin}/device`, expiresIn: 600, interval: 3,
  }) }]);
  await fake.script('/api/auth/sign-up/email', [{ status: 429, body: '{"error":"rate_limited"}', headers: { 'Retry-After': '120' } }]);
  await page.click('#lg-demo-btn');
  await page.waitForSelector('#signup-submit:not([disabled])');
  await page.fill('#signup-username', '  trader_01 ');
  await page.fill('#signup-email', '  Trader@Example.COM ');
  await page.fill('#signup-password', 'correct horse');
  await page.fill('#signup-confirm', 'correct horse');
  await page.check('#signup-terms');
  await page.click('#signup-submit');
  await page.waitForFunction(() => document.getElementById('signup-error')?.textContent === 'Too many attempts. Please wait before trying again.');
  assert.equal(await page.textContent('#signup-resend'), 'Resend in 120s');
  assert.equal(await page.inputValue('#signup-password'), '', 'the password is not kept');
  const [sent] = (await fake.requests()).filter((r) => r.path === '/api/auth/sign-up/email');
  const body = JSON.parse(sent.body);
  assert.deepEqual([body.email, body.username, body.name, body.callbackURL], ['trader@example.com', 'trader_01', 'trader_01', '/connect?code=WXYZ-2345']);
  await page.click('#signup-back');
  await page.waitForFunction(() => document.activeElement?.id === 'lg-submit'); // back on the panel's sign-in button
  await page.close();
});

test('at 480 × 600 the survey scrolls from its top, so each of its controls can be reached', async () => {
  await fake.answer('/api/desktop/me', { status: 200, body: USER.replace('"required":false', '"required":true') });
  const page = await openAppPage(browser, host);
  await page.setViewportSize({ width: 480, height: 600 });
  await page.waitForSelector('#acquisition-survey-gate');
  const edges = await page.evaluate(() => {
    const layer = document.getElementById('acquisition-survey-gate');
    layer.scrollTop = 0;
    const top = layer.querySelector('.account-card').getBoundingClientRect().top;
    layer.scrollTop = layer.scrollHeight;
    return { top, bottom: layer.querySelector('.account-skip').getBoundingClientRect().bottom, height: innerHeight };
  });
  assert.ok(edges.top >= 0, `the card begins at ${edges.top}`);
  assert.ok(edges.bottom <= edges.height, `"Sign out" ends at ${edges.bottom}`);
  // "Where did you hear about us?" is there only once Other is chosen.
  for (const [source, shown] of [['facebook', false], ['other', true], ['youtube', false]]) {
    await page.check(`input[name="survey-source"][value="${source}"]`);
    assert.equal(await page.isVisible('#survey-other-field'), shown, source);
  }
  await fake.answer('/api/desktop/me', { status: 200, body: USER });
  await page.close();
});

test('without a credential store, sign-in says why it is unavailable and never asks the service', async () => {
  // No session bus: the credential store cannot be reached.
  const storeless = await startHost({ env: fake.env });
  try {
    const page = await openAppPage(browser, storeless);
    await page.waitForFunction(() => window.qm.app.store.get('account').lookupKind === 'io');
    await page.evaluate(() => window.qm.app.navigate('settings'));
    await page.click('#quillmark-account-card [data-action="showQuillmarkSignIn"]');
    const starts = async () => (await fake.requests()).filter((r) => r.path === '/api/device/authorize/start').length;
    const before = await starts();
    await page.click('#lg-submit');
    await page.waitForFunction(() => document.getElementById('lg-submit')?.textContent === 'Sign in to Quillmark'
      && document.getElementById('lg-error')?.textContent.startsWith('Sign-in is unavailable: the system credential store, where Quillmark keeps your sign-in, cannot be reached'));
    assert.match(await gateText(page), /Quillmark works without an account; your journal data is stored locally on this computer\.$/);
    assert.equal(await starts(), before, 'the service was not asked to start a sign-in');
    assert.equal(await page.isVisible('#account-gate-code'), false);
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  } finally {
    await storeless.stop();
  }
});

test('a start that cannot reach the account service keeps the saved session: offline, never "signed out"', async () => {
  await keyring.save(TOKEN);
  // Nothing listens on the discard port: every lookup fails for want of a connection.
  const cut = await startHost({ env: { QUILLMARK_ACCOUNT_URL: 'http://127.0.0.1:9', DBUS_SESSION_BUS_ADDRESS: bus } });
  try {
    const page = await openAppPage(browser, cut);
    await page.waitForFunction(() => window.qm.app.store.get('account').connection === 'offline');
    await page.evaluate(() => window.qm.app.navigate('settings'));
    const card = await page.textContent('#quillmark-account-card');
    assert.match(card, /^.*Offline: Quillmark accounts could not be reached, so your saved sign-in was not checked\./s);
    assert.doesNotMatch(card, /Not signed in/);
    assert.equal(await page.isVisible('#lg-error'), false, 'no sign-in panel');
    const failure = await page.evaluate(() => window.qm.ai.callAI([{ role: 'user', content: 'How was my week?' }])
      .then(() => 'answered', (error) => window.qm.ai.aiErrorMessage(error)));
    assert.equal(failure, 'Connect to the internet to check Quillmark Credits before using AI.');
    assert.equal(await lookup(), TOKEN, 'the saved session stays');
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  } finally {
    await cut.stop();
  }
});

test('logout with the service gone signs out locally and says so', async () => {
  const page = await openAppPage(browser, host);
  await page.waitForFunction(() => window.qm.account.quillmarkAccount()?.email === 'trader@example.com');
  fake.stop();
  await page.evaluate(() => window.qm.app.runAction('logoutQuillmarkAccount', document.body));
  await page.waitForFunction(() => document.getElementById('account-gate-copy')?.textContent.includes('signed out'));
  await pollUntil(async () => (await lookup()) === '', 'the saved session to be removed');
  await page.close();
});
