// The end-to-end harness: starts the real host in browser mode with a fresh data folder and
// drives Debian's Chromium through playwright-core (chromium.mjs; run.mjs shares one browser
// among all files). Everything started here is stopped when the test process ends, also after
// a failure.
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';

import { BROWSER_ENDPOINT_VARIABLE, benchLaunchOptions, launchOptions, playwrightChromium } from './chromium.mjs';

export { refuseNewFilesIn, refuseWritesIn } from './refuse-new-files.mjs';

const repoRoot = fileURLToPath(new URL('../..', import.meta.url));

export const hostBinary = process.env.QUILLMARK_BINARY ?? join(repoRoot, 'build', 'default', 'quillmark');
export const qmCallBinary = join(repoRoot, 'build', 'default', 'qm-call');
const ADDRESS_LINE = /^Quillmark listening on (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+))$/;
// Only a bound for a host that hangs: starting takes a fraction of a second, but at a load
// average near 80 several files' hosts took longer than 20 s to print their address.
const START_TIMEOUT_MS = 120_000;

const running = new Set();
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

async function freshDir(prefix) {
  return mkdtemp(join(tmpdir(), prefix));
}

// Starts `quillmark --browser --port 0` (or `binary`, a copy of it). `env` is added to the environment (service address
// overrides); `dataDir` becomes XDG_DATA_HOME (a fresh temporary folder by default, removed on
// stop). Resolves once the address line is printed; rejects with the host's stderr when it
// exits first.
export async function startHost({ env = {}, dataDir, args = [], binary = hostBinary } = {}) {
  const ownDataDir = dataDir === undefined;
  const xdgDataHome = ownDataDir ? await freshDir('quillmark-e2e-') : dataDir;
  const child = spawn(binary, ['--browser', '--port', '0', ...args], {
    // No Secret Service unless a test brings its own: the account then works without a session.
    env: { ...process.env, XDG_DATA_HOME: xdgDataHome, DBUS_SESSION_BUS_ADDRESS: 'disabled:', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  running.add(child);
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      running.delete(child);
      resolve(code ?? signal);
    });
  });

  const address = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`the host printed no address in ${START_TIMEOUT_MS} ms`)), START_TIMEOUT_MS);
    lines.on('line', (line) => {
      const match = ADDRESS_LINE.exec(line);
      if (!match) return;
      clearTimeout(timer);
      resolve({ url: match[1], port: Number(match[2]), token: match[3] });
    });
    exited.then((status) => {
      clearTimeout(timer);
      reject(new Error(`the host exited (${status}) before listening: ${stderr}`));
    });
  }).catch(async (error) => {
    child.kill('SIGKILL');
    if (ownDataDir) await rm(xdgDataHome, { recursive: true, force: true });
    throw error;
  });

  const origin = `http://127.0.0.1:${address.port}`;

  // Rejects with an Error carrying the HTTP `status` when the host refuses.
  async function post(path, body, headers = {}) {
    const response = await fetch(origin + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Quillmark-Token': address.token, ...headers },
      body: JSON.stringify(body),
    });
    const text = await response.text();
    if (!response.ok) throw Object.assign(new Error(`host answered ${response.status}: ${text}`), { status: response.status });
    return JSON.parse(text);
  }

  const agents = new Map(); // window label → the agent acting as that window

  // A client acting as window `label`, as qm-call does. `request(message)` sends one message of
  // the page protocol ({kind: 'invoke' | 'shell', ...}) and resolves with the host's reply. The
  // host forgets an agent left idle for a while (a loaded machine stretches a test's pauses): as
  // the page's transport does, a request refused with 403 asks for the label again and is sent
  // once more, which is safe because nothing ran.
  function agent(label = 'main') {
    if (agents.has(label)) return agents.get(label);
    let token = null;
    const grant = () => {
      token = post('/_qm/session', { agent: true, label }).then((granted) => granted.page);
      return token;
    };
    // Once per forgotten token, however many requests found out at the same time.
    const renew = (forgotten) => (token === forgotten ? grant() : token);
    const send = async (message, page) => post('/_qm/request', message, { 'X-Quillmark-Page': await page });
    const acting = {
      label,
      async request(message) {
        const page = token ?? grant();
        try {
          return await send(message, page);
        } catch (error) {
          if (error.status !== 403) throw error;
          return send(message, renew(page));
        }
      },
      // One command; resolves with the reply value, rejects with an Error whose message is
      // exactly the host's rejection text.
      async call(cmd, args = {}) {
        const reply = await acting.request({ kind: 'invoke', cmd, args });
        if (!reply.ok) throw Object.assign(new Error(reply.error), { code: reply.code });
        return reply.value;
      },
    };
    agents.set(label, acting);
    return acting;
  }

  // Sends one command as window `window` (see `agent`).
  const call = (cmd, args = {}, window = 'main') => agent(window).call(cmd, args);

  async function stop() {
    if (running.has(child)) {
      child.kill('SIGTERM');
      await exited;
    }
    if (ownDataDir) await rm(xdgDataHome, { recursive: true, force: true });
  }

  // Ends the host at once, as a crash would (SIGKILL), and waits for its exit.
  async function kill() {
    if (running.has(child)) {
      child.kill('SIGKILL');
      await exited;
    }
  }

  return { ...address, origin, pid: child.pid, dataDir: xdgDataHome, stderr: () => stderr, agent, call, post, stop, kill, exited };
}

