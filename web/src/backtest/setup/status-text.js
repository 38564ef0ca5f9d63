// Texts of a download status: market labels, the summary line, the creation rows, the details
// lines and the replay toolbar's indicator.
import { daysBetween, minDay } from './days.js';
import { coveredThrough, isConversionDownload, marketCovers } from './download-status.js';

/** A market's label (`backtestDownloadLabel`). */
export function backtestDownloadLabel(market) {
  switch (market?.phase) {
    case 'complete': return 'Complete';
    case 'ready': return 'Ready';
    case 'needs-attention': return 'Needs attention';
    case 'paused': return 'Paused—resume download';
    case 'retrying': return 'Retrying automatically';
    case 'downloading': return 'Downloading';
    default: return 'Waiting';
  }
}

/**
 * The replay status's download label of the shown market while its download has not completed:
 * "Waiting for more market data · available through <day>" at the last loaded bar when data ends
 * before the session end, else the market's label and, when known, " · available through <day>".
 */
export function replayDownloadLabel(status, symbol, { atLastBar = false, endDate = '' } = {}) {
  const market = status?.markets?.[symbol];
  if (!market || market.phase === 'complete') return '';
  const through = coveredThrough(status, symbol);
  if (atLastBar && through && (!endDate || through < endDate)) return `Waiting for more market data · available through ${through}`;
  return historicalDataText(status, symbol);
}

/**
 * The workspace's "Historical data" row for the shown market while the status is not complete:
 * its label and, when known, " · available through <day>"; '' when the row is hidden.
 */
export function historicalDataText(status, symbol) {
  const market = status?.markets?.[symbol];
  if (!market || status.phase === 'complete') return '';
  const through = coveredThrough(status, symbol);
  return `${backtestDownloadLabel(market)}${through ? ` · available through ${through}` : ''}`;
}

/** A market's entry in the market picker: the symbol, its download label and " · through <day>" when known. */
export function marketPickerText(status, symbol) {
  const market = status?.markets?.[symbol];
  if (!market) return symbol;
  const through = coveredThrough(status, symbol);
  return `${symbol} · ${backtestDownloadLabel(market)}${through ? ` · through ${through}` : ''}`;
}

const readyCount = (status) => status.symbols.filter((s) => marketCovers(status, s, status.requestedEnd)).length;

function windowedSummary(status) {
  const n = status.symbols.length;
  const ready = readyCount(status);
  if (ready === n) return `All ${n} markets ready through ${status.requestedEnd}`;
  let tail = 'Queued';
  if (status.phase === 'needs-attention') tail = 'Download needs attention';
  else if (status.phase === 'paused') tail = 'Paused';
  else if (status.currentSymbol) tail = `Preparing ${status.currentSymbol}`;
  return `${ready} / ${n} markets ready · ${tail}`;
}

// Days held by an older status's market: from its ranges (restore-window statuses) or its `through`.
function legacyDaysHeld(status, market) {
  if (status.restoreWindow) {
    return (market.ranges ?? []).reduce((sum, r) => sum + Math.max(0, daysBetween(r.from, minDay(r.to, status.endDate)) + 1), 0);
  }
  return market.through ? Math.max(0, daysBetween(status.startDate, minDay(market.through, status.endDate)) + 1) : 0;
}

function legacySummary(status) {
  const symbols = status.symbols ?? Object.keys(status.markets ?? {});
  const n = symbols.length;
  const perMarket = Math.max(1, daysBetween(status.startDate, status.endDate) + 1);
  const held = symbols.reduce((sum, s) => sum + Math.min(perMarket, legacyDaysHeld(status, status.markets?.[s] ?? {})), 0);
  const p = Math.floor((held / (perMarket * Math.max(1, n))) * 100);
  const failing = symbols.filter((s) => status.markets?.[s]?.phase === 'needs-attention').length;
  if (failing) return `${p}% complete · ${failing} market${failing === 1 ? '' : 's'} need${failing === 1 ? 's' : ''} attention`;
  if (status.phase === 'complete') return `All ${n} markets complete`;
  if (status.phase === 'paused') return `${p}% complete · Paused—resume download`;
  const current = status.currentSymbol;
  if (current && status.markets?.[current]?.phase === 'retrying') return `${p}% complete · retrying automatically ${current}`;
  return `${p}% complete · downloading ${current}`;
}

/** The summary line of a status (`backtestDownloadStatusText`). */
export const backtestDownloadStatusText = (status) => (status.windowed ? windowedSummary(status) : legacySummary(status));

/** A backtest profile's line in the profile selector: its summary while the download is not complete, else ''. */
export const profileDownloadSummary = (status) => (status && status.phase !== 'complete' ? backtestDownloadStatusText(status) : '');

/** A staged download's name: the symbol, and for a conversion pair the markets it gives the rate for. */
export const stagedDownloadName = (status, symbol) =>
  (isConversionDownload(status, symbol) ? `${symbol} (conversion rate for ${status.conversions[symbol].join(', ')})` : symbol);

/** A market's row while the creator waits for the first window. */
export function creationRowText(status, symbol) {
  const market = status.markets[symbol];
  if (marketCovers(status, symbol, status.requestedEnd)) return 'Ready';
  if (market.error) return market.error;
  if (market.segmentFrom) return `Preparing ${market.segmentFrom} – ${market.segmentTo}`;
  return 'Queued';
}

/** The days a market's feed publishes nothing for, named once: "no data published for 2024-01-15", or ''. */
export const noDataText = (market) => (market?.noData?.length ? `no data published for ${market.noData.join(', ')}` : '');

/** The lines of the details dialog: one per market, then the windowed target. */
export function downloadDetailsLines(status) {
  const lines = status.symbols.map((s) => {
    const m = status.markets[s] ?? {};
    const segment = m.segmentFrom ? `${m.segmentFrom} – ${m.segmentTo}` : '';
    return {
      symbol: s,
      text: [stagedDownloadName(status, s), backtestDownloadLabel(m), `available through ${m.through ?? '—'}`, segment, noDataText(m)]
        .filter(Boolean).join(' · '),
      detail: m.detail ?? '',
      error: m.error ?? '',
    };
  });
  const target = status.windowed
    ? `Background preparation target: ${status.historyFrom} – ${status.requestedEnd}. Saved data beyond this target is retained. Session end: ${status.endDate}.`
    : '';
  return { summary: backtestDownloadStatusText(status), lines, target };
}

/** The replay toolbar's "Download details · <label>" label, or null when the button is hidden. */
export function downloadIndicatorLabel(status) {
  if (!status) return 'Status unavailable';
  if (status.phase === 'ready' || status.phase === 'complete') return null;
  if (status.phase === 'paused') return 'Paused · Resume';
  if (status.phase === 'needs-attention') return 'Interrupted · Retry';
  const current = status.markets?.[status.currentSymbol];
  if (current?.phase === 'retrying') return 'Retrying…';
  if (status.phase === 'downloading') return 'Downloading…';
  if (status.phase === 'queued' || status.phase === 'preparing') return 'Queued…';
  return status.requestedEnd ? `Ready through ${status.requestedEnd}` : 'Data ready';
}
