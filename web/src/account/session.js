// The account's page side without the page: the status lookup and what follows from it, the
// rejected session, logout, the foreground re-checks, the device sign-in of the panel and the
// survey's answer. Everything the page gives comes in as ports, so tests drive it with fakes.
import { pollDelayMs, signInAttemptId, surveyProblem, surveyRequired } from './rules.js';
import {
  APPROVED_NOT_LOADED, DENIED_TEXT, EXPIRED_TEXT, GATE_COPY, GATE_WAITING_COPY, INTERRUPTED_TEXT, LOGOUT_FAILED_PREFIX,
  NO_HOST_SIGN_IN, NO_STORE_KIND, OPENING_LABEL, POLL_TROUBLE_TEXT, POLL_UNREACHABLE_TEXT, SESSION_EXPIRED_TEXT, SIGNED_OUT_TEXT,
  SIGN_IN_LABEL, SURVEY_CHOICE_TEXT, SURVEY_FAILED_TEXT, SURVEY_STILL_REQUIRED, WAITING_LABEL, accountErrorText, signInErrorText,
} from './texts.js';

const FOREGROUND_CHECK_MS = 15 * 60 * 1000;
const STATUS_TRIES = 3;

// The status lookup's answers the page tells apart, each by the kind the host gives it.
const SESSION_REFUSED_KIND = 'refused'; // the service no longer takes the saved session
const NO_SESSION_KIND = 'not-found'; // none is saved
const OVERTAKEN_KIND = 'conflict'; // a newer lookup, or another account, overtook this one

/** The account slice's first state. */
export function initialAccountState() {
  return {
    account: null,
    connection: 'online',
    lookupError: null, // the last lookup's failure text, null after a success
    lookupKind: null, // that failure's kind
    checking: false, // a lookup whose answer will be applied is running
    gate: { visible: false, copy: GATE_COPY, code: null, error: '', busy: false, submitLabel: SIGN_IN_LABEL },
    survey: { visible: false, busy: false, error: '', preparedFor: null, focusFirst: false },
  };
}

const messageOf = (error) => String(error?.message ?? error ?? '');
// The kind of a host rejection (HostError's code); none for anything else.
const kindOf = (error) => error?.code ?? null;

// A poll that failed on its way (the service out of reach, or a reply that does not read, such as a gateway's error
// page) leaves the attempt waiting: the next poll may get through while the code is valid. Each is told in words.
const PASSING_POLL_FAILURES = { unreachable: POLL_UNREACHABLE_TEXT, damaged: POLL_TROUBLE_TEXT };

// A lookup that failed without the service's word on the session (no network, the service down):
// a saved session stays, unchecked, so the window is offline rather than signed out. Without a
// credential store there is no session, and an interrupted lookup is told on its own.
const sessionUnchecked = (kind) =>
  ![SESSION_REFUSED_KIND, NO_SESSION_KIND, OVERTAKEN_KIND, NO_STORE_KIND].includes(kind);

/**
 * ports: invoke(cmd, args), hasHost(), now(), random(), every(fn, ms) → stop, openLink(url),
 * startApp(), reloadPage(), isSecondary(), warn(text, error), state() (the account slice),
 * update(patch) (changes it and redraws), closeSignup(), closeModal().
 */
