import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createAccountSession, initialAccountState } from '../../src/account/session.js';
import { HostError } from '../../src/platform/host-error.js';
import {
  CHECKING_ACCOUNT_TEXT, EXPIRED_TEXT, INTERRUPTED_TEXT, NOT_SIGNED_IN_TEXT, OFFLINE_ACCOUNT_TEXT, POLL_TROUBLE_TEXT,
  POLL_UNREACHABLE_TEXT, SESSION_EXPIRED_TEXT, SURVEY_CHOICE_TEXT, signedOutText,
} from '../../src/account/texts.js';

/**
 * A session over fake ports: `answers[cmd]` is a function of the args (throw to reject); `clock.ms` is the time
 * its `now()` answers.
 */
function harness(answers = {}, clock = { ms: 1_700_000_000_000 }) {
  const state = initialAccountState();
  const calls = [];
  const timers = [];
  const log = { startApp: 0, opened: [], warnings: 0, modalsClosed: 0 };
  const session = createAccountSession({
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      const answer = answers[cmd];
      return typeof answer === 'function' ? answer(args) : answer ?? null;
    },
    hasHost: () => true,
    now: () => clock.ms,
    random: () => 0.25,
    every: (fn, ms) => {
      const timer = { fn, ms, stopped: false };
      timers.push(timer);
      return () => { timer.stopped = true; };
    },
    openLink: async (url) => { log.opened.push(url); },
    startApp: async () => { log.startApp += 1; },
    reloadPage: () => {},
    isSecondary: () => false,
    warn: () => { log.warnings += 1; },
    state: () => state,
    update: (patch) => Object.assign(state, patch),
    closeSignup: () => {},
    closeModal: () => { log.modalsClosed += 1; },
  });
  const tick = async () => {
    for (const timer of timers.filter((t) => !t.stopped)) await timer.fn();
  };
  const named = (cmd) => calls.filter(([name]) => name === cmd);
  return { state, calls, timers, log, session, tick, named };
}

/** An answer the host rejects with `text` of the kind `kind`. */
const fail = (text, kind) => () => { throw new HostError(text, kind); };
const UNREACHABLE = 'Could not reach Quillmark accounts. Check your connection and try again.';

test('a device sign-in shows the code, polls at the service pace and starts the journal once authorized', async () => {
  let polls = 0;
  const h = harness({
    start_desktop_authorization: { deviceCode: 'dc', userCode: 'ABCD-EFGH', verificationUri: 'https://a/d', expiresIn: 600, interval: 5 },
    poll_desktop_authorization: () => ({ status: ++polls < 2 ? 'pending' : 'authorized' }),
    desktop_account_status: { user: { id: 'u1', email: 'a@b.c', acquisitionSurvey: { required: false } }, connection: 'online' },
  });
  h.session.showGate('');
  await h.session.connect();
  assert.equal(h.state.gate.code, 'ABCD-EFGH');
  assert.equal(h.state.gate.submitLabel, 'Waiting for approval…');
  assert.deepEqual(h.log.opened, ['https://a/d']);
  assert.equal(h.timers[0].ms, 5000);
  await h.tick();
  assert.equal(h.log.startApp, 0);
  await h.tick();
  assert.equal(h.log.startApp, 1);
  assert.equal(h.state.gate.visible, false);
  assert.equal(h.state.account.email, 'a@b.c');
  assert.ok(h.timers.every((t) => t.stopped));
});

test('a second click cancels the first attempt, and denial or failure restores the panel', async () => {
  let n = 0;
  const h = harness({
    start_desktop_authorization: () => ({ deviceCode: `dc${++n}`, userCode: `CODE-000${n}`, verificationUri: 'https://a/d', interval: 1 }),
    poll_desktop_authorization: { status: 'denied' },
  });
  await h.session.connect();
  const first = h.named('start_desktop_authorization')[0][1].attemptId;
  await h.session.connect();
  assert.deepEqual(h.named('cancel_desktop_authorization').map(([, a]) => a.attemptId), [first]);
  assert.equal(h.state.gate.code, 'CODE-0002');
  assert.equal(h.timers[1].ms, 3000);
  await h.tick();
  assert.equal(h.state.gate.error, 'This computer connection was denied.');
  assert.equal(h.state.gate.busy, false);
  assert.equal(h.state.gate.submitLabel, 'Sign in to Quillmark');
  assert.equal(h.state.gate.code, null);
});

test('a superseded sign-in is shown as a sentence', async () => {
  const h = harness({ start_desktop_authorization: fail('quillmark_authorization_superseded', 'conflict') });
  await h.session.connect();
  assert.match(h.state.gate.error, /replaced by a newer one/);
  assert.ok(!h.state.gate.error.includes('quillmark_'));
});

test('a rejected session shows the panel with the expired-session text; a missing one just offers sign-in', async () => {
  for (const [code, kind, text] of [['quillmark_session_rejected', 'refused', SESSION_EXPIRED_TEXT], ['quillmark_session_missing', 'not-found', '']]) {
    const h = harness({ desktop_account_status: fail(code, kind) });
    assert.equal(await h.session.load(), false);
    assert.equal(h.state.gate.visible, true);
    assert.equal(h.state.gate.error, text);
    assert.equal(h.state.account, null);
  }
});

