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

export const launchOptions = { executablePath: '/usr/bin/chromium', headless: true, args: chromiumFlags };

// The variable through which `run.mjs` hands its browser's endpoint to every test file.
export const BROWSER_ENDPOINT_VARIABLE = 'QUILLMARK_E2E_BROWSER';
