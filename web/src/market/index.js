// Market data: the background-download statuses shared between windows.
import { registerHostEvent, registerStartStep } from '../app/index.js';
import { applyDownloadStatusEvent, settleInterruptedDownloads } from './download-status.js';

export { backtestDownloadKey, heldDownloadStatus } from './download-status.js';
export { downloadStatusWins, settleInterruptedDownload } from './download-rules.js';

export function install() {
  registerHostEvent('quillmark-backtest-download-status', applyDownloadStatusEvent);
  registerStartStep('settle', 'settleInterruptedDownloads', settleInterruptedDownloads);
}
