// Every benchmark in its quick mode, as the test command runs them: each bench once, one round at
// small sizes, a few at a time, so that a page function renamed or a screen changed under a bench
// fails the test command instead of the bench a month later. The figures of a quick run say
// nothing; each bench's goal lines are printed all the same, to show the goal is still worked out.
// Every file in bench/ is a bench of the table below or a helper named in it: a file that is
// neither fails the run, so a new bench cannot be left out. The C++ benches are built in the
// default tree (see bench/CMakeLists.txt) and run with their quick arguments.
//
//   node bench/quick.mjs [--jobs N] [--build DIR] [NAME ...]   (after a default build; NAME: only those)
//
// N is the cores to fill (all of them unless given). A browser bench spends about half its time
// waiting on the browser, the host and its timers, so twice as many benches run at once.
import { spawn } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { availableParallelism } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

import { BROWSER_ENDPOINT_VARIABLE, launchOptions, playwrightChromium } from '../tests/e2e/chromium.mjs';
import { BROWSER_PID_VARIABLE, DEVTOOLS_ENDPOINT_VARIABLE } from './bench-helpers.mjs';
import { devtoolsAddress } from './devtools.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..');
const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const cores = Number(option('--jobs', availableParallelism()));
const AT_ONCE_PER_CORE = 2;
const atOnce = cores * AT_ONCE_PER_CORE;
const build = option('--build', join(root, 'build', 'default'));
const only = process.argv.slice(2).filter((arg, i, all) => !arg.startsWith('--') && !['--jobs', '--build'].includes(all[i - 1]));
// A bench that runs longer than this has hung (a page that never answers).
const TIMEOUT_MS = 180_000;

const node = (file, ...args) => [process.execPath, '--experimental-websocket', join(here, file), '--quick', ...args];
const binary = (name, ...args) => [join(build, 'bench', name), ...args];
// Each bench's quick command, the slowest first, so the last to start are short ones.
const BENCHES = {
  'journal-view.mjs': node('journal-view.mjs'),
  'web-boot.mjs': node('web-boot.mjs'),
  'replay-chart.mjs': node('replay-chart.mjs'),
  'backup-roundtrip.mjs': node('backup-roundtrip.mjs'),
  'batch-capture-pauses.mjs': node('batch-capture-pauses.mjs'),
  'trade-save.mjs': node('trade-save.mjs'),
  'member-saves.mjs': node('member-saves.mjs'),
  'disk-bytes.mjs': node('disk-bytes.mjs'),
  'ai-journal.mjs': node('ai-journal.mjs'),
  'image-bytes.mjs': node('image-bytes.mjs'),
  'backtest-staging.mjs': node('backtest-staging.mjs'),
  'backtest-step.mjs': node('backtest-step.mjs'),
  'chart-surface.mjs': node('chart-surface.mjs', '--floor'),
  'drawing-tools.mjs': node('drawing-tools.mjs'),
  'chart-indicators.mjs': node('chart-indicators.mjs'),
  'chart-floating.mjs': node('chart-floating.mjs'),
  'analytics-view.mjs': node('analytics-view.mjs'),
  'simulated-evidence.mjs': node('simulated-evidence.mjs'),
  'account-boot.mjs': node('account-boot.mjs'),
  'coach-typewriter.mjs': node('coach-typewriter.mjs'),
  'e2e-page-open.mjs': node('e2e-page-open.mjs'),
  'host-memory.mjs': node('host-memory.mjs'),
  'batch-capture-bytes.mjs': node('batch-capture-bytes.mjs'),
  'browser_bridge.mjs': node('browser_bridge.mjs'),
  'download/run.sh': ['bash', join(here, 'download', 'run.sh'), build, '1'],
  'update/run.sh': ['bash', join(here, 'update', 'run.sh'), build, '1', '1'],
  'read_path_bench.cpp': binary('bench_read_path', '--rounds', '1'),
  'market_data_bench.cpp': binary('bench_market_data', '--benchmark_min_time=0.001'),
  'store_bench.cpp': binary('bench_store', '--benchmark_filter=/1048576/'),
  'backtest-engine.mjs': node('backtest-engine.mjs'),
  'chart-studies.mjs': node('chart-studies.mjs'),
  'analytics-stats.mjs': node('analytics-stats.mjs'),
  'journal-logic.mjs': node('journal-logic.mjs'),
  'coach-prompt.mjs': node('coach-prompt.mjs'),
};
// A port free now, for the download bench's nginx.
const freePort = () => new Promise((resolve, reject) => {
  const server = createServer().once('error', reject).listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(String(port)));
  });
});
// The download bench in its quick form: a week of the feed, the engine against itself (the other
// side, dukascopy-node, would be fetched from the registry).
// The C++ benches read a week for their year in the quick mode, and save a few rounds.
const CPP_QUICK = { QUILLMARK_BENCH_QUICK: '1' };
const ENV = {
  'download/run.sh': { COMPARE: 'per-day-bookkeeping', FROM: '2024-01-01', TO: '2024-01-07', PORT: await freePort() },
  'read_path_bench.cpp': CPP_QUICK, 'market_data_bench.cpp': CPP_QUICK, 'store_bench.cpp': CPP_QUICK,
};
// What the benches share or drive, and this file: not benches of their own.
const HELPERS = new Set([
  'CMakeLists.txt', 'README.md', 'quick.mjs', 'bench-helpers.mjs', 'devtools.mjs', 'trace-breakdown.mjs', 'realistic-trade.mjs',
  'candle_year.hpp', 'quick_mode.hpp', 'market_download_driver.cpp', 'download/dukascopy_node_run.cjs', 'download/nginx.conf.in', 'download/preload.cjs',
]);

