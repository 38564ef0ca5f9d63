import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  accountErrorText, cooldownSeconds, isUserCode, pollDelayMs, resendLabel, signInAttemptId, signUpAttemptId,
  signupFormProblem, surveyProblem, surveyRequired, tidyEmail,
} from '../../src/account/index.js';

test('polls no faster than every 3 s, and as slowly as the service asks', () => {
  for (const [interval, ms] of [[1, 3000], [5, 5000], [0, 3000], [undefined, 3000], [3, 3000]]) {
    assert.equal(pollDelayMs(interval), ms, String(interval));
  }
});

test('attempt ids carry the time, the version and, for the panel, a random part', () => {
  assert.match(signInAttemptId(4, 1_700_000_000_000, () => 0.5), /^[0-9a-z]+_4_[0-9a-z]+$/);
  assert.equal(signUpAttemptId(2, 36), 'signup_10_2');
});

test('e-mails are trimmed and lower-cased; user codes use the code alphabet', () => {
  assert.equal(tidyEmail('  Me@Example.COM '), 'me@example.com');
  assert.ok(isUserCode('ABCD-2345'));
  for (const code of ['abcd-efgh', 'ABCD-EFG', 'ABCO-EFGH', 'ABC1-EFGH']) assert.ok(!isUserCode(code), code);
});

test('the survey needs a source, and for Other two to 200 characters', () => {
  assert.equal(surveyProblem('', null), 'choose');
  assert.equal(surveyProblem('other', 'a'), 'choose');
  assert.equal(surveyProblem('other', ' a '), 'choose');
  assert.equal(surveyProblem('other', 'x'.repeat(201)), 'choose');
  assert.equal(surveyProblem('other', 'a podcast'), null);
  assert.equal(surveyProblem('youtube', null), null);
  assert.ok(surveyRequired({ id: 'u' }));
  assert.ok(!surveyRequired({ id: 'u', acquisitionSurvey: { required: false } }));
  assert.ok(!surveyRequired(null));
});

test('the sign-up form refuses before any request', () => {
  const good = { username: ' trader.one ', email: 'a@b.co', password: 'longenough', confirm: 'longenough', termsAccepted: true };
  assert.equal(signupFormProblem(good), null);
  const cases = [
    [{ username: 'ab' }, 'username'], [{ username: 'has space' }, 'username'], [{ email: 'nope' }, 'email'],
    [{ password: 'short', confirm: 'short' }, 'password'], [{ confirm: 'different1' }, 'mismatch'],
    [{ username: 'MyQUILLMARKname' }, 'reserved'], [{ termsAccepted: false }, 'terms'],
  ];
  for (const [change, problem] of cases) assert.equal(signupFormProblem({ ...good, ...change }), problem, JSON.stringify(change));
});

test('resend cooldowns last at least a minute and count down in whole seconds', () => {
  assert.equal(cooldownSeconds(120), 120);
  assert.equal(cooldownSeconds(5), 60);
  assert.equal(resendLabel(119_200), 'Resend in 120s');
  assert.equal(resendLabel(0), 'Resend verification email');
});

test('account codes are shown as sentences, never raw', () => {
  assert.match(accountErrorText(new Error('quillmark_authorization_superseded')), /replaced by a newer one/);
  assert.match(accountErrorText('quillmark_session_rejected'), /^Your desktop session expired or was revoked/);
  assert.match(accountErrorText('ai_cycle_usage_limit_reached:1760000000000'), /They refill on/);
  assert.match(accountErrorText('some_service_code'), /could not complete this request/);
  assert.equal(accountErrorText('Could not reach Quillmark accounts. Check your connection and try again.'),
    'Could not reach Quillmark accounts. Check your connection and try again.');
});
