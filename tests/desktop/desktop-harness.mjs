// Runs the desktop host for a test: a private X server (and window manager when asked), a
// private session bus, a fresh data folder, and helpers that read the windows from X.
import { spawn, execFile } from 'node:child_process';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { createInterface } from 'node:readline';

const run = promisify(execFile);
const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const buildDir = process.env.QUILLMARK_BUILD_DIR ?? join(repo, 'build', 'default');
export const hostBinary = join(buildDir, 'quillmark');
export const probeBinary = join(buildDir, 'quillmark-desktop-probe');

/**
 * Writes the app's data folder under `dataHome` with one profile, active: its list entry (created
 * 2026-01-01 unless given), its document and any other global members. Answers the document's path.
 */
export async function seedOneProfile(dataHome, entry, doc, globals = {}) {
  const data = join(dataHome, 'com.quillmark.trading', 'data');
  await mkdir(join(data, 'profiles'), { recursive: true });
  const listed = { createdAt: '2026-01-01T00:00:00.000Z', ...entry };
  await writeFile(join(data, 'global.json'), JSON.stringify({ profiles: [listed], activeProfileId: entry.id, ...globals }));
  const path = join(data, 'profiles', `${entry.id}.json`);
  await writeFile(path, JSON.stringify(doc));
  return path;
}

