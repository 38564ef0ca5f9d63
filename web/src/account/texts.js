// The account screens' texts, and the sentences shown for the host's account codes (a code is
// never shown as it came).

export const GATE_COPY = 'Sign in through your browser to use Quillmark. Your journal, trades, screenshots, and charts stay on this computer.';
export const GATE_WAITING_COPY = 'Approve this computer in your browser. This code expires in 10 minutes.';
export const SIGN_IN_LABEL = 'Sign in to Quillmark';
export const OPENING_LABEL = 'Opening browser…';
export const WAITING_LABEL = 'Waiting for approval…';
export const NO_HOST_SIGN_IN = 'Quillmark account sign-in is available in the desktop app.';
export const NO_HOST_SIGN_UP = 'Account creation is available in the desktop app.';
export const APPROVED_NOT_LOADED = 'The account was approved but could not be loaded.';
export const DENIED_TEXT = 'This computer connection was denied.';
export const EXPIRED_TEXT = 'This connection request expired or could not be completed.';
export const POLL_UNREACHABLE_TEXT = 'Quillmark accounts could not be reached just now. Your approval is still awaited; checking again shortly…';
export const POLL_TROUBLE_TEXT = 'Quillmark accounts are having trouble: their reply could not be read. Your approval is still awaited; checking again shortly…';
export const SESSION_EXPIRED_TEXT = 'Your desktop session expired or was revoked. Sign in again. Your local journals remain on this computer.';
export const INTERRUPTED_TEXT = 'Account verification was interrupted. Reopen Quillmark to retry your saved session; signing in again is not required for this error.';
export const SIGNED_OUT_TEXT = 'You are signed out. Your journal stays on this computer.';
export const LOGOUT_FAILED_PREFIX = 'Sign-out did not finish, so you are still signed in: ';
/** The kind of the host's answer when the system credential store cannot be opened: the app works without an account. */
export const NO_STORE_KIND = 'io';
const NO_STORE_PREFIX = 'The system credential store is unavailable: ';
export const NEEDS_SIGN_IN_TEXT = 'AI features need a Quillmark account. Sign in to use them.';
export const CHECKING_ACCOUNT_TEXT = 'Checking your account…';
export const NOT_SIGNED_IN_TEXT = 'Not signed in. Your journal data is stored locally on this computer.';
export const OFFLINE_ACCOUNT_TEXT = 'Offline: Quillmark accounts could not be reached, so your saved sign-in was not checked. It is kept and checked again when you are back online. Your journal data is stored locally on this computer.';

export const SURVEY_CHOICE_TEXT = 'Choose a source and tell us where if you selected Other.';
export const SURVEY_FAILED_TEXT = 'Could not save your answer. Check your internet connection and try again. Your selection is kept.';
export const SURVEY_STILL_REQUIRED = 'Your answer was saved. Reconnect and retry to finish verifying your account.';
export const SURVEY_SOURCES = [
  ['facebook', 'Facebook'], ['instagram', 'Instagram'], ['tiktok', 'TikTok'], ['youtube', 'YouTube'], ['x', 'X (Twitter)'],
  ['threads', 'Threads'], ['snapchat', 'Snapchat'], ['product_hunt', 'Product Hunt'], ['other', 'Other'],
];

export const TERMS_NOT_LOADED = 'Could not load current Terms. Go back and try again.';
export const PASSWORDS_DIFFER = 'Passwords do not match.';
export const USERNAME_RESERVED = 'Choose a username that does not contain Quillmark.';
export const USE_ANOTHER_EMAIL = 'Use another email.';
export const SIGNUP_WAITING = 'Waiting for you to click the verification link…';
export const SIGNUP_VERIFIED = 'Email verified. Opening Quillmark…';
export const SIGNUP_NOT_LOADED = 'Your connection was saved, but account details could not load. Return to sign in and retry, or reopen Quillmark.';
export const SIGNUP_DENIED = 'This connection was cancelled. Start a new sign-in when you are ready.';
export const SIGNUP_INTERRUPTED = 'Connection interrupted. Retrying while this approval request remains valid…';
export const SIGNUP_EXPIRED = 'This connection expired. If you still need to verify your email, request a fresh link. If already verified, continue to sign in.';
export const SIGNUP_RESENT = 'A fresh verification link has been requested. Click the link in the newest email to sign in to Quillmark.';
export const RESEND_LABEL = 'Resend verification email';

const CODE_SENTENCES = {
  quillmark_authorization_superseded: 'This sign-in was replaced by a newer one. Use the code shown now, or start again.',
  quillmark_session_missing: 'No Quillmark account is signed in on this computer.',
  quillmark_session_rejected: SESSION_EXPIRED_TEXT,
  unauthenticated: SESSION_EXPIRED_TEXT,
  quillmark_account_changed: 'The signed-in account changed while this was running. Try again.',
  quillmark_status_superseded: INTERRUPTED_TEXT,
  ai_cycle_usage_limit_reached: 'You have used this period’s AI credits.',
};

/**
 * The sentence for a host failure: account codes become sentences (a credit limit with its reset
 * time names the day), other service codes a general sentence, every other text stays as it is.
 */
export function accountErrorText(error) {
  const text = String(error?.message ?? error ?? '');
  const limit = /^ai_cycle_usage_limit_reached:(\d+)$/.exec(text);
  if (limit) {
    const when = new Date(Number(limit[1]));
    return `${CODE_SENTENCES.ai_cycle_usage_limit_reached} They refill on ${when.toLocaleString()}.`;
  }
  if (Object.hasOwn(CODE_SENTENCES, text)) return CODE_SENTENCES[text];
  if (/^[a-z0-9_]{1,100}$/.test(text)) return 'Quillmark accounts could not complete this request. Please try again.';
  return text || 'Quillmark accounts could not complete this request. Please try again.';
}

/**
 * The account card's line without an account (`state`: the account slice): still being looked up,
 * offline with a saved session, no credential store (the host's text told), or simply signed out.
 */
export function signedOutText({ connection, lookupError, lookupKind, checking }) {
  if (checking) return CHECKING_ACCOUNT_TEXT;
  if (lookupKind === NO_STORE_KIND) return `${lookupError}. Quillmark works without an account; your journal data is stored locally on this computer.`;
  return connection === 'offline' ? OFFLINE_ACCOUNT_TEXT : NOT_SIGNED_IN_TEXT;
}

/**
 * Why sign-in cannot start without a credential store (`text`: the host's answer, the store's own words after its
 * fixed beginning): an approval would issue a session there was no place to keep.
 */
export function noStoreSignInText(text) {
  const detail = String(text ?? '').startsWith(NO_STORE_PREFIX) ? String(text).slice(NO_STORE_PREFIX.length) : String(text ?? '');
  return `Sign-in is unavailable: the system credential store, where Quillmark keeps your sign-in, cannot be reached${detail ? ` (${detail})` : ''}. Quillmark works without an account; your journal data is stored locally on this computer.`;
}

/** The sentence for a failure of a sign-in step: a credential store out of reach says why sign-in is unavailable. */
export const signInErrorText = (error) => (error?.code === NO_STORE_KIND ? noStoreSignInText(error.message) : accountErrorText(error));
