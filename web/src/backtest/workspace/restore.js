// Missing market data of a backtest profile: the gate that keeps the chart locked, the restore of
// every market one after another (cancellable: the cancel stops the host's running download
// without naming the profile, so a later restore in the same run downloads again) and the retry
// of the shown market.
import { html } from '../../lib/index.js';

export const RESTORE_GATE_TEXT = 'Charts are locked until all selected markets are ready at your saved replay date.';
export const RESTORE_CANCEL_QUESTION =
  'Cancel profile data recovery? Completed days will remain safely cached and the profile can resume recovery later.';
export const RESTORE_BUSY_TEXT = 'Historical market data is already being prepared.';
export const RESTORE_CANCELLED_TEXT = 'Profile recovery cancelled. Completed days were kept.';
export const RESTORE_DONE_TEXT = 'All profile market data is restored.';

const covers = (ranges, from, to) => (ranges ?? []).some((r) => r.from <= from && r.to >= to);

/** Whether every market of a status holds its restore window. */
export const backtestRestoreReady = (status) =>
  !!status?.restoreWindow && (status.symbols ?? Object.keys(status.markets ?? {}))
    .every((s) => covers(status.markets?.[s]?.ranges, status.restoreWindow.from, status.restoreWindow.to));

/** Whether the chart stays locked: a restore window not yet held, or no status and nothing prepared. */
export function restoreGateNeeded(status, state) {
  if (status?.restoreWindow) return !backtestRestoreReady(status);
  return !status && state?.dataPreparation?.status === 'pending';
}

/** The failure summary: "2 markets could not be restored." */
export const restoreFailureText = (count) => `${count} market${count === 1 ? '' : 's'} could not be restored.`;

/**
 * Restores each market in turn: `download(symbol)` runs the host download; `row(symbol, text)`
 * shows progress; `mark(symbol, ok, error)` records the outcome (and saves); `cancelled()` is read
 * between markets. Answers {cancelled, failed} (failed: the symbols that could not be restored).
 */
export async function runProfileRestore({ symbols, download, row, mark, cancelled, errorText = (e) => String(e?.message ?? e) }) {
  const failed = [];
  for (const symbol of symbols) {
    if (cancelled()) return { cancelled: true, failed };
    row(symbol, 'Checking saved profile range…');
    try {
      await download(symbol);
      if (cancelled()) return { cancelled: true, failed };
      row(symbol, 'Ready');
      await mark(symbol, true, null);
    } catch (error) {
      if (cancelled()) return { cancelled: true, failed };
      const text = errorText(error);
      row(symbol, `Failed · ${text}`);
      failed.push(symbol);
      await mark(symbol, false, text);
    }
  }
  return { cancelled: cancelled(), failed };
}

/** The gate in the chart host: its text and the restore button. */
export const restoreGateMarkup = (text) => html`<div class="bt-restore-gate"><p>${text}</p>
  <button class="btn btn-sm" data-action="restoreBacktestProfileData">Restore profile data</button></div>`;

/** The restore dialog with one row per market. */
export const restoreDialogMarkup = ({ startDate, endDate, symbols }) => html`<div class="modal-title">Restore profile data</div>
  <p>${startDate} – ${endDate}</p>
  <p>Quillmark will restore every missing market required by this profile. No date selection is needed.</p>
  <p id="bt-restore-summary">Checking profile coverage…</p>
  <ul class="bt-restore-rows">${symbols.map((s) => html`<li><b>${s}</b> <span data-restore-row="${s}">Waiting</span></li>`)}</ul>
  <div class="modal-actions" id="bt-restore-actions"><button class="btn" data-action="cancelBacktestRecovery">Cancel recovery</button></div>`;
