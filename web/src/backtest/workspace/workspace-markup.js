// Markup of the backtest workspace: the header, the chart card with its controls, the order
// buttons, the execution panels, the closed trades and the ledger. Pure: it reads what it is given.
import { html } from '../../lib/index.js';
import {
  AMBIGUITY_RULES, backtestAmbiguityRule, backtestIntegrityNotice, backtestLeverage, ledgerTypeLabel, recentLedgerEntries,
  RULE_LABELS,
} from '../engine/index.js';
import {
  backtestCrosshairLabel, formatPrice, PLAYBACK_SPEEDS, PLAYBACK_TIMEFRAMES, READOUT_HINT,
} from '../../markets/index.js';
import { JUMP_KEYS, JUMP_LABELS, SKIP_DAYS, skipDaysSummary } from '../replay-model/index.js';
import { timeframeOptionsMarkup } from './chart-settings-markup.js';
import { historicalDataText, marketPickerText } from '../setup/index.js';

const jumpTitle = (key) => (key === 'day' ? 'Jump to next day (X)' : JUMP_LABELS[key]);

const options = (list, selected, label = (v) => v) =>
  list.map((v) => html`<option value="${v}"${String(v) === String(selected) ? ' selected' : ''}>${label(v)}</option>`);

const money = (v) => (Number.isFinite(v) ? v.toFixed(2) : '—');
const prices = (record, ...keys) => keys.map((key) => html`<td>${formatPrice(record[key], record.symbol)}</td>`);

/** The whole workspace around an empty chart host; `toolbar` is what other features put in the replay toolbar. */
export function workspaceMarkup({ profileName, state, symbol, timeframe, playback, inWindow, downloadStatus = null, favorites = [], toolbar = [] }) {
  const symbols = state.symbols?.length ? state.symbols : [symbol];
  return html`<div class="backtest-workspace${inWindow ? ' in-window' : ''}">
  <div class="bt-ws-head">
    <div><div class="bt-ws-name">${profileName}</div><div class="bt-ws-sub">Backtesting chart workspace</div></div>
    <span class="bt-save-status" id="bt-save-status"></span>
    <button class="btn btn-sm" data-action="closeBacktestCharts">Close</button>
  </div>
  <div class="card bt-session-card"><div class="bt-session-head"><div class="card-title">Backtesting Session</div>
    <span class="bt-session-actions"><button class="btn btn-sm" data-action="openBacktestProfileOptions">Execution assumptions</button>
    <button class="btn btn-sm" data-action="openBacktestAccountSettings">Account &amp; execution</button></span></div>
    <div class="bt-history" id="bt-history">${historicalDataMarkup(downloadStatus, symbol)}</div>
    <div class="bt-account" id="bt-account"></div>
  </div>
  <div class="card bt-chart-card">
    <div class="bt-controls">
      <select id="bt-symbol" class="input" data-backtest-control="symbol" title="Select market">${options(symbols, symbol, (v) => marketPickerText(downloadStatus, v))}</select>
      <select id="bt-timeframe" class="input" data-backtest-control="timeframe" title="Timeframe">${timeframeOptionsMarkup(state, timeframe)}</select>
      <button class="btn btn-sm" id="bt-custom-interval" data-action="openCustomReplayInterval" title="Add custom interval">+</button>
      <button class="btn btn-sm" data-action="backtestResetView">Reset view</button>
      <button class="btn btn-sm" id="bt-step" data-action="backtestStep" title="Tap S to step · Hold S for 10× playback">Step</button>
      <button class="btn btn-sm" id="bt-play" data-action="backtestTogglePlay" title="Play or pause replay (D)">Play</button>
      <select id="bt-playback-timeframe" class="input" data-backtest-control="playbackTimeframe" title="Playback timeframe">${options(PLAYBACK_TIMEFRAMES, playback.timeframe)}</select>
      <select id="bt-speed" class="input" data-backtest-control="speed" title="Speed">${options(Object.keys(PLAYBACK_SPEEDS), playback.speed, (v) => PLAYBACK_SPEEDS[v])}</select>
      <span class="bt-goto" id="bt-goto">${gotoMarkup(favorites)}</span>
      <button class="btn btn-sm" id="bt-chart-settings" data-action="openBacktestChartSettings">Chart settings</button>
      <span data-bt-chart-style-slot></span>
      <button class="btn btn-sm" data-action="chartIndicators" data-bt-indicators-trigger hidden>Indicators</button>
      ${toolbar}
    </div>
    <div class="chart-indicators bt-indicators" data-bt-indicators></div>
    <div class="bt-readout" id="bt-readout">${READOUT_HINT}</div>
    <div class="bt-chart-workspace" data-bt-workspace><div class="chart-rail bt-tool-rail" data-bt-tool-rail></div>
      <div class="bt-chart-host" id="bt-chart-host"><div class="bt-chart-empty">Load the session to begin.</div></div>
      <div class="bt-exit-notice" id="bt-exit-notice" role="status" hidden></div></div>
    <div class="bt-drawing-metrics" data-bt-drawing-metrics hidden></div>
    <div class="bt-chart-foot">
      <button class="btn btn-sm bt-clock" id="bt-clock" data-action="openReplayTimezoneSettings" title="Time zone"></button>
      <span id="bt-status" class="bt-status"></span>
      <span id="bt-label" class="bt-label"></span>
    </div>
    <div class="bt-trade">
      <div class="bt-trade-fields">
        <label class="field-label">Quantity <input id="bt-qty" class="input" type="number" step="any" min="0" value="1"></label>
        <label class="field-label">Stop loss <input id="bt-sl" class="input" type="number" step="any" min="0"></label>
        <label class="field-label">Take profit <input id="bt-tp" class="input" type="number" step="any" min="0"></label>
      </div>
      <div class="bt-trade-actions">
        <button class="btn btn-sm bt-buy" data-action="backtestMarketOrder" data-side="buy">Buy market</button>
        <button class="btn btn-sm bt-sell" data-action="backtestMarketOrder" data-side="sell">Sell market</button>
        <button class="btn btn-sm btn-primary" id="bt-trade" data-action="backtestOpenTicket" data-side="buy">Trade</button>
        <button class="btn btn-sm" id="bt-drawing-market" data-action="backtestDrawingMarket" title="Place market order using this drawing’s stop loss, take profit, and saved risk">Market</button>
      </div>
    </div>
    <div class="bt-tools" id="bt-tools"></div>
  </div>
  <div class="card bt-panels" id="bt-panels"></div>
</div>`;
}

