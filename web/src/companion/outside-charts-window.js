// The `charts` window: the outside charting site in a desktop window of its own, and the capture of
// that window into a chart slot of the trade being edited. A browser tab has no such window.
import { toast } from '../app/index.js';
import {
  CHARTS_WINDOW_LABEL, focusWindow, hasHost, hasNativeWindows, invoke, listWindows, maximizeWindow, openChartsWindow as openOutsideWindow,
  setWindowTitle, showWindow, unminimizeWindow,
} from '../platform/index.js';
import { compressImage, editorTrade, putImage } from '../journal/index.js';
import { captureChartsImage } from './batch-capture.js';

export const CHARTS_LABEL = CHARTS_WINDOW_LABEL;
export const CHARTS_TITLE = 'Quillmark Charts — TradingView';
export const CHARTS_SITE_HOST = 'www.tradingview.com';
export const NO_CHARTS_WINDOW_TEXT = 'Charts opens only in the Quillmark desktop app: a browser tab cannot show the charting site. Visit www.tradingview.com directly.';
const CAPTURE_SETTLE_MS = 200;

const errorText = (error) => String(error?.message ?? error);
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const hasChartsWindows = () => hasHost() && hasNativeWindows();

/** Whether the `charts` window is open. */
export async function chartsWindowOpen() {
  return hasChartsWindows() && (await listWindows()).includes(CHARTS_LABEL);
}

let afterOpen = () => {};
/** What runs once the charts window was opened or brought back (the trade checklist's automatic opening). */
export function whenChartsOpened(fn) {
  afterOpen = fn;
}

/** Shows, restores and focuses the charts window; the window system's order is the caller's to wait for. */
export async function chartsForward() {
  await showWindow(CHARTS_LABEL);
  await unminimizeWindow(CHARTS_LABEL);
  await focusWindow(CHARTS_LABEL);
}

export async function mainForward() {
  await showWindow('main');
  await focusWindow('main');
}

/** The Charts command of journal profiles: opens the charts window, or brings it back. Answers whether it is open. */
export async function openChartsWindow() {
  if (!hasChartsWindows()) {
    toast(NO_CHARTS_WINDOW_TEXT);
    return false;
  }
  try {
    if (await chartsWindowOpen()) {
      // The site renames its document; the window keeps the app's name.
      await setWindowTitle(CHARTS_LABEL, CHARTS_TITLE).catch((error) => console.warn('Charts title not set', error));
      await focusWindow(CHARTS_LABEL);
      await showWindow(CHARTS_LABEL);
      await maximizeWindow(CHARTS_LABEL).catch((error) => console.warn('Charts not maximised', error));
    } else {
      await openOutsideWindow(CHARTS_TITLE);
    }
  } catch (error) {
    console.error('The Charts window could not open', error);
    toast(`Could not open Charts — visit ${CHARTS_SITE_HOST} directly.`);
    return false;
  }
  afterOpen();
  return true;
}

/** "Capture from Charts" of a chart slot: the charts window's content into the slot, asking before it replaces an image. */
export async function captureFromCharts(key) {
  if (!hasChartsWindows()) {
    toast('Capture only works in the built app, not in a browser preview.');
    return;
  }
  if (!editorTrade()) {
    toast('Open or start a trade first, then capture into a section.');
    return;
  }
  toast('Capturing Charts window…');
  try {
    await chartsForward();
    await sleep(CAPTURE_SETTLE_MS);
    const image = await compressImage(await captureChartsImage(invoke));
    await mainForward();
    putImage(key, image);
  } catch (error) {
    const text = errorText(error);
    toast(text.includes('not found') ? "Charts window isn't open — click Charts first, then try capturing." : `Capture failed: ${text}`);
  }
}