function filesUnder(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => (entry.isDirectory()
    ? filesUnder(join(folder, entry.name))
    : [relative(here, join(folder, entry.name))]));
}

const unlisted = filesUnder(here).filter((file) => !BENCHES[file] && !HELPERS.has(file));
if (unlisted.length) {
  console.error(`bench/quick.mjs: not a listed bench nor a helper: ${unlisted.join(', ')} (add its quick command)`);
  process.exit(1);
}

// One Chromium for every browser bench: starting one costs more than most quick benches' own work.
// Each bench takes a fresh context of it, through Playwright (the end-to-end harness connects to
// the address in its variable) or over the DevTools protocol (bench/devtools.mjs), and closes only
// that. It runs with the tests' launch options: the figures of a quick run say nothing, and the
// optimizing compiler's background work would only add to the step's processor time. A bench
// that compares launches (e2e-page-open.mjs) starts the other side's browser itself.
async function sharedBrowser() {
  const server = await playwrightChromium().launchServer({ ...launchOptions, args: [...launchOptions.args, '--remote-debugging-port=0'] });
  const commandLine = (await readFile(`/proc/${server.process().pid}/cmdline`, 'utf8')).split('\0');
  const profile = commandLine.find((arg) => arg.startsWith('--user-data-dir=')).slice('--user-data-dir='.length);
  const env = {
    [BROWSER_ENDPOINT_VARIABLE]: server.wsEndpoint(),
    [DEVTOOLS_ENDPOINT_VARIABLE]: await devtoolsAddress(profile),
    [BROWSER_PID_VARIABLE]: String(server.process().pid),
  };
  return { env, close: () => server.close() };
}

// The processor time of a bench and everything it ran, as the shell that ran it reports it last.
const CPU_MARK = 'quick-bench-cpu';
const cpuSeconds = (output) => {
  const times = new RegExp(`${CPU_MARK}\\n.*\\n(\\d+)m([\\d.]+)s (\\d+)m([\\d.]+)s`).exec(output);
  return times ? Number(times[1]) * 60 + Number(times[2]) + Number(times[3]) * 60 + Number(times[4]) : NaN;
};

// Processor seconds of this process and of its children that ended (user and system, /proc's
// clock ticks of 10 ms on Debian's kernels).
async function ownAndChildrenCpuSeconds() {
  const stat = await readFile('/proc/self/stat', 'utf8');
  const ticks = stat.slice(stat.lastIndexOf(')') + 2).split(' ').slice(11, 15);
  return ticks.reduce((sum, t) => sum + Number(t), 0) / 100;
}

// Runs one bench in a process group of its own (a bench starts hosts, browsers and servers), under a
// shell that reports the processor time of all it ran; answers its outcome.
function runOne(name) {
  const started = performance.now();
  const script = `"$@"; status=$?; { echo ${CPU_MARK}; times; } >&2; exit $status`;
  return new Promise((resolve) => {
    const child = spawn('bash', ['-c', script, 'bash', ...BENCHES[name]], {
      cwd: root, detached: true, stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...browser.env, ...ENV[name] },
    });
    let output = '';
    child.stdout.on('data', (chunk) => { output += chunk; });
    child.stderr.on('data', (chunk) => { output += chunk; });
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* already gone */ }
    }, TIMEOUT_MS);
    const end = (code, signal) => {
      clearTimeout(timer);
      const seconds = (performance.now() - started) / 1000;
      const failure = timedOut ? `no end after ${TIMEOUT_MS / 1000} s` : code !== 0 ? `exit ${code ?? signal}` : null;
      resolve({ name, seconds, cpu: cpuSeconds(output), output, failure });
    };
    child.on('error', (error) => { output += `${error.message}\n`; end(127, null); });
    // What the bench left running in its group (a server, the holder of a fake's input) ends with it;
    // its pipes then close.
    child.on('exit', (code, signal) => {
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* none left */ }
      child.once('close', () => end(code, signal));
    });
  });
}

const names = Object.keys(BENCHES).filter((name) => !only.length || only.some((o) => name.startsWith(o)));
const browser = names.some((name) => name.endsWith('.mjs')) ? await sharedBrowser() : { env: {}, close: async () => {} };
const queue = [...names];
const results = [];
const started = performance.now();
await Promise.all(Array.from({ length: Math.min(atOnce, names.length) }, async () => {
  while (queue.length) {
    const result = await runOne(queue.shift());
    results.push(result);
    const goals = result.output.split('\n').filter((line) => line.trimStart().startsWith('goal:'));
    console.log(`${result.failure ? 'FAILED' : 'ok    '} ${result.name.padEnd(26)} ${result.seconds.toFixed(1).padStart(5)} s, processor ${result.cpu.toFixed(1).padStart(5)} s${result.failure ? ` (${result.failure})` : ''}`);
    for (const goal of goals) console.log(`         ${goal.trim()}`);
    if (result.failure) console.log(result.output.split('\n').slice(-40).map((line) => `    | ${line}`).join('\n'));
  }
}));
await browser.close();
const failed = results.filter((r) => r.failure);
// The processor time is what the machine's load does not stretch: over two cores, half of it is the
// least the step can take there. It is this process's and that of all it ran and waited for: the
// benches and the browser they shared (whose pages the benches' own figures leave out).
const cpu = await ownAndChildrenCpuSeconds();
console.log(`${results.length} benches in their quick mode in ${((performance.now() - started) / 1000).toFixed(1)} s, ${atOnce} at a time on ${cores} cores, `
  + `processor time ${cpu.toFixed(1)} s (${(cpu / 2).toFixed(1)} s over two cores); ${failed.length ? `failed: ${failed.map((r) => r.name).join(', ')}` : 'all ran'}`);
process.exitCode = failed.length ? 1 : 0;
