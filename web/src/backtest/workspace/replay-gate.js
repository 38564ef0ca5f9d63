// The backtest workspace's replay over history downloaded in windows: refused steps onto days a
// market does not hold yet, jumps that ask for the days they need, and the next window asked for
// as the replay nears the end of the wanted one. The main window queues the days itself; the
// charts window asks the main window, which owns the downloads.
import { isMainWindow, toast } from '../../app/index.js';
import { emit, listen } from '../../platform/index.js';
import { createMainDownloadRequester } from '../setup/index.js';
import { downloadQueue, downloadStatusOf } from '../creator/index.js';
import { JUMP_UNAVAILABLE_TEXT } from '../../markets/index.js';
import {
  forwardMoveRefused, JUMP_CHECKING_TEXT, JUMP_REFRESH_FAILED, REPLAY_PAUSED_TEXT, replayExtensionTarget, shownMarketPreparation,
  windowedJumpOutcome,
} from '../replay-model/index.js';

const log = (text) => (error) => console.error(text, error);

let requester = null;
const requestMainDownload = (profileId, requestedEnd, symbol) => {
  requester ??= createMainDownloadRequester({ emit, listen, randomId: () => globalThis.crypto.randomUUID() });
  return requester(profileId, requestedEnd, symbol);
};

const windowedStatus = (profileId) => {
  const status = downloadStatusOf(profileId);
  return status?.windowed ? status : null;
};

/** Asks for the days through `requestedEnd`, `symbol` first; false when the queue takes no requests (paused or needing attention). */
async function requestDays(profileId, status, requestedEnd, symbol) {
  if (!isMainWindow()) {
    await requestMainDownload(profileId, requestedEnd, symbol);
    return true;
  }
  return downloadQueue.handleWindowRequest(status, { requestedEnd, symbol });
}

/**
 * Whether the replay may take its next step of `timeframe`; a step onto a day a market of the
 * profile does not hold yet is refused with a message (the caller's playback then stops).
 */
export function replayStepAllowed(profileId, symbols, replay, timeframe) {
  const status = windowedStatus(profileId);
  if (!status || !replay) return true;
  const from = replay.presentTime();
  const to = replay.sourceTime(replay.nextStepCursor(timeframe));
  if (from === null || !forwardMoveRefused(status, symbols, from, to)) return true;
  toast(REPLAY_PAUSED_TEXT);
  return false;
}

/** After the present moved: the next window is asked for once the replay is within 14 days of the wanted end. */
export function extendReplayWindow(profileId, symbol, seconds) {
  const status = windowedStatus(profileId);
  const target = replayExtensionTarget(status, seconds);
  if (!target) return;
  const asked = isMainWindow() ? downloadQueue.extend(status, seconds) : requestMainDownload(profileId, target, symbol);
  Promise.resolve(asked).catch(log('The next replay window could not be requested'));
}

/**
 * A jump in a windowed profile: answers true when the caller moves to the destination; otherwise
 * the missing days are asked for, or the end of the data is told, and it answers false. Null
 * when the profile is not downloaded in windows (the caller's own rules apply).
 */
export function gateReplayJump(profileId, { symbols, shown, destination }) {
  const status = windowedStatus(profileId);
  if (!status) return null;
  const outcome = windowedJumpOutcome(status, { symbols, shown, destination });
  if (outcome.move) return true;
  if (!outcome.request) {
    toast(outcome.text);
    return false;
  }
  toast(JUMP_CHECKING_TEXT);
  requestDays(profileId, status, outcome.request.requestedEnd, outcome.request.symbol)
    .then((taken) => toast(taken ? outcome.text : JUMP_UNAVAILABLE_TEXT), (error) => toast(`${JUMP_REFRESH_FAILED}${String(error?.message ?? error)}`));
  return false;
}

/**
 * Before the shown market's chart loads: when it does not hold the replay day, its days are asked
 * for first and the answer is the status to show ("Preparing <symbol>"); null when it may load.
 */
export function prepareShownMarket(profileId, symbol, seconds) {
  const status = windowedStatus(profileId);
  const preparation = shownMarketPreparation(status, symbol, seconds);
  if (!preparation) return null;
  requestDays(profileId, status, preparation.requestedEnd, symbol).catch(log('The shown market could not be queued first'));
  return status;
}
