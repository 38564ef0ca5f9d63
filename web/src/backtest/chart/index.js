// The replay chart and the backtest workspace: pure replay pieces (candles, jumps, time labels,
// playback, saving, closing) and the workspace's view, actions and window boot.
import {
  bus, closeBacktestWithRecovery, closeModal, registerActions, registerQuitParticipant, registerStartStep, registerView,
} from '../../app/index.js';
import { bootBacktestChartsWindow, leaveWorkspace, openBacktestChartsWindow } from './charts-window.js';
import {
  addCustomReplayTimeframe, openBacktestChartSettings, openCustomReplayInterval, openReplayTimezoneSettings,
} from './chart-customization.js';
import { saveOpenReplayChartSettings, showChartSettingsTab } from './chart-settings-dialog.js';
import { DOWNLOAD_STATUS_EVENT } from '../setup/index.js';
import {
  backtestQuitParticipant, stopBacktestPlayback, cancelBacktestOrder, clearSkipDays, closeBacktestChartsWindow, closeBacktestPosition, exportBacktestLedger, flushBacktestSession,
  jumpBacktestReplay, mountBacktestWorkspace, openReplayJumpSettings, placeBacktestMarketOrder, refreshBacktestDownloadedCandles,
  requestCancelBacktestRecovery, resetBacktestView, restoreBacktestProfileData, retryCurrentBacktestMarketData,
  saveReplayJumpSettings, showSessionSettingsPage, stepBacktestReplay, toggleBacktestPlayback, toggleReplayJumpFavorite,
  openBacktestAccountSettings, saveBacktestAccountSettings, resetBacktestAccount,
} from './workspace.js';
import {
  applyInlineReplayTimeframe, changeInlineReplayTimeframe, destroyReplayChart, jumpInlineReplayToExit, openDukascopyTradeReplay,
  openSavedBacktestReplay, resetInlineReplayView, showAllInlineReplay, startInlineReplay, stepInlineReplay, toggleInlineReplay,
  toggleInlineReplayFullscreen,
} from './inline-replay.js';
import { TRADE_REPLAY_HOST_ID } from './trade-replay-panel.js';
import { CHARTS_VIEW, chartsTabMarkup } from './charts-tab.js';
import { activeProfile, provideProfileHooks } from '../../profiles/index.js';
import { tradingActions } from '../tools/index.js';
import { setMarkup } from '../../lib/index.js';

export * from './candles.js';
export * from './jumps.js';
export * from './jump-settings.js';
export * from './time-labels.js';
export * from './playback.js';
export * from './chart-state.js';
export * from './session-saver.js';
export * from './close-flow.js';
export * from './replay-chart.js';
export * from './chart-settings.js';
export * from './custom-timeframes.js';
export * from './candle-memory.js';
export * from './download-refresh.js';
export { createReadout, READOUT_HINT, replayReadoutText } from './readout.js';
export { REPLAY_COLOUR_PALETTE } from './chart-settings-markup.js';
export { applyReplayDisplayTimezone } from './chart-customization.js';
export * from './trade-replay.js';
export * from './replay-gating.js';
export { backtestRestoreReady, restoreGateNeeded, runProfileRestore } from './restore.js';
export { CHART_TOOLS_FAILED_TEXT, registerBacktestChartTool } from './tools.js';
export {
  destroyReplayChart, drawTradeLevels, inlineReplayState, openDukascopyTradeReplay, reattachInlineReplay, registerReplayTradeLevels, registerTradeChartSurface,
  renderInlineDukascopyReplay,
} from './inline-replay.js';
export { CHARTS_VIEW, chartsTabMarkup, JOURNAL_CHARTS_TEXT } from './charts-tab.js';
export { tradeReplayPanelMarkup, updateDukascopyReplayAvailability } from './trade-replay-panel.js';
export { mountChartSurface } from './chart-surface.js';
export { RULE_LABELS } from './workspace-markup.js';
export { chartsWindowProfileId, chartsWindowQuery, chartsWindowTitle, openBacktestChartsWindow } from './charts-window.js';
export {
  backtestCandleMemory, backtestWorkspaceParts, backtestWorkspaceState, closeBacktestChartsWindow, flushBacktestSession,
} from './workspace.js';
export { POSITION_CLOSED_EVENT, refreshBacktestPanels } from './workspace.js';

/**
 * Saves the shown backtest session now and waits for the write: {saved: true} (also when no
 * workspace is shown) or {saved: false, error} with the store's text.
 */
export async function saveBacktestSessionNow() {
  try {
    await flushBacktestSession();
    return { saved: true };
  } catch (error) {
    return { saved: false, error: String(error?.message ?? error) };
  }
}

const report = (promise) => Promise.resolve(promise).catch((error) => console.error('Backtest workspace action failed', error));

const tradeReplayHost = () => document.getElementById(TRADE_REPLAY_HOST_ID);
const editedTradeId = (element) => element.closest('[data-trade-id]')?.dataset.tradeId ?? null;