/** The "Historical data" row of the shown market while the download status is not complete, else nothing. */
export function historicalDataMarkup(downloadStatus, symbol) {
  const text = historicalDataText(downloadStatus, symbol);
  if (!text) return '';
  return html`<span class="field-label">Historical data</span> <span class="bt-history-text">${text}</span>
    <button class="btn btn-sm" data-action="showBacktestDownloadDetails">Details</button>`;
}

/**
 * The "Go to" menu (every jump with its star, and "Session Settings"), the starred jumps as quick
 * buttons beside it, and the next-session jump.
 */
export function gotoMarkup(favorites) {
  const starred = JUMP_KEYS.filter((key) => favorites.includes(key));
  const rows = JUMP_KEYS.map((key) => {
    const on = favorites.includes(key);
    return html`<div class="bt-menu-row"><button class="btn btn-sm" data-action="backtestJump" data-kind="${key}" title="${jumpTitle(key)}">${JUMP_LABELS[key]}</button>
      <button class="bt-star${on ? ' on' : ''}" data-action="toggleReplayJumpFavorite" data-key="${key}"
        title="${on ? 'Remove quick button' : 'Show beside Go to'}" aria-pressed="${on ? 'true' : 'false'}">${on ? '★' : '☆'}</button></div>`;
  });
  return html`<details class="bt-goto-menu"><summary class="btn btn-sm">Go to</summary><div class="bt-menu">${rows}
    <button class="btn btn-sm" data-action="openReplayJumpSettings">Session Settings</button></div></details>
    ${starred.map((key) => html`<button class="btn btn-sm bt-quick-jump" data-action="backtestJump" data-kind="${key}" title="${jumpTitle(key)}">${JUMP_LABELS[key]}</button>`)}
    <button class="btn btn-sm" id="bt-next-session" data-action="backtestJump" data-kind="session" title="Jump to next session (Z)">Next session</button>`;
}

/** The account line: balance, equity, used and free margin, and the risk of the open stops. */
export function accountMarkup(state, figures) {
  return html`<span>Balance ${money(state.balance)} ${state.currency}</span> · <span>Equity ${money(figures.equity)}</span>
    · <span>Used margin ${money(figures.margin)}</span> · <span>Free margin ${money(figures.freeMargin)}</span>
    · <span>Open risk ${money(figures.openRisk)}</span>`;
}