test('the journal is not held up by a slow lookup, which is told as the account being checked until it answers', async () => {
  const outcomes = [
    [{ user: { id: 'u1', acquisitionSurvey: { required: false } }, connection: 'online' }, null],
    [new HostError('quillmark_session_missing', 'not-found'), NOT_SIGNED_IN_TEXT],
    [new HostError(UNREACHABLE, 'unreachable'), OFFLINE_ACCOUNT_TEXT],
  ];
  for (const [outcome, after] of outcomes) {
    let answer;
    const h = harness({ desktop_account_status: () => new Promise((resolve) => { answer = resolve; }) });
    const pending = h.session.load();
    assert.equal(h.state.gate.visible, false); // nothing waits on it; the boot goes on
    assert.equal(signedOutText(h.state), CHECKING_ACCOUNT_TEXT, 'never "Not signed in" before the lookup answered');
    answer(outcome instanceof Error ? Promise.reject(outcome) : outcome);
    assert.equal(await pending, !(outcome instanceof Error));
    assert.equal(h.state.checking, false);
    if (after) assert.equal(signedOutText(h.state), after);
  }
});

test('three superseded lookups end with the interrupted text and no panel', async () => {
  const h = harness({ desktop_account_status: fail('quillmark_status_superseded', 'conflict') });
  assert.equal(await h.session.load(), false);
  assert.equal(h.named('desktop_account_status').length, 3);
  assert.equal(h.state.lookupError, INTERRUPTED_TEXT);
  assert.equal(h.state.gate.visible, false);
});

test('parallel loads share one lookup; a network failure is retried when the window comes to the front', async () => {
  let offline = true;
  const h = harness({
    desktop_account_status: () => {
      if (offline) fail(UNREACHABLE, 'unreachable')();
      return { user: { id: 'u1', acquisitionSurvey: { required: false } }, connection: 'online' };
    },
  });
  await Promise.all([h.session.load(), h.session.load()]);
  assert.equal(h.named('desktop_account_status').length, 1);
  assert.equal(h.state.gate.visible, false);
  offline = false;
  h.session.noteForeground();
  await Promise.resolve();
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(h.state.account.id, 'u1');
  h.session.noteForeground(); // signed in now: nothing more is asked
  assert.equal(h.named('desktop_account_status').length, 2);
});

test('logout shows the panel at once; a failed removal keeps the account and says so', async () => {
  const account = { user: { id: 'u1', acquisitionSurvey: { required: false } }, connection: 'online' };
  const ok = harness({ desktop_account_status: account, logout_desktop_account: null });
  await ok.session.load();
  assert.equal(await ok.session.logout(), true);
  assert.equal(ok.state.account, null);
  assert.equal(ok.state.gate.visible, true);
  assert.match(ok.state.gate.copy, /signed out/);

  const failing = harness({
    desktop_account_status: account,
    logout_desktop_account: fail('Could not remove the saved Quillmark session: the item is locked', 'io'),
  });
  await failing.session.load();
  const outcome = await failing.session.logout();
  assert.match(outcome, /still signed in: Could not remove the saved Quillmark session: the item is locked$/);
  assert.equal(failing.state.account.id, 'u1');
  assert.equal(failing.state.gate.visible, false);
});

test('the survey refuses Other with one letter without a request, and starts the journal once answered', async () => {
  let required = true;
  const h = harness({
    desktop_account_status: () => ({ user: { id: 'u1', acquisitionSurvey: { required } }, connection: 'online' }),
    submit_acquisition_survey: () => {
      required = false;
      return { required: false };
    },
  });
  await h.session.load();
  assert.equal(h.state.survey.visible, true);
  await h.session.submitSurvey('other', 'a');
  assert.equal(h.state.survey.error, SURVEY_CHOICE_TEXT);
  assert.equal(h.named('submit_acquisition_survey').length, 0);
  await h.session.submitSurvey('other', '  a podcast ');
  assert.deepEqual(h.named('submit_acquisition_survey')[0][1], { source: 'other', other: 'a podcast' });
  assert.equal(h.state.survey.visible, false);
  assert.equal(h.log.startApp, 1);
});

test('dialogs close when another account takes over, on a rejection and on logout, not when the first account arrives', async () => {
  const user = (id) => ({ user: { id, email: `${id}@b.c`, acquisitionSurvey: { required: false } }, connection: 'online' });
  const h = harness({ logout_desktop_account: null });
  const cases = [
    [() => h.session.apply(user('u1')), 0],
    [() => h.session.apply(user('u1')), 0],
    [() => h.session.apply(user('u2')), 1],
    [() => h.session.handleRejection(), 1],
    [() => h.session.apply(user('u3')), 0],
    [() => h.session.logout(), 1],
  ];
  for (const [step, closed] of cases) {
    const before = h.log.modalsClosed;
    await step();
    assert.equal(h.log.modalsClosed - before, closed, String(step));
  }
});

