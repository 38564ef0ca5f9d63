// How the end-to-end tests start Debian's Chromium: headless, never a browser of playwright's own.
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = fileURLToPath(new URL('../..', import.meta.url));
const requireFromWeb = createRequire(join(repoRoot, 'web', 'package.json'));
// Loaded on first use: loading playwright-core costs a node process about a second of processor
// time, which a script that only starts the host, or drives Chromium over the DevTools protocol
// (bench/devtools.mjs), need not pay.
export const playwrightChromium = () => requireFromWeb('playwright-core').chromium;

export const chromiumFlags = [
  '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// The tests also turn V8's optimizing compiler off. Their pages live seconds, so its background
// compiles cost more processor time than they win back (a third of a 2-core run's end-to-end
// time); what a page does is the same in every tier, and the desktop runs another engine anyway.
// Benchmarks measure what a trader runs, so they start Chromium with `chromiumFlags` alone
// (`benchLaunchOptions`): with the optimizer off a replay step with eight indicators read 1.95×
// none instead of 1.01×.
//
// They turn off what the browser starts beside each page, too. Every fresh context opens a window
// of its own, and each window's omnibox loads two WebUI popups in a renderer of their own; a
// spare renderer is kept warm for a next navigation, but only its context can use it, and each
// test's next page is in a fresh context. Those renderers cost about as much processor time as
// the page they stand beside. The page's own process and what it runs are unchanged.
//
// Chromium reads only the last `--disable-features`, and playwright-core passes its own list
// first: the tests' switch restates that list (playwright-core's, pinned in web/package-lock.json)
// and `lostFeatureSwitches` names any of it the switch would drop after an update.
const PLAYWRIGHT_DISABLED_FEATURES = [
  'AimEnabled', 'AvoidCorsURLLoaderRestartOnRedirect', 'AvoidUnnecessaryBeforeUnloadCheckSync',
  'DestroyProfileOnBrowserClose', 'HttpsFirstBalancedModeAutoEnable', 'HttpsUpgrades', 'LensOverlay',
  'MediaRouter', 'NetworkTimeServiceQuerying', 'OptimizationHints', 'PaintHolding', 'PreconnectToSearch',
  'SuppressFullscreenFromUnfocusedView', 'TcpPortRandomizationWin', 'ThirdPartyStoragePartitioning',
  'msEdgeUpdateLaunchServicesPreferredVersion', 'msForceBrowserSignIn',
];
const BESIDE_THE_PAGE = ['WebUIOmniboxPopup', 'WebUIOmniboxAimPopup', 'SpareRendererForSitePerProcess'];
const DISABLE_FEATURES = '--disable-features=';

export const launchOptions = {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [...chromiumFlags, '--js-flags=--no-opt', DISABLE_FEATURES + [...PLAYWRIGHT_DISABLED_FEATURES, ...BESIDE_THE_PAGE].join(',')],
};

/** The features an earlier `--disable-features` of `commandLine` (the browser's arguments) turns
 *  off that its last one, the one Chromium reads, leaves on. */
export function lostFeatureSwitches(commandLine) {
  const lists = commandLine.filter((arg) => arg.startsWith(DISABLE_FEATURES)).map((arg) => arg.slice(DISABLE_FEATURES.length).split(','));
  const kept = new Set(lists.at(-1));
  return [...new Set(lists.slice(0, -1).flat())].filter((feature) => feature && !kept.has(feature));
}

export const benchLaunchOptions = { executablePath: '/usr/bin/chromium', headless: true, args: chromiumFlags };

// The variable through which `run.mjs` hands its browser's endpoint to every test file.
export const BROWSER_ENDPOINT_VARIABLE = 'QUILLMARK_E2E_BROWSER';