const POSITION_HEAD = ['Market', 'Side', 'Quantity', 'Entry', 'Stop', 'Target', 'P&L', ''];
const ORDER_HEAD = ['Market', 'Order', 'Quantity', 'Entry', 'Stop', 'Target', 'Expires', ''];
const head = (names) => html`<tr>${names.map((n) => html`<th>${n}</th>`)}</tr>`;
const NEW_YORK = 'America/New_York';
export const NO_LEDGER_TEXT = 'No execution events yet';

/** "Long" or "Short" for a side. */
export const sideLabel = (side) => (side === 'sell' ? 'Short' : 'Long');

/** A position's open quantity, with what it opened with once part of it was closed ("0.5 of 1"). */
export const remainingQuantity = (p) => (Number(p.initialQuantity) > p.quantity ? `${p.quantity} of ${p.initialQuantity}` : String(p.quantity));

/** When a pending order expires, in New York time, or "GTC". */
export const orderExpiry = (o) => (Number.isFinite(o.expiresAt) && o.expiresAt ? `${backtestCrosshairLabel(o.expiresAt, NEW_YORK)} NY` : 'GTC');

/** A position's open P&L in the account currency, signed. */
export const openPnlText = (pnl) => (Number.isFinite(pnl) ? `${pnl >= 0 ? '+' : ''}${pnl.toFixed(2)}` : '—');

/**
 * Integrity notice, open positions (with `pnlOf(position)`, their open P&L), pending orders, closed
 * trades (`closedTrades`, markup drawn elsewhere) and the recent ledger with each event's New York replay time.
 */
export function panelsMarkup(state, { formatDateTime, closedTrades = '', pnlOf = () => NaN }) {
  const positions = state.positions.map((p) => html`<tr class="bt-position" data-position-id="${p.id}">
    <td>${p.symbol}</td><td>${sideLabel(p.side)}</td><td>${remainingQuantity(p)}</td>${prices(p, 'entry', 'sl', 'tp')}
    <td data-position-pnl="${p.id}">${openPnlText(pnlOf(p))}</td>
    <td><button class="btn btn-sm" data-action="backtestManagePosition" data-position-id="${p.id}">Manage</button>
    <button class="btn btn-sm" data-action="backtestOpenPartialClose" data-position-id="${p.id}">Partial</button>
    <button class="btn btn-sm" data-action="backtestClosePosition" data-position-id="${p.id}">Close</button></td></tr>`);
  const pending = state.orders.filter((o) => o.status === 'pending').map((o) => html`<tr class="bt-order">
    <td>${o.symbol}</td><td>${sideLabel(o.side)} ${o.type}</td><td>${o.quantity}</td>${prices(o, 'entry', 'sl', 'tp')}
    <td>${orderExpiry(o)}</td>
    <td><button class="btn btn-sm" data-action="backtestEditOrder" data-order-id="${o.id}">Edit</button>
    <button class="btn btn-sm" data-action="backtestCancelOrder" data-order-id="${o.id}">Cancel</button></td></tr>`);
  const ledger = recentLedgerEntries(state.ledger).reverse().map((e) => html`<li class="bt-ledger-entry">
    ${Number.isFinite(e.replayTime) ? html`<time class="bt-ledger-time">${backtestCrosshairLabel(e.replayTime, NEW_YORK)}</time> ` : ''}<b>${ledgerTypeLabel(e.type)}</b> ${e.symbol ?? ''} ${e.detail ?? ''}</li>`);
  return html`<div class="bt-integrity">${backtestIntegrityNotice(state, formatDateTime)}
    <button class="btn btn-sm" data-action="backtestExportLedger">Export ledger</button></div>
  <h4>Open positions</h4><table class="bt-table">${positions.length ? html`${head(POSITION_HEAD)}${positions}` : html`<tr><td>No open positions.</td></tr>`}</table>
  <h4>Pending orders</h4><table class="bt-table">${pending.length ? html`${head(ORDER_HEAD)}${pending}` : html`<tr><td>No pending orders.</td></tr>`}</table>
  ${closedTrades}
  <h4>Execution ledger</h4><ul class="bt-ledger">${ledger.length ? ledger : html`<li class="bt-ledger-empty">${NO_LEDGER_TEXT}</li>`}</ul>`;
}


/** In a set-up profile leverage is each market's execution assumption, not the account's. */
export const PER_MARKET_LEVERAGE_TEXT = 'Leverage and costs are set per market in Execution assumptions.';

/**
 * The account dialog: leverage (in a set-up profile a pointer to the markets' execution
 * assumptions instead), the rule for a candle that reaches stop and target, and the account reset.
 */
