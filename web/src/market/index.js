// Market data: the background-download statuses shared between windows, and the "Historical
// Market Data" card of the settings page with the download progress.
import {
  bus, registerActions, registerHostEvent, registerQuitParticipant, registerSlot, registerStartStep, store,
} from '../app/index.js';
import { invoke } from '../platform/index.js';
import { marketDownloadQuitParticipant } from './download-quit.js';
import { applyDownloadStatusEvent, settleInterruptedDownloads } from './download-status.js';
import {
  cancelDukascopyDownload, confirmDeleteDukascopyCache, deleteDukascopyCache, loadDukascopyCache, marketDataState,
  renderDukascopyCard, updateDukascopyProgress,
} from './market-card.js';

export { loadDukascopyCache, renderDukascopyCard } from './market-card.js';

const byIndex = (fn) => (element) => fn(Number(element.dataset.index));

export function install() {
  store.addSlice('marketData', marketDataState);
  registerHostEvent('quillmark-backtest-download-status', applyDownloadStatusEvent);
  registerHostEvent('dukascopy-progress', (progress) => updateDukascopyProgress(progress));
  registerStartStep('settle', 'settleInterruptedDownloads', settleInterruptedDownloads);
  registerStartStep('ready', 'loadDukascopyCache', () => {
    loadDukascopyCache();
  });
  registerSlot('settings:card', 'historicalMarketData', { order: 20, render: renderDukascopyCard });
  registerActions({
    confirmDeleteDukascopyCache: byIndex(confirmDeleteDukascopyCache),
    deleteDukascopyCache: byIndex((index) => deleteDukascopyCache(index)),
    cancelDukascopyDownload: () => cancelDukascopyDownload(),
  });
  registerQuitParticipant('marketDownload', marketDownloadQuitParticipant({
    running: () => store.get('marketData').running,
    cancel: () => invoke('cancel_dukascopy_download', {}),
  }));
  bus.on('market:download-running', ({ running }) => {
    store.update('marketData', { running });
    if (!running) loadDukascopyCache();
  });
}
