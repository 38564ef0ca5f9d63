// Benchmark (run by hand): what opening the app's page in a fresh browser context costs the
// end-to-end tests' Chromium, with the tests' launch options (tests/e2e/chromium.mjs) against
// playwright-core's defaults alone, where every context's window also starts its omnibox popups
// and a spare renderer. Each round opens one page with each browser, the order swapped every
// round: a context made, the page opened as a test opens it (openAppPage), the context closed.
// Prints the wall time of the opening and the processor time of the whole browser (every
// process, also those that ended) from making the context to a moment after closing it. In the
// quick mode the tests' side is the Chromium that bench/quick.mjs shares (started with those
// options), and nothing waits after the close: its figures say nothing.
//
//   node bench/e2e-page-open.mjs [--runs N]
import { readFile, readdir } from 'node:fs/promises';
import { setTimeout as delay } from 'node:timers/promises';

import { BROWSER_ENDPOINT_VARIABLE, launchOptions, playwrightChromium } from '../tests/e2e/chromium.mjs';
import { openAppPage, startHost } from '../tests/e2e/harness.mjs';
import { BROWSER_PID_VARIABLE, loadLine, medianAndRange, quick, runsArgument } from './bench-helpers.mjs';

const runs = runsArgument(8);
const TICK_MS = 10; // the kernel's clock tick on Debian's kernels (USER_HZ 100)
// Processes that ended are counted by their parent when it reaps them; a moment after the close
// lets the browser reap the renderer of the closed context.
const SETTLE_MS = 500;

// Processor milliseconds of `root` and every process below it, with the children already reaped.
async function treeCpuMs(root) {
  const parents = new Map();
  const times = new Map();
  for (const name of await readdir('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const stat = await readFile(`/proc/${name}/stat`, 'utf8').catch(() => null);
    if (!stat) continue;
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    parents.set(Number(name), Number(fields[1]));
    times.set(Number(name), fields.slice(11, 15).reduce((sum, ticks) => sum + Number(ticks), 0) * TICK_MS);
  }
  const below = (pid) => pid === root || (parents.has(pid) && pid > 1 && below(parents.get(pid)));
  return [...times].filter(([pid]) => below(pid)).reduce((sum, [, ms]) => sum + ms, 0);
}

async function launch(options) {
  const server = await playwrightChromium().launchServer(options);
  return { server, browser: await playwrightChromium().connect(server.wsEndpoint()), pid: server.process().pid };
}

// The Chromium bench/quick.mjs shares, started with the tests' options; closing the connection
// leaves it running.
async function shared() {
  const browser = await playwrightChromium().connect(process.env[BROWSER_ENDPOINT_VARIABLE]);
  return { server: { close: async () => {} }, browser, pid: Number(process.env[BROWSER_PID_VARIABLE]) };
}

const setups = {
  'tests\' options': quick && process.env[BROWSER_PID_VARIABLE] ? await shared() : await launch(launchOptions),
  'playwright defaults': await launch({ ...launchOptions, args: launchOptions.args.filter((arg) => !arg.startsWith('--disable-features=')) }),
};
const host = await startHost();
const results = Object.fromEntries(Object.keys(setups).map((name) => [name, { wall: [], cpu: [] }]));
try {
  // The quick mode leaves out the warming round.
  for (let round = quick ? 1 : 0; round <= runs; round += 1) {
    const order = round % 2 ? Object.keys(setups).reverse() : Object.keys(setups);
    for (const name of order) {
      const { browser, pid } = setups[name];
      const cpuBefore = await treeCpuMs(pid);
      const context = await browser.newContext();
      const started = performance.now();
      await openAppPage(context, host);
      const wall = performance.now() - started;
      await context.close();
      if (!quick) await delay(SETTLE_MS);
      // Round 0 warms both browsers and the host up.
      if (round === 0) continue;
      results[name].wall.push(wall);
      results[name].cpu.push((await treeCpuMs(pid)) - cpuBefore);
    }
  }
} finally {
  await host.stop();
  for (const { browser, server } of Object.values(setups)) {
    await browser.close();
    await server.close();
  }
}
console.log(`a page opened in a fresh context, ${runs} runs, median (range); ${loadLine()}`);
for (const [name, { wall, cpu }] of Object.entries(results)) {
  console.log(`${name.padEnd(20)} opening ${medianAndRange(wall, 0)}   browser processor time ${medianAndRange(cpu, 0)}`);
}