export function accountSettingsMarkup(state) {
  const rule = backtestAmbiguityRule(state);
  const leverage = state.profileSetup
    ? html`<p class="bt-note" data-per-market-leverage>${PER_MARKET_LEVERAGE_TEXT}
      <button class="btn btn-sm" data-action="openBacktestProfileOptions">Execution assumptions</button></p>`
    : html`<label class="field-label" for="bt-leverage">Leverage (1:N)</label>
  <input id="bt-leverage" class="input" type="number" min="1" step="1" value="${backtestLeverage(state)}">`;
  return html`<div class="modal-title">Account &amp; execution</div>
  ${leverage}
  <label class="field-label" for="bt-ambiguity">When one candle reaches both stop and target</label>
  <select id="bt-ambiguity" class="input">${AMBIGUITY_RULES.map((r) => html`<option value="${r}"${r === rule ? ' selected' : ''}>${RULE_LABELS[r]}</option>`)}</select>
  <p class="bt-note">Starting balance ${money(Number(state.startingBalance) || 10000)} ${state.currency}. A reset removes pending orders, open positions, closed executions and the ledger; journal entries stay.</p>
  <div class="modal-actions"><button class="btn btn-danger" data-action="resetBacktestAccount">Reset account</button>
    <button class="btn" data-action="closeModal">Cancel</button>
    <button class="btn btn-primary" data-action="saveBacktestAccountSettings">Save</button></div>`;
}

/** The chart's place while the shown market downloads the replay day. */
export function preparingGateMarkup(symbol, statusText) {
  return html`<div class="bt-restore-gate"><p><b>Preparing ${symbol}</b></p><p class="bt-note">${statusText}</p>
  <button class="btn btn-sm" data-action="resumeBacktestDownload">Resume / retry download</button></div>`;
}

/** The dialog of a close whose save failed. */
export function closeFailedMarkup(heading, text, { recoveryClose = false } = {}) {
  return html`<div class="modal-title">${heading}</div><p class="bt-close-failed">${text}</p>
  <div class="modal-actions"><button class="btn" data-action="closeModal">Keep open</button>
  <button class="btn btn-primary" data-action="closeBacktestCharts">Retry close</button>
  ${recoveryClose ? html`<button class="btn" data-action="closeBacktestWithRecoveryCopy">Save recovery copy and close</button>` : ''}</div>`;
}

/** The session settings dialog: the jump times (page "Sessions") and the skipped weekdays (page "Skip days"). */
export function sessionSettingsMarkup({ times, favorites, skipWeekdays, zone }) {
  const skip = new Set(skipWeekdays);
  return html`<div class="modal-title">Session Settings</div>
  <div class="bt-settings-tabs"><button class="btn btn-sm" data-action="showSessionSettingsPage" data-page="sessions">Sessions</button>
    <button class="btn btn-sm" data-action="showSessionSettingsPage" data-page="skip">Skip days</button></div>
  <div class="bt-settings-page" data-settings-page="sessions">
    <p>Set replay jump times and star the shortcuts you want beside Go to.</p>
    ${JUMP_KEYS.map((key) => html`<label class="bt-jump-row"><span>${JUMP_LABELS[key]}</span>
      <input type="text" class="input" data-jump-time="${key}" value="${times[key]}" placeholder="HH:MM">
      <input type="checkbox" data-jump-favorite="${key}"${favorites.includes(key) ? ' checked' : ''} title="Show beside Go to"></label>`)}
    <p class="bt-note">Times shown in ${zone}. Converted for the replay date. Edit a time to schedule it in this timezone. Settings apply to this profile.</p>
  </div>
  <div class="bt-settings-page" data-settings-page="skip" hidden>
    <p>Choose the days Next Day should skip. Your jump time stays the same.</p>
    ${SKIP_DAYS.map(([day, name]) => html`<label class="bt-skip-row"><span>${name}</span>
      <span><input type="checkbox" data-skip-day="${day}"${skip.has(day) ? ' checked' : ''}> Skip</span></label>`)}
    <p id="bt-skip-summary">${skipDaysSummary(skipWeekdays)}</p>
    <button class="btn btn-sm" data-action="clearSkipDays">Clear selection</button>
    <p class="bt-note">${zone} · This profile only · Keep at least one day available</p>
  </div>
  <p id="bt-settings-error" class="bt-close-failed"></p>
  <div class="modal-actions"><button class="btn" data-action="closeModal">Cancel</button>
    <button class="btn btn-primary" data-action="saveReplayJumpSettings">Save</button></div>`;
}
