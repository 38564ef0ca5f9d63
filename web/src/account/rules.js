// The account screens' rules that need no page: attempt ids, poll pacing, form checks, waits.

/** The wait between two polls: the service's interval in seconds (3 when missing or 0), never under 3 s. */
export function pollDelayMs(interval) {
  const seconds = Number(interval) || 3;
  return Math.max(3000, seconds * 1000);
}

const randomPart = (random) => Math.floor(random() * 36 ** 8).toString(36);

/** The sign-in panel's attempt id: time in base 36, the attempt version, a random part. */
export const signInAttemptId = (version, now, random) => `${now.toString(36)}_${version}_${randomPart(random)}`;

/** The sign-up dialog's attempt id. */
export const signUpAttemptId = (version, now) => `signup_${now.toString(36)}_${version}`;

/** An e-mail as it is sent: trimmed and lower-cased. */
export const tidyEmail = (email) => String(email ?? '').trim().toLowerCase();

/** Why the survey answer cannot be sent, or null: a source, and for Other 2 to 200 characters. */
export function surveyProblem(source, other) {
  if (!source) return 'choose';
  if (source === 'other') {
    const length = String(other ?? '').trim().length;
    if (length < 2 || length > 200) return 'choose';
  }
  return null;
}

/** Whether the account must answer the survey: signed in and `acquisitionSurvey.required` not false. */
export const surveyRequired = (account) => Boolean(account) && account.acquisitionSurvey?.required !== false;

/** Why the sign-up form cannot be sent, or null. */
export function signupFormProblem({ username, email, password, confirm, termsAccepted }) {
  const name = String(username ?? '').trim();
  if (!/^[A-Za-z0-9._-]{3,30}$/.test(name)) return 'username';
  if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(tidyEmail(email))) return 'email';
  if (String(password ?? '').length < 8 || String(password ?? '').length > 128) return 'password';
  if (password !== confirm) return 'mismatch';
  if (/quillmark/i.test(name)) return 'reserved';
  if (termsAccepted !== true) return 'terms';
  return null;
}

/** A resend cooldown in seconds: the service's wait, at least 60. */
export const cooldownSeconds = (retryAfter) => Math.max(60, Number(retryAfter) || 0);

/** The resend button's label with `remainingMs` of cooldown left. */
export function resendLabel(remainingMs) {
  return remainingMs > 0 ? `Resend in ${Math.ceil(remainingMs / 1000)}s` : 'Resend verification email';
}

/** A valid user code of the sign-up flow: four letters of the code alphabet, "-", four more. */
export const isUserCode = (code) => /^[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$/.test(String(code ?? ''));
