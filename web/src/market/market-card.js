// The "Historical Market Data" card of the settings page (journal profiles): the shared candle
// cache listed per series, deletion with its dialog and the marking of dependent backtest
// profiles, and the progress of the download this window runs, with its cancel.
import { closeModal, showModal, store, toast } from '../app/index.js';
import { markBacktestDataDeleted } from '../backtest/index.js';
import { formatPrice } from '../markets/index.js';
import { dukascopyDisplaySymbol, html } from '../lib/index.js';
import { hasHost, invoke } from '../platform/index.js';
import { activeProfileType, profileState, profileStorageKey, qmStore } from '../profiles/index.js';
import { candlePreview, cacheRowLines, marketBytes } from './cache-list-text.js';
import {
  deletionDialog, deletionFailure, deletionToast, DELETE_WHILE_DOWNLOADING, dukascopyDependentProfiles, markDeletedMarketData,
} from './cache-deletion.js';
import { cancellingProgress, progressPercent, progressText } from './progress-text.js';

/** The card's slice: the cache summaries, whether a download runs, the last progress. */
export const marketDataState = { cache: [], running: false, progress: null };

/** `list_dukascopy_cache`; a failure reads as an empty list. */
export async function loadDukascopyCache() {
  let cache = [];
  if (hasHost()) {
    try {
      const answer = await invoke('list_dukascopy_cache', {});
      cache = Array.isArray(answer) ? answer : [];
    } catch {
      cache = [];
    }
  }
  store.update('marketData', { cache });
}

/** Every `dukascopy-progress` event (and the cancel) lands here. */
export const updateDukascopyProgress = (progress) => store.update('marketData', { progress });

export async function cancelDukascopyDownload() {
  updateDukascopyProgress(cancellingProgress(marketDataState.progress));
  try {
    await invoke('cancel_dukascopy_download', {});
  } catch {
    // the download ends on its own
  }
}

const rowMarkup = (summary, index, running) => {
  const [candles, span] = cacheRowLines(summary);
  const price = (value) => formatPrice(value, summary.symbol);
  return html`<details class="market-cache-row"><summary><strong>${dukascopyDisplaySymbol(summary.symbol)}</strong> <span>${String(summary.priceType ?? '').toUpperCase()}</span>
<span>${candles}</span> <span class="muted">${span}</span>
<button class="btn btn-sm btn-danger" data-action="confirmDeleteDukascopyCache" data-index="${index}"${running ? html` disabled` : ''} title="Delete"><i class="ti ti-trash"></i></button></summary>
<div class="market-cache-details"><div>Missing days: ${countText(summary.missingDays)}</div><div>Duplicates removed: ${countText(summary.duplicateCount)}</div>
<div>Invalid removed: ${countText(summary.invalidCount)}</div><div>Compressed download: ${marketBytes(summary.downloadedBytes)}</div>
<div>${candlePreview(summary.first, price)}</div><div>${candlePreview(summary.last, price)}</div></div></details>`;
};

// A list (missing days) counts its entries; counts of 0 read "0".
const countText = (v) => String(Array.isArray(v) ? v.length : Math.max(0, Number(v) || 0));

const progressMarkup = ({ progress, running }) => (progress && running ? html`<div class="market-progress">
<div class="market-progress-bar"><span style="width:${progressPercent(progress)}%"></span></div>
<div class="market-progress-text">${progressText(progress)}</div>
<button class="btn btn-sm" data-action="cancelDukascopyDownload">Cancel</button></div>` : '');

/** The card (journal profiles only). */
export function renderDukascopyCard() {
  if (activeProfileType() === 'backtest') return '';
  const { cache, running } = marketDataState;
  return html`<section class="settings-card market-data-card" id="market-data-card"><h3><i class="ti ti-database"></i> Historical Market Data</h3>
${progressMarkup(marketDataState)}
${cache.length ? cache.map((summary, index) => rowMarkup(summary, index, running)) : html`<p class="modal-note">No historical market data downloaded yet.</p>`}</section>`;
}

// Every backtest profile with its stored backtest state (read when this window has not read it yet).
const backtestProfiles = () => Promise.all(profileState.profiles.filter((p) => p?.type === 'backtest').map(async (p) => {
  try {
    return { id: p.id, name: p.name, backtest: JSON.parse((await qmStore.loadItem(profileStorageKey(p.id))) ?? 'null')?.backtest ?? null };
  } catch {
    return { id: p.id, name: p.name, backtest: null };
  }
}));

/** The dialog before deleting the row at `index`. */
export async function confirmDeleteDukascopyCache(index) {
  const summary = marketDataState.cache[index];
  if (!summary) return;
  if (marketDataState.running) {
    toast(DELETE_WHILE_DOWNLOADING);
    return;
  }
  const symbol = dukascopyDisplaySymbol(summary.symbol);
  const dialog = deletionDialog(symbol, summary.priceType, dukascopyDependentProfiles(await backtestProfiles(), summary.symbol, summary.priceType));
  showModal(html`<h3>${dialog.title}</h3>${dialog.paragraphs.map((p) => html`<p>${p}</p>`)}
<div class="modal-btns"><button class="btn" data-action="closeModal">${dialog.cancel}</button>
<button class="btn btn-danger" data-action="deleteDukascopyCache" data-index="${index}">${dialog.confirm}</button></div>`);
}

async function markDependents(symbol, priceType) {
  const dependents = dukascopyDependentProfiles(await backtestProfiles(), symbol, priceType);
  for (const profile of dependents) {
    await markBacktestDataDeleted(profile.id, (backtest, status) => {
      if (backtest) markDeletedMarketData(backtest, symbol, status);
    });
  }
  return dependents.length;
}

/** Deletes the row at `index` and marks the profiles that depended on it. */
export async function deleteDukascopyCache(index) {
  const summary = marketDataState.cache[index];
  closeModal();
  if (!summary) return;
  try {
    await invoke('delete_dukascopy_cache', { id: summary.id });
    const marked = await markDependents(summary.symbol, summary.priceType);
    await loadDukascopyCache();
    toast(deletionToast(marked));
  } catch (error) {
    toast(deletionFailure(error));
  }
}

