// The account's layers over the page: the sign-in panel (`account-gate`), the survey
// (`acquisition-survey-gate`) and the sign-up dialog (`desktop-signup`). Each is drawn when it
// opens; while it is open only its changing parts (texts, code, busy state) are set, so typed
// fields keep what the user entered.
import { BRAND_LOGO_URI, bindActions } from '../app/index.js';
import { html, setMarkup } from '../lib/index.js';
import { SURVEY_SOURCES } from './texts.js';

const BRAND = html`<img class="account-logo" src="${BRAND_LOGO_URI}" alt="">`;

function gateMarkup() {
  return html`<div class="account-layer" id="account-gate" role="dialog" aria-modal="true" aria-labelledby="account-gate-title">
<div class="account-card">
  ${BRAND}
  <h1 id="account-gate-title">Quillmark Trading Journal</h1>
  <p class="account-tagline">Build Evidence, Trade with Confidence</p>
  <p id="account-gate-copy" class="account-copy"></p>
  <div id="account-gate-code" class="account-code" hidden></div>
  <div id="lg-error" class="account-error" role="alert"></div>
  <button class="btn btn-primary account-wide" id="lg-submit" data-action="connectQuillmarkAccount"></button>
  <p class="account-note">Sign-in opens a secure browser page to approve this computer. Your password is not saved in Quillmark.</p>
  <div class="account-divider"><span>or</span></div>
  <button class="btn account-wide" id="lg-demo-btn" data-action="openQuillmarkSignup">Create a Quillmark account</button>
  <button class="btn btn-sm account-skip" id="lg-skip" data-action="dismissQuillmarkGate">Continue without an account</button>
</div></div>`;
}

function surveyMarkup() {
  const options = SURVEY_SOURCES.map(([value, label]) => html`<label class="account-option"><input type="radio" name="survey-source" value="${value}" data-change-action="surveySourceChanged"> ${label}</label>`);
  return html`<div class="account-layer account-survey" id="acquisition-survey-gate" role="dialog" aria-modal="true" aria-labelledby="survey-title">
<div class="account-card">
  ${BRAND}
  <h2 id="survey-title">Where did you first hear about Quillmark?</h2>
  <p class="account-copy">One quick question before you start. Your answer helps us understand how traders find Quillmark. Required once per account.</p>
  <div class="account-options" role="radiogroup" aria-label="Select one source">${options}</div>
  <label class="account-field" id="survey-other-field" hidden>Where did you hear about us?
    <input class="fi" id="survey-other" minlength="2" maxlength="200" placeholder="Tell us where you found Quillmark"></label>
  <div id="survey-error" class="account-error" role="alert"></div>
  <button class="btn btn-primary account-wide" id="survey-submit" data-action="submitQuillmarkAcquisitionSurvey">Continue to Quillmark</button>
  <p class="account-note">An internet connection is needed to save your answer.</p>
  <button class="btn btn-sm account-skip" data-action="logoutQuillmarkAccount">Sign out</button>
</div></div>`;
}

function signupMarkup() {
  return html`<div class="account-layer" id="desktop-signup" role="dialog" aria-modal="true" aria-labelledby="signup-title">
<div class="account-card account-signup">
  <h2 id="signup-title">Create your account</h2>
  <div id="signup-form">
    <label class="account-field">Username <input class="fi" id="signup-username" autocomplete="username" minlength="3" maxlength="30" pattern="[A-Za-z0-9._\\-]{3,30}" required></label>
    <div class="account-help">3–30 characters: letters, numbers, dots, underscores, or hyphens.</div>
    <label class="account-field">Email <input class="fi" id="signup-email" type="email" autocomplete="email" required></label>
    <label class="account-field">Password <input class="fi" id="signup-password" type="password" autocomplete="new-password" minlength="8" maxlength="128" required></label>
    <label class="account-field">Confirm password <input class="fi" id="signup-confirm" type="password" autocomplete="new-password" minlength="8" maxlength="128" required></label>
    <label class="account-check"><input type="checkbox" id="signup-terms" required> I agree to the <a href="#" data-action="openQuillmarkTerms">Terms of Service</a> and acknowledge the <a href="#" data-action="openQuillmarkPrivacy">Privacy Policy</a>.</label>
    <button class="btn btn-primary account-wide" id="signup-submit" data-action="submitDesktopSignup" disabled>Create account</button>
    <button class="btn btn-sm account-wide" id="signup-verify" data-action="verifyDesktopSignupEmail">Already registered? Verify email</button>
  </div>
  <div id="signup-wait" hidden>
    <p class="account-copy">Click the link in your email to verify your account and sign in to Quillmark.</p>
    <p class="account-email" id="signup-wait-email"></p>
    <p class="account-note">Verification links expire after 5 minutes. Check Spam or Junk too. Clicking the link also signs in this Quillmark installation.</p>
    <p class="account-note">Keep Quillmark open while you verify. You can open the email on another device; this app will finish signing in automatically.</p>
    <p class="account-status" id="signup-status" role="status"></p>
    <button class="btn btn-primary account-wide" id="signup-continue" data-action="continueDesktopSignup" hidden>Continue to sign in</button>
    <button class="btn account-wide" id="signup-resend" data-action="resendDesktopSignup">Resend verification email</button>
    <button class="btn btn-sm account-wide" id="signup-change" data-action="changeDesktopSignupEmail">Change email</button>
  </div>
  <div id="signup-error" class="account-error" role="alert"></div>
  <button class="btn btn-sm account-skip" id="signup-back" data-action="closeDesktopSignup">Back to sign in</button>
</div></div>`;
}