export function createAccountSession(ports) {
  let refreshVersion = 0;
  let inFlight = null; // { version, promise }
  let lastUsageCheck = ports.now();
  let attemptVersion = 0;
  let attempt = { id: null, deviceCode: null, deadline: Infinity, stop: null, polling: false };

  const state = () => ports.state();
  const gate = (patch) => ports.update({ gate: { ...state().gate, ...patch } });
  const survey = (patch) => ports.update({ survey: { ...state().survey, ...patch } });

  function showSurveyIfNeeded() {
    const { account } = state();
    if (!surveyRequired(account)) {
      survey({ visible: false });
      return false;
    }
    const id = idOf(account);
    const fresh = state().survey.preparedFor !== id;
    survey({
      visible: true, preparedFor: id, focusFirst: !state().survey.visible,
      ...(fresh ? { error: '', busy: false, reset: (state().survey.reset ?? 0) + 1 } : {}),
    });
    return true;
  }

  const idOf = (account) => account?.id ?? account?.userId ?? null;

  function apply(status) {
    const before = idOf(state().account);
    ports.update({ account: status?.user ?? null, connection: status?.connection ?? 'online' });
    showSurveyIfNeeded();
    // Another account's dialogs go; the first account of the run opens beside the boot, so
    // whatever the boot showed meanwhile stays.
    if (before !== null && idOf(state().account) !== before) ports.closeModal();
  }

  function resetGate() {
    ports.closeSignup();
    clearAttempt();
    gate({ copy: GATE_COPY, code: null, error: '', busy: false, submitLabel: SIGN_IN_LABEL });
  }

  function showGate(error) {
    resetGate();
    gate({ visible: true, error });
  }

  // A session the service rejected is said to have expired; with none saved (a first start, or
  // after a sign-out elsewhere) the panel simply offers sign-in.
  function handleRejection(text = SESSION_EXPIRED_TEXT) {
    refreshVersion += 1;
    ports.update({ account: null, connection: 'unauthenticated', checking: false });
    survey({ visible: false });
    ports.closeModal();
    showGate(text);
  }

  async function lookup(version) {
    for (let tries = 1; ; tries += 1) {
      try {
        const status = await ports.invoke('desktop_account_status');
        if (version !== refreshVersion) return false;
        apply(status);
        ports.update({ lookupError: null, lookupKind: null });
        return true;
      } catch (error) {
        if (version !== refreshVersion) return false;
        const kind = kindOf(error);
        if (kind === OVERTAKEN_KIND && tries < STATUS_TRIES) continue;
        ports.update({ lookupError: kind === OVERTAKEN_KIND ? INTERRUPTED_TEXT : messageOf(error), lookupKind: kind });
        if (kind === SESSION_REFUSED_KIND) handleRejection();
        else if (kind === NO_SESSION_KIND) handleRejection('');
        else if (sessionUnchecked(kind) && !state().account) ports.update({ connection: 'offline' });
        return false;
      }
    }
  }

  /** Loads and applies the account status; answers whether it did. Parallel callers share one lookup. */
  function load() {
    if (!ports.hasHost()) return Promise.resolve(false);
    if (inFlight?.version === refreshVersion) return inFlight.promise;
    refreshVersion += 1;
    const version = refreshVersion;
    const entry = { version, promise: null };
    ports.update({ checking: true });
    entry.promise = lookup(version).finally(() => {
      if (inFlight !== entry) return;
      inFlight = null;
      if (version === refreshVersion) ports.update({ checking: false });
    });
    inFlight = entry;
    return entry.promise;
  }

  /** A trusted pointer or key press: a signed-in account is checked again every 15 minutes. */
  function noteUsage() {
    if (!state().account || !ports.hasHost()) return;
    if (ports.now() - lastUsageCheck < FOREGROUND_CHECK_MS) return;
    lastUsageCheck = ports.now();
    load();
  }

  /** The window came to the front: a lookup that failed for want of the network is tried again. */
  function noteForeground() {
    const { account, lookupError, lookupKind } = state();
    if (account || !lookupError || inFlight || !ports.hasHost()) return;
    if (!sessionUnchecked(lookupKind)) return;
    load();
  }

  function clearAttempt() {
    attemptVersion += 1;
    attempt.stop?.();
    const forgotten = attempt.id;
    attempt = { id: null, deviceCode: null, deadline: Infinity, stop: null, polling: false };
    if (forgotten && ports.hasHost()) {
      ports.invoke('cancel_desktop_authorization', { attemptId: forgotten }).catch(() => {});
    }
  }

  function endAttempt(error) {
    clearAttempt();
    gate({ busy: false, submitLabel: SIGN_IN_LABEL, copy: GATE_COPY, code: null, error });
  }

  async function pollOnce(version, id) {
    const current = () => version === attemptVersion && attempt.id === id;
    if (!current() || !attempt.deviceCode || attempt.polling) return;
    attempt.polling = true;
    let status;
    try {
      ({ status } = await ports.invoke('poll_desktop_authorization', { deviceCode: attempt.deviceCode }));
    } catch (error) {
      if (!current()) return;
      const passing = PASSING_POLL_FAILURES[kindOf(error)];
      if (!passing) endAttempt(signInErrorText(error));
      else if (ports.now() >= attempt.deadline) endAttempt(EXPIRED_TEXT);
      else gate({ error: passing });
      return;
    } finally {
      if (current()) attempt.polling = false;
    }
    if (!current()) return;
    if (state().gate.error) gate({ error: '' });
    if (status === 'pending') return;
    if (status === 'authorized') {
      attempt.stop?.();
      attempt.stop = null;
      if (await load()) {
        resetGate();
        gate({ visible: false });
        await ports.startApp();
      } else {
        endAttempt(accountErrorText(state().lookupError ?? APPROVED_NOT_LOADED));
      }
      return;
    }
    endAttempt(status === 'denied' ? DENIED_TEXT : EXPIRED_TEXT);
  }

  /** "Sign in to Quillmark": starts a device sign-in, shows its code and polls until it ends. */
  async function connect() {
    if (!ports.hasHost()) {
      gate({ error: NO_HOST_SIGN_IN });
      return;
    }
    clearAttempt();
    gate({ error: '', busy: true, submitLabel: OPENING_LABEL });
    const version = attemptVersion;
    const id = signInAttemptId(version, ports.now(), ports.random);
    attempt.id = id;
    const current = () => version === attemptVersion && attempt.id === id;
    try {
      const start = await ports.invoke('start_desktop_authorization', { attemptId: id });
      if (!current()) return;
      attempt.deviceCode = start.deviceCode;
      attempt.deadline = ports.now() + (Number(start.expiresIn) || 0) * 1000;
      gate({ code: start.userCode, copy: GATE_WAITING_COPY, submitLabel: WAITING_LABEL });
      attempt.stop = ports.every(() => pollOnce(version, id), pollDelayMs(start.interval));
      await ports.openLink(start.verificationUri);
    } catch (error) {
      if (current()) endAttempt(signInErrorText(error));
    }
  }

  /** Logout: the panel shows at once; a failure to remove the saved session keeps the account. */
  async function logout() {
    const before = { account: state().account, connection: state().connection };
    refreshVersion += 1;
    survey({ visible: false });
    ports.update({ account: null, connection: 'online', checking: false });
    ports.closeModal();
    showGate('');
    gate({ copy: SIGNED_OUT_TEXT });
    if (!ports.hasHost()) return true;
    try {
      await ports.invoke('logout_desktop_account');
      return true;
    } catch (error) {
      // Only the service's part of a logout is best-effort: the saved session is still there,
      // so the window stays signed in and says why.
      ports.warn('Quillmark logout failed', error);
      refreshVersion += 1;
      ports.update(before);
      gate({ visible: false, copy: GATE_COPY });
      showSurveyIfNeeded();
      return LOGOUT_FAILED_PREFIX + accountErrorText(error);
    }
  }

  /** The survey's "Continue to Quillmark" with the chosen source and the Other text. */
  async function submitSurvey(source, other) {
    const { account } = state();
    if (state().survey.busy || !account) return;
    if (surveyProblem(source, other)) {
      survey({ error: SURVEY_CHOICE_TEXT });
      return;
    }
    survey({ busy: true, error: '' });
    try {
      const answer = await ports.invoke('submit_acquisition_survey', {
        source, other: source === 'other' ? String(other).trim() : null,
      });
      if (state().account !== account) return;
      if (answer?.required !== false) throw new Error('the survey is still required');
      ports.update({ account: { ...account, acquisitionSurvey: answer } });
      await load();
      if (showSurveyIfNeeded()) {
        survey({ error: SURVEY_STILL_REQUIRED });
      } else if (ports.isSecondary()) {
        ports.reloadPage();
      } else {
        await ports.startApp();
      }
    } catch {
      if (state().account === account) survey({ error: SURVEY_FAILED_TEXT });
    } finally {
      survey({ busy: false });
    }
  }

  return {
    load, apply, handleRejection: () => handleRejection(), noteUsage, noteForeground, connect, clearAttempt, resetGate, showGate, logout,
    submitSurvey, hideGate: () => gate({ visible: false }),
  };
}
