// The backtest workspace as a window: opening it from `main` (its own `backtest-charts` window in
// the desktop application, the in-`main` view in a browser), the boot of that window from its
// query, and the close that waits for the session to be saved.
import { bus, navigate, store, toast } from '../../app/index.js';
import {
  closeWindow, createWindow, focusWindow, hasHost, hasNativeWindows, listWindows, maximizeWindow, onCloseRequested, setWindowTitle,
  showWindow, whenConnected,
} from '../../platform/index.js';
import {
  activeProfile, isProfileWriteConflictError, openProfileInWindow, profileById, profileState, profiles, profilesChanged, qmStore,
  settleProfileSaves,
} from '../../profiles/index.js';
import { readDownloadStatus } from '../creator/index.js';
import { RESTORE_GATE_TEXT, restoreGateNeeded } from './restore.js';
import {
  CHARTS_WINDOW, TOUR_HOLD_EVENT, TOUR_RELEASE_EVENT, WORKSPACE_TOUR_HOLD, backtestCloseAllowed, closeBacktestChartsWindow,
} from './workspace.js';

export const WINDOW_SESSION_KEY = 'backtest_window_session';
const CLOSE_WAIT_MS = 25_000;
const errorText = (error) => String(error?.message ?? error);

/** "Quillmark — Backtesting — <name>". */
export const chartsWindowTitle = (name) => `Quillmark — Backtesting — ${name}`;

/** The page query of the charts window of a profile. */
export const chartsWindowQuery = (profileId) => `backtest-charts=1&profileId=${encodeURIComponent(profileId)}`;

/** The profile id a charts window boots with: the query's, else the stored session's. */
export function chartsWindowProfileId(search, session) {
  const fromQuery = new URLSearchParams(search).get('profileId');
  return fromQuery || (typeof session?.profileId === 'string' ? session.profileId : null);
}

const readSession = () => {
  try {
    return JSON.parse(qmStore.getItem(WINDOW_SESSION_KEY) ?? 'null');
  } catch {
    return null;
  }
};

async function chartsWindowOpen() {
  const windows = await listWindows();
  return (Array.isArray(windows) ? windows : []).some((w) => (w?.label ?? w) === CHARTS_WINDOW);
}

async function waitUntilClosed() {
  const until = Date.now() + CLOSE_WAIT_MS;
  while (Date.now() < until) {
    if (!(await chartsWindowOpen())) return true;
    await new Promise((resolve) => {
      setTimeout(resolve, 100);
    });
  }
  return false;
}

let opening = null;

/** Opens the active backtest profile's workspace, or focuses the window already showing it. */
export function openBacktestChartsWindow() {
  opening ??= openCharts().finally(() => {
    opening = null;
  });
  return opening;
}

async function openCharts() {
  const profile = activeProfile();
  if (profile?.type !== 'backtest') return;
  if (hasHost() && hasNativeWindows()) {
    await openChartsWindow(profile);
    return;
  }
  // The workspace opens in this page: the feature tour waits until the trader leaves it.
  bus.emit(TOUR_HOLD_EVENT, WORKSPACE_TOUR_HOLD);
  try {
    if (await prepareCharts(profile.id)) navigate('backtestCharts');
  } finally {
    if (store.get('app').view !== 'backtestCharts') bus.emit(TOUR_RELEASE_EVENT, WORKSPACE_TOUR_HOLD);
  }
}

// The profile's saves settled and read back, and the restore gate checked; answers whether the charts may open.
async function prepareCharts(id) {
  try {
    await settleProfileSaves();
    await profiles.reloadProfileFromDisk(id);
  } catch (error) {
    if (!isProfileWriteConflictError(error)) {
      toast(`Could not prepare the chart profile: ${errorText(error)}`);
      return false;
    }
  }
  if (restoreGateNeeded(await readDownloadStatus(id), profileState.backtestState)) {
    toast(RESTORE_GATE_TEXT);
    return false;
  }
  return true;
}

async function openChartsWindow(profile) {
  const { id } = profile;
  if ((await chartsWindowOpen()) && readSession()?.profileId === id) {
    await showWindow(CHARTS_WINDOW);
    await focusWindow(CHARTS_WINDOW);
    return;
  }
  if (!(await prepareCharts(id))) return;
  let stage = 'preparing the chart session';
  try {
    await qmStore.setItem(WINDOW_SESSION_KEY, JSON.stringify({ profileId: id }));
    if (await chartsWindowOpen()) {
      // The other profile's window saves before it closes; a window that could not save stays.
      await closeWindow(CHARTS_WINDOW);
      if (!(await waitUntilClosed())) throw new Error('the open chart window could not save its session');
    }
    stage = 'creating the chart window';
    await createWindow(CHARTS_WINDOW, { query: chartsWindowQuery(id), title: chartsWindowTitle(profile.name), width: 1400, height: 900 });
    await maximizeWindow(CHARTS_WINDOW).catch(() => {});
  } catch (error) {
    if (!isProfileWriteConflictError(error)) toast(`Charts could not open while ${stage}: ${errorText(error)}`);
  }
}

/** The boot of the charts window: its profile becomes the active one and the workspace fills the page. */
export async function bootBacktestChartsWindow() {
  profiles.loadGlobal();
  const id = chartsWindowProfileId(location.search, readSession());
  const profile = id ? profileById(id) : null;
  if (profile?.type === 'backtest') openProfileInWindow(id);
  profilesChanged();
  document.body.classList.add(`theme-${store.get('app').theme}`, 'backtest-charts-window');
  if (profile) {
    document.title = chartsWindowTitle(profile.name);
    if (hasHost()) setWindowTitle(await whenConnected(), document.title).catch(() => {});
  }
  if (hasHost()) {
    await onCloseRequested(async (event) => {
      if (backtestCloseAllowed()) return;
      event.preventDefault();
      await closeBacktestChartsWindow();
    });
  }
  navigate('backtestChartsWindow');
}

/** How the workspace ends: the window closes itself, or `main` goes back to the journal. */
export async function leaveWorkspace(inWindow) {
  if (inWindow && hasHost()) {
    await closeWindow(await whenConnected());
    return;
  }
  navigate('journal');
}
