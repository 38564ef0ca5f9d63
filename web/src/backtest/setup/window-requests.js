// Data requests from the backtest charts window to the main window, which owns the downloads,
// and their acknowledgements.

export const DOWNLOAD_STATUS_EVENT = 'quillmark-backtest-download-status';
export const DOWNLOAD_PAUSE_EVENT = 'quillmark-backtest-download-pause';
export const DOWNLOAD_RESUME_EVENT = 'quillmark-backtest-download-resume';
export const WINDOW_REQUEST_EVENT = 'quillmark-backtest-window-request';
export const REQUEST_ACK_EVENT = 'quillmark-backtest-request-ack';
export const ACK_TIMEOUT_MS = 10_000;
export const NOT_ACKNOWLEDGED = 'The journal window did not acknowledge the data request. Keep it open and retry.';

/**
 * `requestMainDownload` for a secondary window. Needs `emit(event, payload)` → promise,
 * `listen(event, handler)` → promise of an unlisten function (handler gets {payload}),
 * `randomId()`, and `timers` {setTimeout, clearTimeout}. One request per profile, end and
 * symbol is in flight at a time; a repeated one joins it.
 */
const realTimers = { setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (id) => clearTimeout(id) };

export function createMainDownloadRequester({ emit, listen, randomId, timers = realTimers }) {
  const inFlight = new Map();

  async function send(profileId, requestedEnd, symbol) {
    const requestId = randomId();
    let settled = false;
    let unlisten = null;
    let timer = null;
    try {
      await new Promise((resolve, reject) => {
        timer = timers.setTimeout(() => reject(NOT_ACKNOWLEDGED), ACK_TIMEOUT_MS);
        listen(REQUEST_ACK_EVENT, ({ payload }) => {
          if (payload?.requestId === requestId && payload?.profileId === profileId) resolve();
        }).then((off) => {
          if (settled) return off();
          unlisten = off;
          return emit(WINDOW_REQUEST_EVENT, { profileId, requestedEnd, symbol, requestId });
        }).catch(reject);
      });
    } finally {
      settled = true;
      timers.clearTimeout(timer);
      unlisten?.();
    }
  }

  return function requestMainDownload(profileId, requestedEnd, symbol) {
    const key = `${profileId}|${requestedEnd ?? ''}|${symbol ?? ''}`;
    if (!inFlight.has(key)) inFlight.set(key, send(profileId, requestedEnd, symbol).finally(() => inFlight.delete(key)));
    return inFlight.get(key);
  };
}
