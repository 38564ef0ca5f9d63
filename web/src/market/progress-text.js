// Texts of the market-data progress display (`dukascopy-progress` events); the friendly form of
// market-data errors is `friendlyMarketDataError` of lib/.

const STAGES = {
  checking_cache: 'Checking indexed cache',
  downloading: 'Downloading',
  retrying: 'Retrying temporary server error',
  processing: 'Validating candles',
  saving: 'Saving locally',
  complete: 'Ready',
};

// The same stages as a trade's market update words them.
const UPDATE_STAGES = {
  checking_cache: 'Checking cached data',
  downloading: 'Downloading missing/recent days',
  retrying: 'Retrying temporary connection problem',
  processing: 'Validating candles',
  saving: 'Saving locally',
  complete: 'Finishing update',
};

const count = (v) => {
  const n = Number(v);
  return String(Number.isFinite(n) && n > 0 ? Math.floor(n) : 0);
};

/** The name of a progress stage; an unknown stage reads "Preparing". */
export const stageName = (stage) => (Object.hasOwn(STAGES, stage) ? STAGES[stage] : 'Preparing');

/** Whole percent of completed days (total at least 1), 0 while the cache is checked. */
export function progressPercent(progress) {
  if (!progress || progress.stage === 'checking_cache') return 0;
  const total = Math.max(1, Number(progress.totalDays) || 0);
  const done = Math.max(0, Number(progress.completedDays) || 0);
  return Math.min(100, Math.round((done / total) * 100));
}

/** "<stage> · <done>/<total> days · <candles> candles · <current date>". */
export function progressText(progress = {}) {
  const p = progress ?? {};
  return `${stageName(p.stage)} · ${count(p.completedDays)}/${count(p.totalDays)} days · ${count(p.candles)} candles · ${p.currentDate ?? ''}`;
}

/** A trade's market-update line: "<symbol> · <stage>", then (except while checking) " · <done>/<total> days" and the date. */
export function marketUpdateText(symbol, progress = {}) {
  const p = progress ?? {};
  const name = Object.hasOwn(UPDATE_STAGES, p.stage) ? UPDATE_STAGES[p.stage] : 'Preparing';
  if (p.stage === 'checking_cache') return `${symbol} · ${name}`;
  const date = p.currentDate ? ` · ${p.currentDate}` : '';
  return `${symbol} · ${name} · ${count(p.completedDays)}/${count(p.totalDays)} days${date}`;
}

/** The progress shown once a cancel was asked for. */
export const cancellingProgress = (progress) => ({ ...(progress ?? {}), currentDate: 'Cancelling…' });