const LAYERS = [
  { id: 'account-gate', markup: gateMarkup },
  { id: 'acquisition-survey-gate', markup: surveyMarkup },
  { id: 'desktop-signup', markup: signupMarkup },
];

let host = null;

function layerHost() {
  if (host) return host;
  host = document.createElement('div');
  host.id = 'account-layers';
  document.body.append(host);
  bindActions(host, { signal: new AbortController().signal });
  return host;
}

/** Opens (draws) or closes the layer `id`; answers its element while open. */
export function layer(id, open) {
  const existing = document.getElementById(id);
  if (!open) {
    existing?.remove();
    return null;
  }
  if (existing) return existing;
  const slot = document.createElement('div');
  setMarkup(slot, LAYERS.find((entry) => entry.id === id).markup());
  const element = slot.firstElementChild;
  layerHost().append(element);
  return element;
}

const byId = (id) => document.getElementById(id);

/** Sets the text of `id` when it is drawn. */
export function setText(id, text) {
  const element = byId(id);
  if (element) element.textContent = text ?? '';
}

/** Shows or hides `id` when it is drawn. */
export function setShown(id, shown) {
  const element = byId(id);
  if (element) element.hidden = !shown;
}

/** Enables or disables `id` when it is drawn. */
export function setEnabled(id, enabled) {
  const element = byId(id);
  if (element) element.disabled = !enabled;
}

/** The value of the field `id` ('' when it is not drawn). */
export const fieldValue = (id) => byId(id)?.value ?? '';

/** Sets the value of the field `id`. */
export function setFieldValue(id, value) {
  const element = byId(id);
  if (element) element.value = value;
}

/** Draws the sign-in panel's changing parts from the account slice. */
export function drawGate(gate) {
  if (!layer('account-gate', gate.visible)) return;
  setText('account-gate-copy', gate.copy);
  setText('account-gate-code', gate.code ?? '');
  setShown('account-gate-code', Boolean(gate.code));
  setText('lg-error', gate.error);
  setText('lg-submit', gate.submitLabel);
  setEnabled('lg-submit', !gate.busy);
  setEnabled('lg-demo-btn', !gate.busy);
}

let surveyReset = 0;

/** Draws the survey's changing parts; a new account's survey starts from an empty form. */
export function drawSurvey(survey) {
  const wasOpen = Boolean(byId('acquisition-survey-gate'));
  const element = layer('acquisition-survey-gate', survey.visible);
  if (!element) return;
  if (survey.reset !== surveyReset) {
    surveyReset = survey.reset;
    for (const input of element.querySelectorAll('input[name="survey-source"]')) input.checked = false;
    setFieldValue('survey-other', '');
    setShown('survey-other-field', false);
  }
  setText('survey-error', survey.error);
  setText('survey-submit', survey.busy ? 'Saving your answer…' : 'Continue to Quillmark');
  setEnabled('survey-submit', !survey.busy);
  if (!wasOpen) element.querySelector('input[name="survey-source"]')?.focus();
}

/** The chosen survey source, or ''. */
export const surveySource = () => document.querySelector('input[name="survey-source"]:checked')?.value ?? '';

/** Keeps Tab and Shift+Tab among the visible enabled controls of the open survey, and ignores Escape. */
export function trapSurveyKeys(event) {
  const element = byId('acquisition-survey-gate');
  if (!element) return;
  if (event.key === 'Escape') {
    event.preventDefault();
    event.stopPropagation();
    return;
  }
  if (event.key !== 'Tab') return;
  const controls = [...element.querySelectorAll('input, button')].filter((c) => !c.disabled && c.offsetParent !== null);
  if (!controls.length) return;
  const index = controls.indexOf(document.activeElement);
  const next = event.shiftKey ? (index <= 0 ? controls.length - 1 : index - 1) : (index + 1) % controls.length;
  event.preventDefault();
  controls[next].focus();
}
