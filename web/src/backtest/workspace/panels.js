// What one workspace draws from its model: the panels (open positions, pending orders, closed
// trades, ledger), the account line with each position's open P&L, the replay status line, clock
// and Play button, and the download texts of the "Historical data" row and the market picker.
import { slotMarkup } from '../../app/index.js';
import { countText, setMarkup } from '../../lib/index.js';
import { replayClockText } from '../../markets/index.js';
import { marketPickerText, replayDownloadLabel } from '../setup/index.js';
import { downloadStatusOf } from '../creator/index.js';
import { replayDisplayZone } from './display-settings.js';
import { accountMarkup, historicalDataMarkup, openPnlText, panelsMarkup } from './workspace-markup.js';

/**
 * `open()` tells whether the workspace still shows; `find(id)` answers an element of it inside `root`; `model` is
 * its replay model; `state()` the backtest state; `trading()` the chart trading on show (or null);
 * `playing()` whether playback runs.
 */
export function createPanels({ root, open, find, model, profileId, state, trading, playing }) {
  const setText = (id, text) => {
    const el = find(id);
    if (el) el.textContent = text;
  };

  // While the replay moves, the engine's changes only mark the panels due: the move ends with the
  // status drawn, which draws them then, so a step builds the panels and moves the order lines once.
  function drawPanels() {
    if (!model.panelsDrawable()) return;
    const current = state();
    if (!open() || !current) return;
    const panels = find('bt-panels');
    if (panels) {
      setMarkup(panels, panelsMarkup(current, {
        formatDateTime: (iso) => new Date(iso).toLocaleString(), closedTrades: slotMarkup('backtest:closed-trades', current), pnlOf: (p) => model.engine?.backtestOpenPnl(p) ?? NaN,
      }));
    }
    drawAccount();
    trading()?.refresh();
  }

  // Equity, margin and each position's P&L move with every step, not only when the engine changes something.
  function drawAccount() {
    const account = find('bt-account');
    if (!account || !model.engine || !state()) return;
    setMarkup(account, accountMarkup(state(), model.engine.backtestAccountSnapshot()));
    for (const p of state().positions) {
      const cell = root.querySelector(`[data-position-pnl="${CSS.escape(p.id)}"]`);
      if (cell) cell.textContent = openPnlText(model.engine.backtestOpenPnl(p));
    }
  }

  function drawStatus() {
    const r = model.replay;
    if (!r) return;
    const present = r.presentTime();
    setText('bt-clock', present === null ? '' : replayClockText(present, replayDisplayZone()));
    const showing = r.chart.replayCursor === null ? '' : `Showing candle ${countText(r.chart.replayCursor + 1)} of ${countText(r.timeline().length)}`;
    const download = replayDownloadLabel(downloadStatusOf(profileId), model.symbol, { atLastBar: r.atEnd(), endDate: state()?.endDate });
    setText('bt-status', [showing, model.pausedText(), download].filter(Boolean).join(' · '));
    setText('bt-label', `${r.chart.timeframe} · ${countText(r.bars.length)} candles`);
    const play = find('bt-play');
    if (play) play.textContent = playing() ? 'Pause' : 'Play';
    if (model.panelsDue) {
      drawPanels();
      return;
    }
    drawAccount();
    trading()?.refresh();
  }

  // The "Historical data" row and the market picker's download labels follow the download status.
  function drawDownloadTexts() {
    const status = downloadStatusOf(profileId);
    const row = find('bt-history');
    if (row) setMarkup(row, historicalDataMarkup(status, model.symbol));
    for (const option of find('bt-symbol')?.options ?? []) {
      const text = marketPickerText(status, option.value);
      if (option.textContent !== text) option.textContent = text;
    }
  }

  return { drawPanels, drawStatus, drawDownloadTexts };
}
