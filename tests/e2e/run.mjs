// Runs the end-to-end tests against one Chromium for the whole run: starting a browser costs
// seconds on a small machine, a fresh context of a running one a fraction of that. Arguments
// are passed to `node --test` (files default to this folder); the exit status is the runner's.
//
//   node tests/e2e/run.mjs [--test-concurrency=N] [--test-reporter=spec] [files…]
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

import { BROWSER_ENDPOINT_VARIABLE, chromium, launchOptions } from './chromium.mjs';

const args = process.argv.slice(2);
if (!args.some((arg) => !arg.startsWith('--'))) args.push(fileURLToPath(new URL('.', import.meta.url)));

const server = await chromium.launchServer(launchOptions);
const runner = spawn(process.execPath, ['--test', ...args], {
  stdio: 'inherit',
  env: { ...process.env, [BROWSER_ENDPOINT_VARIABLE]: server.wsEndpoint() },
});
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => runner.kill(signal));
const status = await new Promise((resolve) => {
  runner.on('exit', (code, signal) => resolve(code ?? (signal ? 1 : 0)));
});
await server.close();
process.exit(status);
