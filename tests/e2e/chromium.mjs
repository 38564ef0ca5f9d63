// How the end-to-end tests start Debian's Chromium: headless, never a browser of playwright's own.
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = fileURLToPath(new URL('../..', import.meta.url));
const requireFromWeb = createRequire(join(repoRoot, 'web', 'package.json'));
export const { chromium } = requireFromWeb('playwright-core');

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
export const launchOptions = {
  executablePath: '/usr/bin/chromium', headless: true, args: [...chromiumFlags, '--js-flags=--no-opt'],
};
export const benchLaunchOptions = { executablePath: '/usr/bin/chromium', headless: true, args: chromiumFlags };

// The variable through which `run.mjs` hands its browser's endpoint to every test file.
export const BROWSER_ENDPOINT_VARIABLE = 'QUILLMARK_E2E_BROWSER';
