// The companion windows: the outside charts window with its capture and batch capture into the trade
// being edited, and the trading-rules window with its trade checklist.
import {
  bus, registerActions, registerQuitParticipant, registerSlot, registerStartStep, registerView, registerWindowKind,
} from '../app/index.js';
import { html } from '../lib/index.js';
import {
  batchState, cancelBatchCapture, cancelOpenChartsFirst, deleteBatchScreenshot, openChartsForBatch, showBatchCaptureModal,
  startBatchCapture, toggleFastMode,
} from './batch-dialog.js';
import { captureFromCharts, hasChartsWindows, openChartsWindow, whenChartsOpened } from './outside-charts-window.js';
import {
  autoOpenTradeChecklist, bootTradingRulesWindow, checklistSettingsCard, closeRulesWindow, openTradingRulesWindow, pickGrade,
  refreshChecklistSetting, RULES_LABEL, rulesQuitParticipant, rulesWindowView, sendProfileToRulesWindow, setAutoOpenTradeChecklist,
  tickCriterion, useInNewTrade,
} from './trading-rules-window.js';

export { batchState } from './batch-dialog.js';
export { RULES_WINDOW_QUIT_DRAFT_KEY } from './trading-rules-window.js';

/** Whether a batch capture runs in this window (an update waits for it). */
export const batchCaptureRunning = () => batchState.running;

const chartsCommand = () => html`<div class="card-title">Charts</div>
  <p>${hasChartsWindows() ? 'TradingView opens in a Quillmark window of its own, ready for capture into your trades.' : 'Charts opens only in the Quillmark desktop app: a browser tab cannot show the charting site.'}</p>
  <button class="btn btn-primary" data-action="openChartsWindow"><i class="ti ti-chart-candle"></i> Open Charts</button>`;

export function install() {
  registerSlot('charts:journal', 'openCharts', { render: chartsCommand });
  registerSlot('editor:charts', 'batchCapture', {
    render: () => html`<button type="button" class="btn btn-sm" data-action="showBatchCaptureModal">Capture timeframe set</button>`,
  });
  registerSlot('editor:slot', 'captureFromCharts', {
    render: (key) => html`<button type="button" class="btn btn-sm" data-action="captureFromCharts" data-slot="${key}">Capture from Charts</button>`,
  });
  registerActions({
    openChartsWindow: () => openChartsWindow(),
    captureFromCharts: (element) => captureFromCharts(element.dataset.slot),
    showBatchCaptureModal: () => showBatchCaptureModal(),
    toggleBatchFastMode: (element) => toggleFastMode(element.checked),
    deleteBatchScreenshot: (element) => deleteBatchScreenshot(element.dataset.slot),
    startBatchCapture: () => startBatchCapture(),
    cancelBatchCapture: () => cancelBatchCapture(),
    cancelOpenChartsFirst: () => cancelOpenChartsFirst(),
    openChartsForBatch: (element) => openChartsForBatch(element),
    openTradingRulesWindow: () => openTradingRulesWindow(),
    tickChecklistCriterion: (element) => tickCriterion(element),
    pickChecklistGrade: (element) => pickGrade(element.dataset.gradeId),
    useChecklistInNewTrade: () => useInNewTrade(),
    closeTradingRulesWindow: () => closeRulesWindow(),
    setAutoOpenTradeChecklist: (element) => setAutoOpenTradeChecklist(element.checked),
  });
  registerSlot('settings:card', 'tradeChecklist', { order: 25, render: checklistSettingsCard });
  registerStartStep('ready', 'readChecklistSetting', refreshChecklistSetting);
  registerSlot('editor:grade', 'openTradingRules', {
    render: () => html`<button type="button" class="btn btn-sm" data-action="openTradingRulesWindow">Open Trading Rules</button>`,
  });
  registerView(rulesWindowView);
  registerWindowKind(RULES_LABEL);
  registerStartStep(RULES_LABEL, 'bootTradingRulesWindow', bootTradingRulesWindow);
  registerQuitParticipant('tradingRulesWindow', rulesQuitParticipant);
  whenChartsOpened(() => autoOpenTradeChecklist().catch((error) => console.error('Trade checklist not opened', error)));
  // The checklist is for the profile the trader is in: a switch in the main window reaches it.
  bus.on('profile:loaded', () => sendProfileToRulesWindow().catch((error) => console.error('Trade checklist not told the profile', error)));
}