// The trade editor's inline replay: its panel's buttons and the card's controls.
const inlineReplayActions = {
  openTradeReplay: (element) => report(openDukascopyTradeReplay({
    host: tradeReplayHost(),
    pair: document.getElementById('trade-pair')?.value ?? '',
    entryText: document.getElementById('trade-replay-entry')?.value ?? '',
    tradeId: editedTradeId(element),
  })),
  openSavedTradeReplay: (element) => report(openSavedBacktestReplay({
    host: tradeReplayHost(),
    symbol: element.dataset.symbol,
    openedAt: element.dataset.openedAt,
    closedAt: element.dataset.closedAt,
    timeframe: element.dataset.timeframe,
    profileId: element.dataset.profileId,
    tradeId: editedTradeId(element),
  })),
  closeInlineReplay: () => {
    destroyReplayChart();
    tradeReplayHost()?.replaceChildren();
  },
  toggleInlineReplayFullscreen: () => toggleInlineReplayFullscreen(),
  inlineReplayTimeframe: (element) => changeInlineReplayTimeframe(element.dataset.timeframe),
  applyInlineReplayTimeframe: () => applyInlineReplayTimeframe(),
  resetInlineReplayView: () => resetInlineReplayView(),
  startInlineReplay: () => startInlineReplay(),
  stepInlineReplay: () => stepInlineReplay(),
  toggleInlineReplay: () => toggleInlineReplay(),
  showAllInlineReplay: () => showAllInlineReplay(),
  jumpInlineReplayToExit: () => jumpInlineReplayToExit(),
};

export function installCharts() {
  registerView({
    id: CHARTS_VIEW,
    mount: (root) => {
      const type = activeProfile()?.type;
      setMarkup(root, chartsTabMarkup(type));
      if (type === 'backtest') report(openBacktestChartsWindow());
    },
  });
  registerView({
    id: 'backtestCharts',
    mount: (root, context) => mountBacktestWorkspace(root, context, { inWindow: false, closeWindow: () => leaveWorkspace(false) }),
  });
  registerView({
    id: 'backtestChartsWindow',
    layout: 'full',
    mount: (root, context) => mountBacktestWorkspace(root, context, { inWindow: true, closeWindow: () => leaveWorkspace(true) }),
  });
  registerActions({
    openBacktestCharts: () => report(openBacktestChartsWindow()),
    closeBacktestCharts: () => report(closeBacktestChartsWindow()),
    closeBacktestWithRecoveryCopy: () => {
      closeModal();
      return report(closeBacktestWithRecovery());
    },
    backtestStep: () => stepBacktestReplay(),
    backtestTogglePlay: () => toggleBacktestPlayback(),
    backtestResetView: () => resetBacktestView(),
    backtestJump: (element) => jumpBacktestReplay(element.dataset.kind),
    backtestMarketOrder: (element) => placeBacktestMarketOrder(element.dataset.side),
    backtestClosePosition: (element) => closeBacktestPosition(element.dataset.positionId),
    backtestCancelOrder: (element) => cancelBacktestOrder(element.dataset.orderId),
    backtestExportLedger: () => exportBacktestLedger(),
    restoreBacktestProfileData: () => report(restoreBacktestProfileData()),
    cancelBacktestRecovery: () => report(requestCancelBacktestRecovery()),
    retryBacktestMarketData: () => report(retryCurrentBacktestMarketData(false)),
    openReplayJumpSettings: () => openReplayJumpSettings(),
    showSessionSettingsPage: (element) => showSessionSettingsPage(element.dataset.page),
    clearSkipDays: () => clearSkipDays(),
    saveReplayJumpSettings: () => saveReplayJumpSettings(),
    toggleReplayJumpFavorite: (element) => toggleReplayJumpFavorite(element.dataset.key),
    openBacktestAccountSettings: () => openBacktestAccountSettings(),
    saveBacktestAccountSettings: () => saveBacktestAccountSettings(),
    resetBacktestAccount: () => resetBacktestAccount(),
    openBacktestChartSettings: () => openBacktestChartSettings('symbol'),
    openReplayTimezoneSettings: () => openReplayTimezoneSettings(),
    showChartSettingsTab: (element) => showChartSettingsTab(element.dataset.tab),
    saveReplayChartSettings: () => saveOpenReplayChartSettings(),
    openCustomReplayInterval: () => openCustomReplayInterval(),
    addCustomReplayTimeframe: () => addCustomReplayTimeframe(),
    ...inlineReplayActions,
    ...tradingActions,
  });
  bus.on('backtest:open-charts', () => report(openBacktestChartsWindow()));
  bus.on(`host:${DOWNLOAD_STATUS_EVENT}`, (message) => report(refreshBacktestDownloadedCandles(message?.payload)));
  registerStartStep('backtest-charts', 'bootBacktestChartsWindow', bootBacktestChartsWindow);
  registerQuitParticipant('backtestReplay', backtestQuitParticipant);
  provideProfileHooks({ stopReplayTimer: stopBacktestPlayback });
}
