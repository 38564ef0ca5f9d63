// Missing candles of one workspace: the profile's markets downloaded again where days are missing
// (cancellable, with its dialog) and the shown market's retry, each marking the data preparation
// in the state and reloading the chart.
import { closeModal, showModal, toast } from '../../app/index.js';
import { invoke } from '../../platform/index.js';
import { friendlyMarketDataError, html, setMarkup } from '../../lib/index.js';
import { replayReadArgs } from '../../markets/index.js';
import { downloadBusy, readDownloadStatus, resumeBacktestDownload } from '../creator/index.js';
import { changeBacktestState } from '../session-state.js';
import { forgetCandles } from '../replay-model/index.js';
import {
  RESTORE_BUSY_TEXT, RESTORE_CANCEL_QUESTION, RESTORE_CANCELLED_TEXT, RESTORE_DONE_TEXT, restoreDialogMarkup, restoreFailureText, runProfileRestore,
} from './restore.js';

/**
 * `profileId`; `symbol()` the shown market; `state()` the backtest state; `saveNow()` answers the
 * session's write; `reload()` loads the chart again; `memory` is the candle memory to forget from.
 */
export function createMarketData({ profileId, symbol, state, saveNow, reload, memory }) {
  const recovery = { running: false, cancelled: false };

  function markPreparation(market, ok, error) {
    const prep = state().dataPreparation ?? { status: 'pending', symbols: {}, errors: {} };
    const errors = { ...prep.errors };
    delete errors[market];
    changeBacktestState({
      dataPreparation: { ...prep, symbols: { ...prep.symbols, [market]: ok ? 'ready' : 'failed' }, errors: ok ? errors : { ...errors, [market]: error } },
    });
  }

  const downloadArgs = (market, s, forceRedownload) => ({
    symbol: replayReadArgs(market, 0, 0).symbol, fromDate: s.startDate, toDate: s.endDate, priceType: 'mid', profileId, forceRedownload,
  });

  /** Downloads every market of the profile again where days are missing; cancellable. */
  async function restore() {
    const s = state();
    if (!s) return;
    const status = await readDownloadStatus(profileId);
    if (status && status.phase !== 'complete') {
      await resumeBacktestDownload();
      return;
    }
    if (recovery.running || downloadBusy.running()) {
      toast(RESTORE_BUSY_TEXT);
      return;
    }
    const symbols = [...(s.symbols ?? [symbol()])];
    recovery.running = true;
    recovery.cancelled = false;
    downloadBusy.set(true);
    showModal(restoreDialogMarkup({ startDate: s.startDate, endDate: s.endDate, symbols }));
    changeBacktestState({ dataPreparation: { ...(s.dataPreparation ?? {}), status: 'preparing' } });
    const row = (market, text) => {
      const el = document.querySelector(`#modal [data-restore-row="${CSS.escape(market)}"]`);
      if (el) el.textContent = text;
    };
    let result;
    try {
      result = await runProfileRestore({
        symbols,
        download: (market) => invoke('download_dukascopy_m1', downloadArgs(market, s, false)),
        row,
        mark: (market, ok, error) => {
          markPreparation(market, ok, error);
          return saveNow().catch(() => {});
        },
        cancelled: () => recovery.cancelled,
        errorText: friendlyMarketDataError,
      });
    } finally {
      recovery.running = false;
      downloadBusy.set(false);
      forgetCandles(memory, profileId);
    }
    changeBacktestState({ dataPreparation: { ...s.dataPreparation, status: result.cancelled || result.failed.length ? 'partial' : 'ready' } });
    saveNow().catch(() => {});
    if (result.cancelled) {
      closeModal();
      toast(RESTORE_CANCELLED_TEXT);
    } else if (result.failed.length) {
      const summary = document.getElementById('bt-restore-summary');
      if (summary) summary.textContent = restoreFailureText(result.failed.length);
      const actions = document.getElementById('bt-restore-actions');
      if (actions) {
        setMarkup(actions, html`<button class="btn" data-action="closeModal">Close</button>
        <button class="btn btn-primary" data-action="restoreBacktestProfileData">Retry restore</button>`);
      }
    } else {
      closeModal();
      toast(RESTORE_DONE_TEXT);
    }
    await reload();
  }

  /** Asks, then stops the running restore; the host's download is cancelled without a profile id. */
  async function requestCancel() {
    if (!recovery.running || !globalThis.confirm(RESTORE_CANCEL_QUESTION)) return;
    recovery.cancelled = true;
    const summary = document.getElementById('bt-restore-summary');
    if (summary) summary.textContent = 'Cancelling recovery…';
    await invoke('cancel_dukascopy_download', {}).catch(() => {});
  }

  /** Downloads the shown market again (forced when asked) and reloads the chart. */
  async function retryShown(forceRedownload = false) {
    const s = state();
    const market = symbol();
    if (!s || !market) return;
    if (downloadBusy.running() || recovery.running) {
      toast('Historical data is already downloading. See Download details for progress.');
      return;
    }
    toast(`Preparing ${market} historical data…`);
    downloadBusy.set(true);
    try {
      await invoke('download_dukascopy_m1', downloadArgs(market, s, forceRedownload));
      markPreparation(market, true, null);
      forgetCandles(memory, profileId, market);
    } catch (error) {
      markPreparation(market, false, friendlyMarketDataError(error));
    } finally {
      downloadBusy.set(false);
    }
    await saveNow().catch(() => {});
    await reload();
  }

  return { restore, requestCancel, retryShown, restoring: () => recovery.running };
}