// One Chromium for every test of this process: the run's (`run.mjs`) when there is one, else
// one launched here on first use. Under the test runner it is closed after the last test; a
// script of its own (a benchmark) has no such hook, so there the last context to close ends it,
// and its Chromium runs with the optimizing compiler a trader's has.
const underTestRunner = process.env.NODE_TEST_CONTEXT !== undefined;
let processBrowser;
let openContexts = 0;
function browserOfProcess() {
  const endpoint = process.env[BROWSER_ENDPOINT_VARIABLE];
  processBrowser ??= endpoint ? playwrightChromium().connect(endpoint) : playwrightChromium().launch(underTestRunner ? launchOptions : benchLaunchOptions);
  return processBrowser;
}
async function closeProcessBrowser() {
  const browser = processBrowser;
  processBrowser = undefined;
  if (browser) await (await browser).close();
}
if (underTestRunner) after(closeProcessBrowser);

// Playwright asks a `waitForFunction` condition again on every animation frame unless told
// otherwise, and every frame the headless browser makes costs processor time in the page, the
// browser and its compositor: a waiting page used a fifth of a core, polled every 40 ms a
// fiftieth. A test that needs the frame's timing still asks for `polling: 'raf'` itself.
const CONDITION_POLL_MS = 40;
const polledByInterval = new WeakSet();
function pollByInterval(page) {
  if (polledByInterval.has(page)) return page;
  polledByInterval.add(page);
  const waitForFunction = page.waitForFunction.bind(page);
  page.waitForFunction = (condition, arg, options = {}) => waitForFunction(condition, arg, { polling: CONDITION_POLL_MS, ...options });
  return page;
}

// A fresh browser context (its own storage, cookies and windows); close() ends it. Its pages,
// also those the app opens itself, poll their conditions by interval (see pollByInterval).
export async function launchBrowser() {
  const context = await (await browserOfProcess()).newContext();
  context.on('page', pollByInterval);
  openContexts += 1;
  return {
    context,
    newPage: async () => pollByInterval(await context.newPage()),
    async close() {
      await context.close().catch(() => {});
      openContexts -= 1;
      if (!underTestRunner && openContexts === 0) await closeProcessBrowser();
    },
  };
}

// Waits until `page`'s bridge has its window label from the host; resolves with the label.
/**
 * Polls `check` (sync or async) until it answers something truthy and answers that; fails naming
 * `what` after `timeoutMs`. For conditions the page cannot wait on itself, such as files on disk.
 */
export async function pollUntil(check, what, { timeoutMs = 60_000, intervalMs = 50 } = {}) {
  for (const deadline = Date.now() + timeoutMs; ;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

export async function waitForBridge(page) {
  await page.waitForFunction(() => window.quillmarkBridge !== undefined);
  return page.evaluate(() => window.quillmarkBridge.whenConnected());
}

// Gives the test's own code in `page` the page's test hooks as `window.qm`: the app module is
// imported again (the same instance the page runs), so the page itself puts nothing on the window.
export async function installTestHooks(page) {
  await page.evaluate(async () => {
    window.qm = (await import('/app.js')).testHooks;
  });
  return page;
}

// Opens the host's printed address (or `url`) in a new page, waits for its bridge and installs
// the test hooks. `page.pageErrors` collects the page's uncaught errors.
export async function openAppPage(browser, host, url = host.url) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  page.pageErrors = errors;
  await page.goto(url);
  await waitForBridge(page);
  await installTestHooks(page);
  return page;
}

// Closes `page` as a trader closes a tab and waits until the host has let its window go: the next
// page opened from the address is then `main` again rather than a second tab of a main window
// that is still closing (a page leaves on pagehide, or 5 s after its stream is gone).
export async function closeAppPage(page, host) {
  const label = await page.evaluate(() => window.quillmarkBridge.currentWindowLabel());
  await page.close();
  const observer = host.agent('e2e-window-list');
  await pollUntil(async () => {
    const reply = await observer.request({ kind: 'shell', op: 'list' });
    return reply.ok && !reply.value.includes(label);
  }, `the host to let window ${label} go`);
}

// Closes a page whose trade editor left a draft, then removes the draft so the next page is not
// offered it. The editor's last draft write is awaited first: a write still waiting when the page
// closes is sent as it goes and could land after the removal.
export async function closeDroppingDraft(page, host) {
  await page.evaluate(() => window.qm.journal.editorTrade() && window.qm.journal.saveEditorDraft());
  await page.close();
  await host.call('delete_json', { key: 'trade_draft' });
}

// One host and one browser for every test of a file: started before its first test and closed
// after its last. `host` and `browser` are set once the file's tests run; `ready` runs after both
// started, for a file's own set-up (node:test does not wait for one root hook before the next).
export function sharedHostAndBrowser(ready = async () => {}) {
  const shared = {};
  before(async () => {
    shared.host = await startHost();
    shared.browser = await launchBrowser();
    await ready(shared);
  });
  after(async () => {
    await shared.browser?.close();
    await shared.host?.stop();
  });
  return shared;
}
