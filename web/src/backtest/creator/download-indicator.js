// The download indicator of the active backtest profile: the "Download details · <label>" button
// of the replay toolbar (slot `replay:toolbar`), hidden once the data is ready, and the journal
// banner, put into the journal view when it has none. Both are refreshed every second and after
// every status change.
import { bus, registerSlot, registerStartStep } from '../../app/index.js';
import { html, setMarkup } from '../../lib/index.js';
import { profileState } from '../../profiles/index.js';
import { DOWNLOAD_STATUS_EVENT, downloadIndicatorLabel } from '../setup/index.js';
import { downloadBanner } from './background.js';
import { downloadBusy, downloadStatusOf } from './download-service.js';

export const INDICATOR_REFRESH_MS = 1000;
const DEFAULT_TIP = 'Open historical market-data download details';
const BUSY_LABELS = new Set(['Downloading…', 'Queued…', 'Retrying…']);

/** The tooltip: the current market's detail or error, else the default. */
export function indicatorTooltip(status) {
  const current = status?.markets?.[status.currentSymbol];
  return current?.detail || current?.error || DEFAULT_TIP;
}

function indicatorButton() {
  const id = profileState.activeProfileId;
  const status = id ? downloadStatusOf(id) : null;
  const label = downloadIndicatorLabel(status);
  if (!label) return '';
  const busy = BUSY_LABELS.has(label) || downloadBusy.running();
  return html`<button class="btn btn-sm bt-download-indicator" data-action="showBacktestDownloadDetails" title="${indicatorTooltip(status)}">${busy ? html`<i class="ti ti-loader-2 bt-spin"></i> ` : ''}Download details · ${label}</button>`;
}

/** The slot's markup: a holder the refresh redraws. */
const indicatorSlot = () => html`<span class="bt-download-indicator-slot">${indicatorButton()}</span>`;

/** Redraws every indicator and the journal banner of the active backtest profile. */
export function refreshDownloadIndicator() {
  // Redrawn only when it changed, so the spinner keeps turning smoothly.
  const markup = html`${indicatorButton()}`;
  const drawn = document.createElement('span');
  setMarkup(drawn, markup);
  for (const holder of document.querySelectorAll('.bt-download-indicator-slot')) {
    if (holder.innerHTML !== drawn.innerHTML) setMarkup(holder, markup);
  }
  const journal = document.querySelector('#view-content .journal');
  if (!journal) return;
  const banner = downloadBanner();
  const shown = journal.querySelector(':scope > .bt-download-banner');
  if (!banner) {
    shown?.remove();
    return;
  }
  const box = document.createElement('div');
  setMarkup(box, banner);
  const fresh = box.firstElementChild;
  if (shown) {
    if (shown.outerHTML !== fresh.outerHTML) shown.replaceWith(fresh);
  } else {
    journal.prepend(fresh);
  }
}

let timer = null;
/** Registers the toolbar slot and the refreshes; installed after the creator, whose status listener runs first. */
export function installDownloadIndicator() {
  registerSlot('replay:toolbar', 'downloadIndicator', { order: 10, render: indicatorSlot });
  for (const signal of ['market:download-status', 'market:download-running', 'profile:loaded', `host:${DOWNLOAD_STATUS_EVENT}`]) {
    bus.on(signal, () => refreshDownloadIndicator());
  }
  registerStartStep('window', 'backtestDownloadIndicator', () => {
    timer ??= setInterval(refreshDownloadIndicator, INDICATOR_REFRESH_MS);
  });
}
