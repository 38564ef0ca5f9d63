// The window's update state and how each answer, failure and installer event changes it. Pure:
// no DOM, no host; the feature module applies these to its store slice.

export const UPDATE_STATUS_EVENT = 'quillmark://update-status';
export const UPDATE_PROGRESS_EVENT = 'quillmark://update-download-progress';
export const UPDATE_PREPARE_EVENT = 'quillmark-update-prepare-window';
export const UPDATE_WINDOW_READY_EVENT = 'quillmark-update-window-ready';
export const UPDATE_CANCEL_EVENT = 'quillmark-update-cancel-preparation';

export const STARTUP_CHECK_DELAY_MS = 5_000;

export const TEXTS = {
  idle: 'Check for updates when you are ready.',
  noHost: 'App updates are available in the installed Windows app.',
  checking: 'Checking for updates…',
  disabled: 'Updates are disabled in development previews. Use the installed release app.',
  ready: 'An update is ready. Install whenever you are ready to restart.',
  latest: 'You have the latest available update.',
  checkFailed: 'Could not check for updates. Your current app remains available.',
  checkFailedToast: 'Could not check for updates. Please try again later.',
  confirm: 'Update Quillmark now? Your work will be saved, chart windows will close, and the app will restart.',
  preparing: 'Preparing to update…',
  downloading: 'Downloading update…',
  verifying: 'Verifying and installing update. Quillmark will restart…',
  restarting: 'Update installed. Restarting Quillmark…',
  installedNoRestart: 'Update installed. Please restart Quillmark if it has not reopened.',
  notCompleted: 'Update was not completed. Your saved data has not been removed.',
  savingReplay: 'Saving your replay before updating…',
};

/** `quillmarkUpdate` at the start of a window. */
export const initialUpdateState = () => ({
  available: false,
  supported: null,
  checking: false,
  installing: false,
  secondarySaved: false,
  notes: '',
  date: null,
  message: TEXTS.idle,
  error: '',
  bytes: 0,
  total: null,
});

/** The state after `check_app_update` answered. */
export function afterCheck(answer) {
  const supported = answer?.supported === true;
  const available = supported && answer?.available === true;
  const notes = typeof answer?.notes === 'string' ? answer.notes : '';
  let message = TEXTS.latest;
  if (!supported) message = notes || TEXTS.disabled;
  else if (available) message = TEXTS.ready;
  return { supported, available, notes, date: typeof answer?.date === 'string' ? answer.date : null, message };
}

/** The state after a check failed with `error`. */
export const afterCheckFailure = (error) => ({ message: TEXTS.checkFailed, error: errorText(error) });

/** The text of a failure, whatever was thrown. */
export const errorText = (error) => (error instanceof Error ? error.message : String(error ?? ''));

/** The state after a download-progress event ({chunkLength, contentLength}). */
export function afterProgress(state, payload) {
  const chunk = Number(payload?.chunkLength);
  const bytes = state.bytes + (Number.isFinite(chunk) ? Math.max(0, chunk) : 0);
  const announced = Number(payload?.contentLength);
  const total = Number.isFinite(announced) && announced !== 0 ? announced : null;
  const message = total === null
    ? `Downloading update…`
    : `Downloading update · ${Math.min(100, Math.floor((bytes / total) * 100))}%`;
  return { bytes, total, message };
}

const STATUS_MESSAGES = { PENDING: TEXTS.downloading, DOWNLOADED: TEXTS.verifying, DONE: TEXTS.restarting };

/** The message an update-status event shows, or null when it leaves the message alone. */
export const statusMessage = (status) => STATUS_MESSAGES[status] ?? null;

/** The state an install attempt starts from. */
export const installStarted = () => ({
  installing: true, secondarySaved: false, error: '', bytes: 0, total: null, message: TEXTS.preparing,
});

/** The request id of one backtest-window preparation: "update-", the time, "-", random digits in base 36. */
export const updateRequestId = (now = Date.now(), random = Math.random) => `update-${now}-${random().toString(36).slice(2)}`;
