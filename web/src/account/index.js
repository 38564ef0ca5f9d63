// The account: sign-in panel, sign-up dialog, survey, the status lookup beside the boot, the
// rejected session in every window, logout and the settings page's account card.
import {
  closeModal, registerActions, registerHostEvent, registerSlot, registerStartStep, startApp, store, toast,
} from '../app/index.js';
import { html } from '../lib/index.js';
import { emit, hasHost, invoke, openLink } from '../platform/index.js';
import { createAccountSession, initialAccountState } from './session.js';
import { createSignup } from './signup.js';
import { NEEDS_SIGN_IN_TEXT, accountErrorText, signedOutText } from './texts.js';
import { drawGate, drawSurvey, fieldValue, setShown, surveySource, trapSurveyKeys } from './view.js';

export { accountErrorText } from './texts.js';
export {
  cooldownSeconds, isUserCode, pollDelayMs, resendLabel, signInAttemptId, signUpAttemptId, signupFormProblem,
  surveyProblem, surveyRequired, tidyEmail,
} from './rules.js';

// The service's own pages that the page opens in the system browser, below the service's address
// (a build setting the host answers).
const SERVICE_PAGES = { account: '/account', terms: '/terms', privacy: '/privacy' };

// Told to every window when the service rejected the saved session (by the host after a lookup, by a window after
// another request).
const SESSION_REJECTED_EVENT = 'quillmark-session-rejected';

const state = initialAccountState();
let serviceOrigin = '';

const every = (fn, ms) => {
  const timer = setInterval(fn, ms);
  return () => clearInterval(timer);
};

let signup;
const session = createAccountSession({
  invoke, hasHost, now: () => Date.now(), random: Math.random, every,
  openLink: (url) => openLink(url),
  startApp: () => startApp(),
  reloadPage: () => location.reload(),
  isSecondary: () => Boolean(store.get('app').isSecondaryQuillmarkWindow),
  warn: (text, error) => console.warn(text, error),
  state: () => state,
  update: (patch) => store.update('account', patch),
  closeSignup: () => signup?.close({ showGate: false }),
  closeModal: () => closeModal(),
});
signup = createSignup({
  invoke, hasHost, now: () => Date.now(), every, session, startApp: () => startApp(),
  gateError: (text) => store.update('account', { gate: { ...state.gate, visible: true, error: text } }),
});

/** The signed-in account (the status's `user`), or null. */
export const quillmarkAccount = () => state.account;

/** Whether the account is being looked up, so no account yet does not mean signed out. */
export const accountChecking = () => state.checking;

const signedOutByRejection = () => !state.account && state.connection === 'unauthenticated';

/**
 * The service rejected the saved session in answer to a request of another feature (the AI): this window signs
 * out as a rejected lookup signs it out, and tells every other window, which do the same.
 */
export function signOutRejectedSession() {
  if (signedOutByRejection()) return;
  session.handleRejection();
  emit(SESSION_REJECTED_EVENT).catch((error) => console.warn('The other windows were not told of the rejected session', error));
}

/** Opens the sign-in panel (the AI features send a signed-out user here). */
export function showQuillmarkSignIn() {
  session.showGate(state.account ? '' : NEEDS_SIGN_IN_TEXT);
}

async function openServicePage(page) {
  try {
    serviceOrigin ||= await invoke('account_service_origin');
    await openLink(serviceOrigin + SERVICE_PAGES[page]);
  } catch (error) {
    toast(accountErrorText(error));
  }
}

function accountCard() {
  const email = state.account?.email;
  const signedIn = Boolean(state.account);
  return html`<div class="settings-sc" id="quillmark-account-card"><div class="settings-sc-h"><i class="ti ti-user-circle"></i> Quillmark Account</div>
<div class="settings-sc-body">
  <p class="settings-text">${signedIn ? html`<b>${email || 'Quillmark account'}</b>. Your journal data is stored locally on this computer.` : signedOutText(state)}</p>
  <div class="settings-row">
    ${signedIn
    ? html`<button class="btn btn-sm" data-action="manageQuillmarkAccount">Manage account</button>
    <button class="btn btn-sm" data-action="logoutQuillmarkAccount">Log out</button>`
    : state.checking ? '' : html`<button class="btn btn-sm btn-primary" data-action="showQuillmarkSignIn">Sign in</button>`}
  </div>
</div></div>`;
}

async function logout() {
  const outcome = await session.logout();
  if (outcome !== true) toast(outcome);
}

export function install() {
  store.addSlice('account', state);
  store.subscribe(() => {
    drawGate(state.gate);
    drawSurvey(state.survey);
  }, { slice: 'account' });
  registerHostEvent(SESSION_REJECTED_EVENT, () => {
    if (!signedOutByRejection()) session.handleRejection();
  });
  // The main window asks for the account (with a host only); the journal opens beside the
  // lookup: the boot never waits for the service.
  registerStartStep('begin', 'loadQuillmarkAccount', () => {
    if (hasHost()) session.load();
  });
  registerSlot('settings:top', 'quillmarkAccount', { order: 10, render: accountCard });
  registerActions({
    connectQuillmarkAccount: () => session.connect(),
    dismissQuillmarkGate: () => session.hideGate(),
    showQuillmarkSignIn: () => showQuillmarkSignIn(),
    logoutQuillmarkAccount: () => logout(),
    manageQuillmarkAccount: () => openServicePage('account'),
    openQuillmarkTerms: (element, event) => { event?.preventDefault(); openServicePage('terms'); },
    openQuillmarkPrivacy: (element, event) => { event?.preventDefault(); openServicePage('privacy'); },
    surveySourceChanged: () => setShown('survey-other-field', surveySource() === 'other'),
    submitQuillmarkAcquisitionSurvey: () => session.submitSurvey(surveySource(), fieldValue('survey-other')),
    openQuillmarkSignup: () => signup.show(),
    closeDesktopSignup: () => {
      signup.close();
      document.getElementById('lg-submit')?.focus();
    },
    submitDesktopSignup: () => signup.submit(),
    verifyDesktopSignupEmail: () => signup.verifyExisting(),
    resendDesktopSignup: () => signup.resend(),
    changeDesktopSignupEmail: () => signup.changeEmail(),
    continueDesktopSignup: () => signup.continueToSignIn(),
  });
  if (typeof document !== 'undefined') {
    document.addEventListener('keydown', trapSurveyKeys, true);
    const usage = (event) => {
      if (event.isTrusted && document.visibilityState === 'visible') session.noteUsage();
    };
    document.addEventListener('pointerdown', usage, true);
    document.addEventListener('keydown', usage, true);
    window.addEventListener('focus', () => session.noteForeground());
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') session.noteForeground();
    });
  }
}