// Resolves when `check()` answers something truthy; fails after `timeoutMs` with `what`. The
// bound is generous because every test file runs its own X server and web views in parallel.
export async function waitFor(what, check, { timeoutMs = 120000, intervalMs = 50 } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${last ? `: ${last}` : ''}`);
    await new Promise((done) => setTimeout(done, intervalMs));
  }
}

function exitOf(child) {
  return new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })));
}

// Starts a helper process that reports something on its first output line (a display number,
// a bus address), and answers that line.
async function startReporting(command, args, env, what) {
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const lines = createInterface({ input: child.stdout });
  const first = await Promise.race([
    new Promise((done) => lines.once('line', done)),
    exitOf(child).then(({ code }) => { throw new Error(`${what} exited with ${code}`); }),
  ]);
  return { child, first: first.trim() };
}

async function stopProcess(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = exitOf(child);
  child.kill('SIGKILL');
  await exited;
}

// A desktop for one test: X server (its screen `screen` wide and high), optional window manager,
// session bus, data folder.
export async function startDesktop({ windowManager = false, screen = '1600x1200' } = {}) {
  const cleanups = [];
  const stop = async () => {
    for (const cleanup of cleanups.reverse()) await cleanup();
  };
  try {
    const x = await startReporting('Xvfb', ['-displayfd', '1', '-screen', '0', `${screen}x24`, '-nolisten', 'tcp'],
      process.env, 'Xvfb');
    cleanups.push(() => stopProcess(x.child));
    const display = `:${x.first}`;
    const dataHome = await mkdtemp(join(tmpdir(), 'quillmark-desktop-'));
    // WebKit's helper processes may still be writing there for a moment after the host is gone.
    cleanups.push(() => rm(dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }));
    // A bus without service activation: nothing but the hosts of this test ever joins it (no
    // portals or accessibility bus started on demand, which only slow the test down).
    const busConfig = join(dataHome, 'bus.conf');
    await writeFile(busConfig, `<busconfig><type>session</type><listen>unix:tmpdir=${tmpdir()}</listen>
      <auth>EXTERNAL</auth><policy context="default"><allow send_destination="*" eavesdrop="true"/>
      <allow eavesdrop="true"/><allow own="*"/></policy></busconfig>`);
    const bus = await startReporting('dbus-daemon', [`--config-file=${busConfig}`, '--nofork', '--print-address=1'],
      process.env, 'dbus-daemon');
    cleanups.push(() => stopProcess(bus.child));
    const env = {
      ...process.env,
      DISPLAY: display,
      DBUS_SESSION_BUS_ADDRESS: bus.first,
      XDG_DATA_HOME: dataHome,
      NO_AT_BRIDGE: '1',
      GTK_A11Y: 'none',
      GDK_BACKEND: 'x11',
      WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    };
    delete env.WAYLAND_DISPLAY;
    if (windowManager) {
      // Under load openbox now and then exits while the X server is still settling; start it
      // again rather than wait out the whole bound for a manager that is gone.
      let wm;
      cleanups.push(() => (wm ? stopProcess(wm) : undefined));
      await waitFor('the window manager', async () => {
        if (!wm || wm.exitCode !== null || wm.signalCode !== null) {
          wm = spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' });
        }
        const { stdout } = await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env });
        return stdout.includes('window id');
      });
    }
    const children = [];
    cleanups.push(() => Promise.all(children.map(stopProcess)));
    return {
      env,
      dataHome,
      stop,
      // Starts `binary` on this desktop; `extraEnv` is added to the environment.
      launch(binary = hostBinary, extraEnv = {}, args = []) {
        const child = spawn(binary, args, { env: { ...env, ...extraEnv }, stdio: ['pipe', 'pipe', 'pipe'] });
        children.push(child);
        return new DesktopHost(child);
      },
      x(args) {
        return run(args[0], args.slice(1), { env }).then(({ stdout }) => stdout);
      },
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

// One running host: its exit, its output and, for the probe host, its control channel.
export class DesktopHost {
  constructor(child) {
    this.child = child;
    this.exited = exitOf(child);
    this.stderr = '';
    this.stdout = '';
    this.pending = new Map();
    this.nextId = 1;
    child.stderr.setEncoding('utf8').on('data', (text) => { this.stderr += text; });
    createInterface({ input: child.stdout }).on('line', (line) => {
      this.stdout += `${line}\n`;
      if (!line.startsWith('PROBE ')) return;
      const reply = JSON.parse(line.slice(6));
      const waiting = this.pending.get(reply.id);
      this.pending.delete(reply.id);
      if (!waiting) return;
      if (reply.ok) waiting.resolve(reply.value);
      else waiting.reject(new Error(reply.error));
    });
  }

  get pid() {
    return this.child.pid;
  }

  control(request) {
    const id = this.nextId++;
    const answer = new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
    this.child.stdin.write(`${JSON.stringify({ id, ...request })}\n`);
    return Promise.race([answer, this.exited.then(({ code }) => {
      throw new Error(`the host exited with ${code} before answering`);
    })]);
  }

  // Runs `body` as an async function in the page of `window` (probe host only).
  page(body, window = 'main') {
    return this.control({ window, script: body });
  }

  // Writes a PNG of the page of `window` as drawn to `file`; answers {width, height} (probe host only).
  snapshot(window, file) {
    return this.control({ snapshot: window, file });
  }

  // Calls of `probe_count` so far (probe host only).
  count() {
    return this.control({ count: true });
  }

  // Resolves once the page of `window` has the bridge loaded.
  waitForBridge(window = 'main') {
    return waitFor(`the bridge in ${window}`, () => this.page('return Boolean(window.quillmarkBridge);', window));
  }
}

// The visible top-level windows of the process `pid`, as X window ids.
// xdotool exits 1 both when nothing matches and when a window goes away while it searches (an X
// error, reported on stderr); only the first means there is no window, the second is asked again.
export async function visibleWindows(desktop, pid) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      const out = await desktop.x(['xdotool', 'search', '--onlyvisible', '--pid', String(pid)]);
      return out.split('\n').filter(Boolean);
    } catch (error) {
      if (!error.stderr?.trim()) return [];
      if (attempt === 5) throw error;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
}

// {width, height} of the X window `id` as xwininfo reports it.
export async function windowSize(desktop, id) {
  const out = await desktop.x(['xwininfo', '-id', id]);
  return {
    width: Number(/Width: (\d+)/.exec(out)[1]),
    height: Number(/Height: (\d+)/.exec(out)[1]),
  };
}

export async function windowTitle(desktop, id) {
  return (await desktop.x(['xdotool', 'getwindowname', id])).trim();
}
