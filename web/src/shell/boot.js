// The boot of every page window, the routing of secondary windows and the start-up of the main journal.
import { downloadStatusWins, settleInterruptedDownload, windowRoute } from './boot-rules.js';
import { callIfPresent, optionalFunction } from './optional.js';
import { render } from './page.js';
import { state } from './state.js';
import { applySavedTheme } from './themes.js';
import { qmStore } from '../store/qm-store.js';
import { hasHost, listen, whenConnected } from '../platform/bridge.js';

const log = (text, error) => console.error(text, error);

// The shared events every window answers; each action belongs to the screen module that provides it.
const WINDOW_EVENTS = {
  'quillmark-session-rejected': (payload) => callIfPresent('handleQuillmarkSessionRejection', payload),
  'dukascopy-progress': (payload) => callIfPresent('updateDukascopyProgress', payload || {}),
  'quillmark-profile-trades-deleted': (payload) => callIfPresent('refreshAfterTradeDeletion', payload),
  'quillmark-backtest-journal-created': (payload) => callIfPresent('refreshActiveProfileAfterBacktestJournal', payload),
  'quillmark-backtest-download-status': (payload) => applyDownloadStatusEvent(payload),
  'quillmark-backtest-download-resume': (payload) => {
    if (!state.isSecondaryQuillmarkWindow && payload?.profileId) {
      callIfPresent('resumeBacktestBackgroundDownloads', payload.profileId);
    }
  },
  'quillmark-backtest-download-pause': (payload) => {
    if (!state.isSecondaryQuillmarkWindow && payload?.profileId) {
      callIfPresent('pauseBacktestBackgroundDownloads', payload.profileId);
    }
  },
};

/** Takes another window's download status when it is about the active profile and not older than ours. */
export function applyDownloadStatusEvent(payload) {
  const status = payload?.status;
  if (!status || payload.profileId !== state.activeProfileId) return;
  const held = callIfPresent('backtestDownloadStatus', payload.profileId) ?? globalThis.__backtestDownloadStatusCache;
  if (!downloadStatusWins(held, status)) return;
  globalThis.__backtestDownloadStatusCache = status;
  callIfPresent('refreshBacktestDownloadUi');
  const bt = state.backtestState;
  const symbol = payload.completedSymbol;
  if (!symbol || state.view !== 'backtestCharts' || !bt) return;
  if (symbol === bt.symbol || (status.restoreWindow && callIfPresent('backtestRestoreReady', status, bt))) {
    Promise.resolve()
      .then(() => callIfPresent('refreshBacktestDownloadedCandles', payload))
      .catch((error) => log('Could not refresh downloaded candles', error));
  }
}

async function runOptionalStep(name, ...args) {
  const fn = optionalFunction(name);
  if (fn) await fn(...args);
}

/** The boot of every page window. */
export async function bootApp() {
  await qmStore.init();
  await runOptionalStep('initializeQuillmarkQuit');
  await runOptionalStep('initializeAiDevUsage');
  await runOptionalStep('initializeQuillmarkUpdater');
  try {
    await runOptionalStep('loadDukascopyCache');
  } catch (error) {
    log('Cached candle ranges could not be listed', error);
  }
  if (hasHost()) {
    await Promise.all(
      Object.entries(WINDOW_EVENTS).map(([event, handler]) => listen(event, (message) => handler(message.payload))),
    );
  }
  const route = windowRoute({ search: location.search, label: hasHost() ? await whenConnected() : '' });
  if (route === 'backtest-charts' || route === 'trading-rules') {
    state.isSecondaryQuillmarkWindow = true;
    document.body.classList.add(`window-${route}`);
    await runOptionalStep(route === 'backtest-charts' ? 'bootBacktestChartsWindow' : 'bootTradingRulesWindow');
    return;
  }
  if (!hasHost()) {
    await startApp();
    return;
  }
  try {
    await runOptionalStep('loadQuillmarkAccount');
  } catch (error) {
    log('Account status could not be loaded', error);
  }
  await startApp();
}