test('a start that cannot reach the service keeps the saved session: offline, not signed out, until a lookup answers', async () => {
  // The kind decides, never the text: a service's code that reads like one of the host's own
  // is told by the kind it came with.
  const cases = [
    [UNREACHABLE, 'unreachable', 'offline', OFFLINE_ACCOUNT_TEXT],
    ['service_unavailable', 'unreachable', 'offline', OFFLINE_ACCOUNT_TEXT],
    ['quillmark_session_rejected', 'unreachable', 'offline', OFFLINE_ACCOUNT_TEXT],
    ['quillmark_session_missing', 'not-found', 'unauthenticated', NOT_SIGNED_IN_TEXT],
    ['quillmark_status_superseded', 'conflict', 'online', NOT_SIGNED_IN_TEXT],
    ['The system credential store is unavailable: no service', 'io', 'online', 'The system credential store is unavailable: no service. Quillmark works without an account; your journal data is stored locally on this computer.'],
    ['the Secret Service is locked', 'io', 'online', 'the Secret Service is locked. Quillmark works without an account; your journal data is stored locally on this computer.'],
  ];
  for (const [failure, kind, connection, card] of cases) {
    const h = harness({ desktop_account_status: fail(failure, kind) });
    assert.equal(await h.session.load(), false, failure);
    assert.equal(h.state.connection, connection, failure);
    assert.equal(signedOutText(h.state), card, failure);
    h.session.noteForeground();
    assert.equal(h.named('desktop_account_status').length, connection === 'offline' ? 2 : kind === 'conflict' ? 3 : 1,
      `${failure}: only a lookup that never reached the service is tried again when the window comes to the front`);
  }
  // Back online, the saved session answers and the window is online again.
  let reachable = false;
  const h = harness({
    desktop_account_status: () => {
      if (!reachable) fail(UNREACHABLE, 'unreachable')();
      return { user: { id: 'u1', acquisitionSurvey: { required: false } }, connection: 'online' };
    },
  });
  await h.session.load();
  assert.equal(h.state.gate.visible, false);
  reachable = true;
  assert.equal(await h.session.load(), true);
  assert.deepEqual([h.state.connection, h.state.account.id], ['online', 'u1']);
});

test('a sign-in poll that fails on its way keeps the attempt going and tells the trouble in words', async () => {
  const clock = { ms: 1_700_000_000_000 };
  const polls = [
    fail(UNREACHABLE, 'unreachable'),
    fail("Quillmark account service returned an invalid response: parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '<'", 'damaged'),
    () => ({ status: 'pending' }),
    () => ({ status: 'authorized' }),
  ];
  const h = harness({
    start_desktop_authorization: { deviceCode: 'dc', userCode: 'ABCD-EFGH', verificationUri: 'https://a/d', expiresIn: 600, interval: 3 },
    poll_desktop_authorization: () => polls.shift()(),
    desktop_account_status: { user: { id: 'u1', acquisitionSurvey: { required: false } }, connection: 'online' },
  }, clock);
  h.session.showGate('');
  await h.session.connect();
  for (const told of [POLL_UNREACHABLE_TEXT, POLL_TROUBLE_TEXT, '']) {
    await h.tick();
    assert.equal(h.state.gate.error, told);
    assert.equal(h.state.gate.code, 'ABCD-EFGH', 'the code stays shown');
    assert.equal(h.named('cancel_desktop_authorization').length, 0);
  }
  await h.tick();
  assert.equal(h.log.startApp, 1);

  // A failure once the code has expired ends the attempt.
  const late = harness({
    start_desktop_authorization: { deviceCode: 'dc', userCode: 'ABCD-EFGH', verificationUri: 'https://a/d', expiresIn: 600, interval: 3 },
    poll_desktop_authorization: fail(UNREACHABLE, 'unreachable'),
  }, clock);
  await late.session.connect();
  clock.ms += 600_000;
  await late.tick();
  assert.equal(late.state.gate.error, EXPIRED_TEXT);
  assert.equal(late.named('cancel_desktop_authorization').length, 1);
});

test('without a credential store sign-in says why it is unavailable, and a failure the attempt cannot outlive ends it', async () => {
  const h = harness({ start_desktop_authorization: fail('The system credential store is unavailable: Cannot autolaunch D-Bus without X11 $DISPLAY', 'io') });
  await h.session.connect();
  assert.equal(h.state.gate.error, 'Sign-in is unavailable: the system credential store, where Quillmark keeps your sign-in, cannot be reached '
    + '(Cannot autolaunch D-Bus without X11 $DISPLAY). Quillmark works without an account; your journal data is stored locally on this computer.');
  assert.deepEqual([h.state.gate.busy, h.state.gate.submitLabel, h.timers.length], [false, 'Sign in to Quillmark', 0]);

  const lost = harness({
    start_desktop_authorization: { deviceCode: 'dc', userCode: 'ABCD-EFGH', verificationUri: 'https://a/d', expiresIn: 600, interval: 3 },
    poll_desktop_authorization: fail('quillmark_authorization_superseded', 'conflict'),
  });
  await lost.session.connect();
  await lost.tick();
  assert.match(lost.state.gate.error, /replaced by a newer one/);
  assert.ok(lost.timers.every((t) => t.stopped));
});
