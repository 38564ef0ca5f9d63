// The editor's market update of a journal trade: downloads the latest history of the trade's instrument
// on request (`update_dukascopy_market`), with the running state, a cancel and a status line.
import { bus, store, toast } from '../app/index.js';
import { clearBacktestCandleMemory } from '../backtest/index.js';
import { feedCode, marketCode, tradeEntryDateTimeValue } from '../markets/index.js';
import { editorTrade } from '../journal/index.js';
import { friendlyMarketDataError, html, newYorkDateTimeToUtc, replaceWithMarkup } from '../lib/index.js';
import { invoke } from '../platform/index.js';
import { activeProfileType } from '../profiles/index.js';
import { backtestNyFacts } from './ny-facts.js';

export const MARKET_DEFAULT_TEXT = 'Downloads only when you click. Latest candle times are shown in New York time.';
export const MARKET_BUSY_TEXT = 'Another market-data download is running. Wait for it to finish.';
export const MARKET_UNSUPPORTED_TEXT = 'Choose a supported market first.';

/** In memory: the symbol being updated, whether it runs, and the status line. */
const tradeMarketUpdate = { symbol: '', running: false, message: MARKET_DEFAULT_TEXT };

const downloadRunning = () => Boolean(store.get('marketData')?.running) || tradeMarketUpdate.running;

/**
 * The UTC calendar date sent for a trade's market update: of the entry time (YYYY-MM-DDTHH:MM), else of the
 * trade date at 00:00, read as New York time; null when neither can be read.
 */
export function marketUpdateTradeDate(entryDateTime, date) {
  const m = /^(\d{4}-\d{2}-\d{2})T(\d{2}):(\d{2})/.exec(entryDateTime ?? '');
  const ms = m ? newYorkDateTimeToUtc(m[1], Number(m[2]), Number(m[3])) : newYorkDateTimeToUtc(date ?? '');
  return Number.isFinite(ms) ? new Date(ms).toISOString().slice(0, 10) : null;
}

/** The status text after an update of `symbol` answered `result` ({latestTimestamp, missingDays}). */
export function marketUpdateMessage(symbol, result) {
  const latest = backtestNyFacts(result?.latestTimestamp);
  if (!latest) return `${symbol}: no historical candles are available yet. Try again later.`;
  const missing = Array.isArray(result?.missingDays) && result.missingDays.length ? ' Some requested dates are not published or have no candles yet.' : '';
  return `${symbol} updated · Latest available candle: ${latest.label}.${missing}`;
}

/** The market panel (journal profiles only). */
export function marketPanelMarkup(trade) {
  if (activeProfileType() !== 'journal' || !trade) return '';
  const symbol = marketCode(trade.pair);
  const supported = Boolean(feedCode(symbol));
  const running = tradeMarketUpdate.running && tradeMarketUpdate.symbol === symbol;
  return html`<section class="ed-sec market-update" id="trade-market-panel"><h3>Market data</h3>
    <div class="sim-add"><button type="button" class="btn btn-sm" data-action="updateTradeMarket"${!supported || downloadRunning() ? ' disabled' : ''}>Update ${symbol || 'market'} market</button>
    ${running ? html`<button type="button" class="btn btn-sm" data-action="cancelTradeMarketUpdate">Cancel update</button>` : ''}</div>
    <div class="hint" id="trade-market-status">${tradeMarketUpdate.message}</div></section>`;
}

function refreshTradeMarketUpdateControls() {
  const panel = document.getElementById('trade-market-panel');
  if (panel) replaceWithMarkup(panel, marketPanelMarkup(editorTrade()));
}

async function updateTradeMarket() {
  const trade = editorTrade();
  if (!trade) return;
  if (downloadRunning()) {
    toast(MARKET_BUSY_TEXT);
    return;
  }
  const symbol = marketCode(trade.pair);
  const provider = feedCode(symbol);
  if (!provider) {
    toast(MARKET_UNSUPPORTED_TEXT);
    return;
  }
  const entry = document.getElementById('trade-replay-entry')?.value || tradeEntryDateTimeValue(trade);
  Object.assign(tradeMarketUpdate, { symbol, running: true, message: `Checking ${symbol} cached data…` });
  bus.emit('market:download-running', { running: true });
  refreshTradeMarketUpdateControls();
  try {
    const result = await invoke('update_dukascopy_market', { symbol: provider, tradeDate: marketUpdateTradeDate(entry, trade.date) });
    tradeMarketUpdate.message = marketUpdateMessage(symbol, result);
  } catch (error) {
    tradeMarketUpdate.message = `${symbol} · ${friendlyMarketDataError(error)}`;
  } finally {
    tradeMarketUpdate.running = false;
    clearBacktestCandleMemory();
    // The market feature reloads its cache list when the download ends.
    bus.emit('market:download-running', { running: false });
    toast(tradeMarketUpdate.message);
    refreshTradeMarketUpdateControls();
  }
}

async function cancelTradeMarketUpdate() {
  tradeMarketUpdate.message = `Cancelling ${tradeMarketUpdate.symbol} update… Completed days remain saved.`;
  refreshTradeMarketUpdateControls();
  await invoke('cancel_dukascopy_download', {}).catch(() => {});
}

export const marketActions = { updateTradeMarket, cancelTradeMarketUpdate };
