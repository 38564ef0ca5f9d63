// The sign-up dialog: registration and verification tied to a device sign-in attempt, so that
// clicking the e-mail's link also signs this computer in. Kept in memory only.
import { cooldownSeconds, isUserCode, pollDelayMs, resendLabel, signUpAttemptId, signupFormProblem, tidyEmail } from './rules.js';
import {
  NO_HOST_SIGN_UP, PASSWORDS_DIFFER, RESEND_LABEL, SIGNUP_DENIED, SIGNUP_EXPIRED, SIGNUP_INTERRUPTED, SIGNUP_NOT_LOADED,
  SIGNUP_RESENT, SIGNUP_VERIFIED, SIGNUP_WAITING, TERMS_NOT_LOADED, USERNAME_RESERVED, USE_ANOTHER_EMAIL, signInErrorText,
} from './texts.js';
import { fieldValue, layer, setEnabled, setFieldValue, setShown, setText } from './view.js';

const FORM_FIELDS = ['signup-username', 'signup-email', 'signup-password', 'signup-confirm', 'signup-terms'];

/**
 * ports: invoke, hasHost, now, every(fn, ms) → stop, session (the account session: resetGate,
 * showGate, hideGate, load, connect, clearAttempt), startApp, gateError(text).
 */
export function createSignup(ports) {
  let version = 0;
  let attemptVersion = 0;
  let policy = null;
  let request = null; // the running attempt's start reply with its deadline and attempt id
  let email = '';
  let busy = false;
  let polling = false;
  let stopPoll = null;
  let stopCooldown = null;
  const cooldowns = new Map(); // e-mail → time before which "Resend" stays disabled

  const open = () => Boolean(document.getElementById('desktop-signup'));
  const error = (text) => setText('signup-error', text);

  function refreshResend() {
    const remaining = (cooldowns.get(email) ?? 0) - ports.now();
    setText('signup-resend', remaining > 0 ? resendLabel(remaining) : RESEND_LABEL);
    setEnabled('signup-resend', !busy && remaining <= 0);
  }

  function setBusy(value) {
    busy = value;
    for (const id of FORM_FIELDS) setEnabled(id, !busy);
    setEnabled('signup-submit', !busy && Boolean(policy));
    setEnabled('signup-continue', !busy);
    setEnabled('signup-change', !busy);
    refreshResend();
  }

  function startCooldown(seconds) {
    cooldowns.set(email, ports.now() + cooldownSeconds(seconds) * 1000);
    stopCooldown?.();
    stopCooldown = ports.every(refreshResend, 1000);
    refreshResend();
  }

  function clearPasswords() {
    setFieldValue('signup-password', '');
    setFieldValue('signup-confirm', '');
  }

  function forgetRequest() {
    stopPoll?.();
    stopPoll = null;
    if (request) ports.invoke('cancel_desktop_authorization', { attemptId: request.attemptId }).catch(() => {});
    request = null;
    attemptVersion += 1;
  }

  function showForm() {
    setShown('signup-form', true);
    setShown('signup-wait', false);
    setText('signup-title', 'Create your account');
    setText('signup-back', 'Back to sign in');
  }

  async function loadPolicy(dialog) {
    try {
      const answer = await ports.invoke('desktop_signup', { action: 'policy', payload: {} });
      if (dialog !== version) return false;
      if (typeof answer?.termsVersion !== 'string' || !answer.termsVersion) throw new Error(TERMS_NOT_LOADED);
      policy = answer.termsVersion;
      setBusy(busy);
      return true;
    } catch {
      if (dialog === version) error(TERMS_NOT_LOADED);
      return false;
    }
  }

  /** Opens the dialog with the form. */
  function show() {
    if (!ports.hasHost()) {
      ports.gateError(NO_HOST_SIGN_UP);
      return Promise.resolve(false);
    }
    ports.session.resetGate();
    ports.session.hideGate();
    version += 1;
    layer('desktop-signup', true);
    showForm();
    error('');
    policy = null;
    setBusy(false);
    document.getElementById('signup-username')?.focus();
    return loadPolicy(version);
  }

  /** Closes the dialog and forgets everything it held. */
  function close({ showGate = true } = {}) {
    const wasOpen = open();
    version += 1;
    stopCooldown?.();
    stopCooldown = null;
    forgetRequest();
    policy = null;
    busy = false;
    clearPasswords();
    layer('desktop-signup', false);
    if (wasOpen && showGate) ports.session.showGate('');
  }

  async function startConnection() {
    ports.session.clearAttempt();
    forgetRequest();
    const dialog = version;
    const mine = attemptVersion;
    const attemptId = signUpAttemptId(mine, ports.now());
    const start = await ports.invoke('start_desktop_authorization', { attemptId });
    if (dialog !== version || mine !== attemptVersion) return null;
    request = { ...start, attemptId, deadline: ports.now() + Number(start.expiresIn) * 1000 };
    return request;
  }

  function expire() {
    forgetRequest();
    setText('signup-status', SIGNUP_EXPIRED);
    setShown('signup-continue', true);
  }

  async function pollOnce(dialog, mine) {
    if (dialog !== version || mine !== attemptVersion || !request || polling) return;
    if (ports.now() >= request.deadline) {
      expire();
      return;
    }
    polling = true;
    let status;
    try {
      ({ status } = await ports.invoke('poll_desktop_authorization', { deviceCode: request.deviceCode }));
    } catch {
      if (dialog === version && mine === attemptVersion) setText('signup-status', SIGNUP_INTERRUPTED);
      return;
    } finally {
      polling = false;
    }
    if (dialog !== version || mine !== attemptVersion || status === 'pending') return;
    if (status === 'authorized') {
      stopPoll?.();
      stopPoll = null;
      request = null;
      setText('signup-status', SIGNUP_VERIFIED);
      if (await ports.session.load()) {
        close({ showGate: false });
        ports.session.resetGate();
        ports.session.hideGate();
        await ports.startApp();
      } else {
        setText('signup-status', SIGNUP_NOT_LOADED);
        forgetRequest();
      }
      return;
    }
    expire();
    if (status === 'denied') setText('signup-status', SIGNUP_DENIED);
  }

  function showWait() {
    setShown('signup-form', false);
    setShown('signup-wait', true);
    setShown('signup-continue', false);
    setText('signup-title', 'Verify your email');
    setText('signup-back', 'Cancel and return to sign in');
    setText('signup-wait-email', email);
    setText('signup-status', SIGNUP_WAITING);
    stopPoll?.();
    const dialog = version;
    const mine = attemptVersion;
    stopPoll = ports.every(() => pollOnce(dialog, mine), pollDelayMs(request?.interval));
  }

  async function send(action, extra) {
    return ports.invoke('desktop_signup', {
      action, payload: { email, userCode: request.userCode, attemptId: request.attemptId, ...extra },
    });
  }

  /** The form's submit: register, then wait for the e-mail's link. */
  async function submit() {
    if (busy || !policy) return;
    const fields = {
      username: fieldValue('signup-username'), email: fieldValue('signup-email'), password: fieldValue('signup-password'),
      confirm: fieldValue('signup-confirm'), termsAccepted: document.getElementById('signup-terms')?.checked === true,
    };
    const problem = signupFormProblem(fields);
    if (problem === 'mismatch') {
      error(PASSWORDS_DIFFER);
      document.getElementById('signup-confirm')?.focus();
      return;
    }
    if (problem === 'reserved') {
      error(USERNAME_RESERVED);
      return;
    }
    if (problem) {
      error('Check the highlighted fields: a username of 3–30 characters, a valid email, a password of 8–128 characters and the Terms.');
      return;
    }
    email = tidyEmail(fields.email);
    error('');
    setBusy(true);
    const dialog = version;
    try {
      if (!(await startConnection())) return;
      const reply = send('register', {
        username: fields.username.trim(), password: fields.password, termsAccepted: true, termsVersion: policy,
      });
      clearPasswords();
      const answer = await reply;
      if (dialog !== version) return;
      if (answer?.ok === false) {
        if (answer.retryAfter) startCooldown(answer.retryAfter);
        error(answer.message);
        return;
      }
      startCooldown(60);
      showWait();
    } catch (failure) {
      if (dialog === version) {
        forgetRequest();
        error(signInErrorText(failure));
      }
    } finally {
      clearPasswords();
      if (dialog === version) setBusy(false);
    }
  }

  /** "Already registered? Verify email": a fresh link for an account that exists. */
  async function verifyExisting() {
    if (busy) return;
    const typed = tidyEmail(fieldValue('signup-email'));
    if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(typed)) {
      error('Enter the email address of your account.');
      return;
    }
    email = typed;
    error('');
    setBusy(true);
    clearPasswords();
    const dialog = version;
    try {
      const eligibility = await ports.invoke('desktop_signup', { action: 'eligibility', payload: { email } });
      if (dialog !== version) return;
      if (eligibility?.eligible !== true) {
        error(eligibility?.message ?? USE_ANOTHER_EMAIL);
        return;
      }
      if (!(await startConnection())) return;
      const answer = await send('resend', {});
      if (dialog !== version) return;
      if (answer?.ok === false) {
        if (answer.retryAfter) startCooldown(answer.retryAfter);
        forgetRequest();
        error(answer.message);
        return;
      }
      startCooldown(60);
      showWait();
    } catch (failure) {
      if (dialog === version) error(signInErrorText(failure));
    } finally {
      if (dialog === version) setBusy(false);
    }
  }

  /** "Resend verification email" in the wait view. */
  async function resend() {
    if (busy || (cooldowns.get(email) ?? 0) > ports.now()) return;
    const dialog = version;
    setBusy(true);
    try {
      if (!request || ports.now() >= request.deadline) {
        if (!(await startConnection())) return;
        showWait();
      }
      if (!isUserCode(request.userCode)) throw new Error('Start a new computer connection and try again.');
      const answer = await send('resend', {});
      if (dialog !== version) return;
      if (answer?.ineligibleEmail) {
        showForm();
        error(USE_ANOTHER_EMAIL);
        return;
      }
      startCooldown(answer?.retryAfter || 60);
      if (answer?.ok === false) error(answer.message);
      else setText('signup-status', SIGNUP_RESENT);
    } catch (failure) {
      if (dialog === version) error(signInErrorText(failure));
    } finally {
      if (dialog === version) setBusy(false);
    }
  }

  /** "Change email": the form again, the previous e-mail put back once the Terms are loaded. */
  async function changeEmail() {
    const previous = email;
    close({ showGate: false });
    if (await show()) {
      setFieldValue('signup-email', previous);
      document.getElementById('signup-email')?.focus();
    }
  }

  /** "Continue to sign in" after an expiry: the ordinary sign-in. */
  function continueToSignIn() {
    close({ showGate: false });
    ports.session.showGate('');
    ports.session.connect();
  }

  return { show, close, submit, verifyExisting, resend, changeEmail, continueToSignIn };
}
