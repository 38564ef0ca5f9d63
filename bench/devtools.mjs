// Chromium driven over the DevTools protocol with no domain enabled unless asked. Playwright
// enables the network domain on every page it opens, and Chromium then keeps a copy of every
// response body for the inspector: a boot that reads 12 MB through the bridge took about 100 ms
// longer under it. Node 20 needs --experimental-websocket for this.
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { chromiumFlags } from '../tests/e2e/chromium.mjs';
import { pollUntil } from '../tests/e2e/harness.mjs';
import { DEVTOOLS_ENDPOINT_VARIABLE } from './bench-helpers.mjs';

const START_TIMEOUT_MS = 30_000;

/**
 * Starts Debian's Chromium with a debugging port; answers { send, on, evaluate, createTarget,
 * close }. Under bench/quick.mjs, which hands every bench the DevTools address of one running
 * Chromium, the bench gets a fresh context of that browser instead, closed with it.
 */
export async function launchDevtoolsBrowser() {
  if (typeof WebSocket !== 'function') throw new Error('run node with --experimental-websocket');
  const shared = process.env[DEVTOOLS_ENDPOINT_VARIABLE];
  if (shared) return contextOf(shared);
  const userDataDir = await mkdtemp(join(tmpdir(), 'quillmark-bench-chromium-'));
  const child = spawn('/usr/bin/chromium', [...chromiumFlags, '--remote-debugging-port=0', `--user-data-dir=${userDataDir}`, 'about:blank'], {
    stdio: 'ignore',
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  // Chromium's helper processes may still be writing into the profile folder for a moment after
  // it exits: removing it is retried.
  const close = async () => {
    child.kill();
    await exited;
    await rm(userDataDir, { recursive: true, force: true, maxRetries: 20 });
  };
  try {
    const socket = await connect(await devtoolsAddress(userDataDir));
    const browser = protocol(socket);
    return {
      ...browser,
      createTarget: (url) => browser.send('Target.createTarget', { url }),
      close: async () => {
        await browser.send('Browser.close').catch(() => {});
        socket.close();
        await close();
      },
    };
  } catch (error) {
    await close();
    throw error;
  }
}

// A context of its own in the running browser at `endpoint`: its tabs open there, and closing it
// closes them, leaving the browser to the next bench.
async function contextOf(endpoint) {
  const socket = await connect(endpoint);
  const browser = protocol(socket);
  const { browserContextId } = await browser.send('Target.createBrowserContext', { disposeOnDetach: true });
  return {
    ...browser,
    createTarget: (url) => browser.send('Target.createTarget', { url, browserContextId }),
    close: async () => {
      await browser.send('Target.disposeBrowserContext', { browserContextId }).catch(() => {});
      socket.close();
    },
  };
}

async function connect(address) {
  const socket = new WebSocket(address);
  await new Promise((resolve, reject) => {
    socket.addEventListener('open', resolve, { once: true });
    socket.addEventListener('error', () => reject(new Error('could not reach Chromium\'s debugging port')), { once: true });
  });
  return socket;
}

/**
 * The DevTools address of the Chromium started with `--remote-debugging-port=0` over the profile
 * folder `userDataDir`, once it listens (it writes its port and browser path there then).
 */
export async function devtoolsAddress(userDataDir) {
  const activePort = await pollUntil(
    () => readFile(join(userDataDir, 'DevToolsActivePort'), 'utf8').catch(() => null),
    "Chromium's debugging port",
    { timeoutMs: START_TIMEOUT_MS, intervalMs: 20 },
  );
  const [port, path] = activePort.trim().split('\n');
  return `ws://127.0.0.1:${port}${path}`;
}

function protocol(socket) {
  let lastId = 0;
  const pending = new Map();
  const listeners = new Set();
  socket.addEventListener('message', (event) => {
    const message = JSON.parse(event.data);
    if (message.id === undefined) {
      for (const listener of listeners) listener(message);
      return;
    }
    const settle = pending.get(message.id);
    pending.delete(message.id);
    if (message.error) settle.reject(new Error(`${message.error.message} (${message.error.code})`));
    else settle.resolve(message.result);
  });
  // A message the socket refuses (Node's WebSocket takes at most a few megabytes in one) closes it: every
  // command still waiting fails instead of waiting for ever.
  let closed = null;
  const fail = (error) => {
    closed ??= error;
    for (const settle of pending.values()) settle.reject(closed);
    pending.clear();
  };
  socket.addEventListener('error', (event) => fail(new Error(`the DevTools socket failed: ${event.message ?? 'no reason given'}`)));
  socket.addEventListener('close', () => fail(new Error('the DevTools socket closed')));
  const send = (method, params = {}, sessionId = undefined) =>
    new Promise((resolve, reject) => {
      if (closed) throw closed;
      lastId += 1;
      pending.set(lastId, { resolve, reject });
      socket.send(JSON.stringify({ id: lastId, method, params, sessionId }));
    });
  /** The value of `expression` in the page of `sessionId`, promises awaited. */
  const evaluate = async (sessionId, expression) => {
    const { result, exceptionDetails } = await send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true }, sessionId);
    if (exceptionDetails) throw new Error(`in the page: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    return result.value;
  };
  /** Calls `listener` with every event; answers a function that stops it. */
  const on = (listener) => {
    listeners.add(listener);
    return () => listeners.delete(listener);
  };
  return { send, on, evaluate };
}

/**
 * A new tab of `browser` showing the app at `url`, its bridge connected and the page's test hooks
 * on `window.qm` (as the e2e harness's openAppPage gives them), with the few calls of a
 * Playwright page the benchmarks use: `evaluate(fn, arg)`, `waitForFunction(fn, arg, options)`,
 * `setViewportSize`, `close`, and `send(method, params)` for a DevTools command to the page.
 */
export async function openDevtoolsAppPage(browser, url) {
  const page = await openDevtoolsPage(browser, url);
  // A poll sent while the page is still navigating may meet a context that is gone: repeated.
  await pollUntil(
    () => page.evaluate(() => window.quillmarkBridge?.whenConnected().then(() => true)).catch(() => false),
    'the page\'s bridge',
    { timeoutMs: START_TIMEOUT_MS, intervalMs: 20 },
  );
  await page.evaluate(async () => {
    window.qm = (await import('/app.js')).testHooks;
  });
  return page;
}

/** A new tab of `browser` at `url` (a bare page: about:blank) with the calls openDevtoolsAppPage lists. */
export async function openDevtoolsPage(browser, url) {
  const { targetId } = await browser.createTarget(url);
  const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
  const evaluate = (fn, arg) => browser.evaluate(sessionId, `(${fn})(${arg === undefined ? '' : JSON.stringify(arg)})`);
  return {
    evaluate,
    // Polls `fn(arg)` in the page until it answers a truthy value, which it resolves with.
    waitForFunction: (fn, arg, { timeout = START_TIMEOUT_MS, polling = 20 } = {}) => pollUntil(
      () => evaluate(fn, arg).catch(() => false),
      `the page's condition ${String(fn).slice(0, 60)}`,
      { timeoutMs: timeout, intervalMs: polling },
    ),
    // Runs `work()` under the CPU profiler (a sample every 100 µs); answers its value and the
    // profile.
    cpuProfile: async (work) => {
      await browser.send('Profiler.enable', {}, sessionId);
      await browser.send('Profiler.setSamplingInterval', { interval: 100 }, sessionId);
      await browser.send('Profiler.start', {}, sessionId);
      const outcome = await work().then((value) => ({ value }), (error) => ({ error }));
      const { profile } = await browser.send('Profiler.stop', {}, sessionId);
      if ('error' in outcome) throw outcome.error;
      return { value: outcome.value, profile };
    },
    setViewportSize: ({ width, height }) => browser.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false }, sessionId),
    // Makes this page the visible one: a page behind another is hidden, and its timers are held
    // back to one a second, which a pause measured with a timer would count as the app's.
    bringToFront: () => browser.send('Target.activateTarget', { targetId }),
    // A DevTools command to this page (a CPU profile: Profiler.start, …).
    send: (method, params = {}) => browser.send(method, params, sessionId),
    close: () => browser.send('Target.closeTarget', { targetId }),
  };
}
