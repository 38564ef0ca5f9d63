// The backtest workspace over the replay chart (markets/): pure pieces (saving, closing, chart
// state, jump settings, gating) and the workspace's view, actions and window boot.
import {
  bus, closeModal, registerActions, registerQuitParticipant, registerStartStep, registerTab, registerView, registerWindowKind,
} from '../../app/index.js';
import { bootBacktestChartsWindow, leaveWorkspace, openBacktestChartsWindow } from './charts-window.js';
import { closeBacktestWithRecovery, closeBacktestWithoutSaving } from './recovery-close.js';
import {
  addCustomReplayTimeframe, openBacktestChartSettings, openCustomReplayInterval, openReplayTimezoneSettings,
} from './chart-customization.js';
import { saveOpenReplayChartSettings, showChartSettingsTab } from './chart-settings-dialog.js';
import { DOWNLOAD_STATUS_EVENT } from '../setup/index.js';
import {
  CHARTS_WINDOW, backtestQuitParticipant, stopBacktestPlayback, cancelBacktestOrder, closeBacktestChartsWindow, closeBacktestPosition, exportBacktestLedger,
  jumpBacktestReplay, mountBacktestWorkspace, openReplayJumpSettings, placeBacktestMarketOrder, refreshBacktestDownloadedCandles,
  requestCancelBacktestRecovery, resetBacktestView, restoreBacktestProfileData, retryCurrentBacktestMarketData,
  saveReplayJumpSettings, stepBacktestReplay, toggleBacktestPlayback, toggleReplayJumpFavorite,
  openBacktestAccountSettings, saveBacktestAccountSettings, resetBacktestAccount, EXIT_SCREENSHOT_EVENT, exitScreenshotDone,
} from './workspace.js';
import { CHARTS_VIEW, chartsTabMarkup } from './charts-tab.js';
import { clearSkipDays, showSessionSettingsPage } from './session-settings.js';
import { activeProfile, provideProfileHooks } from '../../profiles/index.js';
import { tradingActions } from '../tools/index.js';
import { setMarkup } from '../../lib/index.js';

export { REPLAY_COLOUR_PALETTE } from './chart-settings-markup.js';
export { restoreGateNeeded, runProfileRestore } from './restore.js';
export { CHARTS_VIEW, chartsTabMarkup, JOURNAL_CHARTS_TEXT } from './charts-tab.js';
export {
  backtestCandleMemory, backtestWorkspaceParts, backtestWorkspaceState, flushBacktestSession,
} from './workspace.js';
export {
  clearBacktestCandleMemory, EXIT_SCREENSHOT_EVENT, POSITION_CLOSED_EVENT, readBacktestConversionMarkets, refreshBacktestPanels,
} from './workspace.js';

const report = (promise) => Promise.resolve(promise).catch((error) => console.error('Backtest workspace action failed', error));

export function installCharts() {
  registerTab({ view: CHARTS_VIEW, label: 'Charts', icon: 'ti-chart-candle', order: 50, alsoFor: ['backtestCharts'] });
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
    closeBacktestWithoutSaving: () => report(closeBacktestWithoutSaving()),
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
    ...tradingActions,
  });
  bus.on('backtest:open-charts', () => report(openBacktestChartsWindow()));
  bus.on(EXIT_SCREENSHOT_EVENT, exitScreenshotDone);
  bus.on(`host:${DOWNLOAD_STATUS_EVENT}`, (message) => report(refreshBacktestDownloadedCandles(message?.payload)));
  registerWindowKind(CHARTS_WINDOW);
  registerStartStep(CHARTS_WINDOW, 'bootBacktestChartsWindow', bootBacktestChartsWindow);
  registerQuitParticipant('backtestReplay', backtestQuitParticipant);
  provideProfileHooks({ stopReplayTimer: stopBacktestPlayback });
}