const backtestDownloadKey = (id) => callIfPresent('backtestDownloadKey', id) ?? `backtest_download_${id}`;

/** At start no download can still be running in this new page: settle every interrupted status. */
async function settleInterruptedDownloads() {
  if (!qmStore.hasInvoke()) return;
  for (const profile of state.profiles) {
    if (profile?.type !== 'backtest') continue;
    const key = backtestDownloadKey(profile.id);
    try {
      const text = await qmStore.peekItem(key);
      const settled = settleInterruptedDownload(text ? JSON.parse(text) : null);
      if (!settled) continue;
      settled.revision = (Number(settled.revision) || 0) + 1;
      settled.updatedAt = new Date().toISOString();
      await qmStore.setItem(key, JSON.stringify(settled));
    } catch (error) {
      log('Download status could not be settled', error);
    }
  }
}

async function saveGlobalQuietly() {
  try {
    await callIfPresent('saveGlobal');
  } catch (error) {
    log('Global settings could not be saved', error);
  }
}

function firstScreen() {
  const ids = state.profiles.map((p) => p?.id);
  if (!state.onboardingSeen && !state.profiles.length && optionalFunction('startOnboarding')) {
    callIfPresent('startOnboarding');
  } else if (!state.profiles.length && optionalFunction('renderProfileSelector')) {
    callIfPresent('renderProfileSelector');
  } else if (!state.profiles.length) {
    render();
  } else if (state.tourPendingAfterProfileCreate && ids.includes(state.activeProfileId)) {
    state.tourPendingAfterProfileCreate = false;
    callIfPresent('loadProfileData', state.activeProfileId);
    saveGlobalQuietly();
    state.view = 'journal';
    render();
    setTimeout(() => callIfPresent('startFeatureTour'), 150);
  } else if (!ids.includes(state.activeProfileId)) {
    state.activeProfileId = ids[0];
    callIfPresent('loadProfileData', state.activeProfileId);
    saveGlobalQuietly();
    render();
  } else {
    render();
  }
}

let journalStarted = false;

/** Start-up of the main window's journal; whoever calls it again, the journal starts once per page. */
export async function startApp() {
  if (journalStarted) return;
  if (callIfPresent('showQuillmarkAcquisitionSurvey') === true) return;
  journalStarted = true;
  if (optionalFunction('renderAiJobControl')) setInterval(() => callIfPresent('renderAiJobControl'), 1000);
  if (optionalFunction('recoverPendingAiAnswers')) {
    setInterval(() => Promise.resolve().then(() => callIfPresent('recoverPendingAiAnswers')).catch(() => {}), 15000);
  }
  await runOptionalStep('load');
  await settleInterruptedDownloads();
  globalThis.__quillmarkMainStarted = true;
  callIfPresent('scheduleQuillmarkUpdateCheck');
  callIfPresent('setupTradeDraftCloseProtection');
  applySavedTheme();
  firstScreen();
  const hasActive = state.profiles.some((p) => p?.id === state.activeProfileId);
  if (state.onboardingSeen && hasActive) setTimeout(() => callIfPresent('offerStartupDraftRecovery'), 250);
  if (hasActive) callIfPresent('startDailyMemoryScheduler');
  if (!state.isSecondaryQuillmarkWindow && optionalFunction('reviewQuillmarkQuitRecovery')) {
    setTimeout(() => {
      Promise.resolve()
        .then(() => callIfPresent('reviewQuillmarkQuitRecovery'))
        .catch((error) => log('Recovery review failed', error));
    }, 1500);
  }
}

/** Runs the boot and settles the start-up guard of the page head. */
export async function runBoot() {
  const panel = () => document.getElementById('quillmark-startup-recovery');
  try {
    await bootApp();
    globalThis.__quillmarkStartupComplete = true;
    clearTimeout(globalThis.__quillmarkStartupTimer);
    panel()?.classList.remove('visible');
  } catch (error) {
    log('Quillmark startup failed', error);
    panel()?.classList.add('visible');
  }
}

Object.assign(globalThis, { bootApp, startApp });
