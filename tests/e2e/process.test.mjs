// The host process from outside, through qm-call: fatal start-up, command texts, quitting.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import { promisify } from 'node:util';

import { createInterface } from 'node:readline';

import { hostBinary, qmCallBinary, startHost } from './harness.mjs';
import { APP_ID } from './profile_fixtures.mjs';

const run = promisify(execFile);

// Resolves with {code, stdout, stderr} whatever the exit status.
async function qmCall(...args) {
  try {
    const { stdout, stderr } = await run(qmCallBinary, args);
    return { code: 0, stdout, stderr };
  } catch (error) {
    return { code: error.code, stdout: error.stdout, stderr: error.stderr };
  }
}

// Runs the host (a browser-mode one by default) on the data home `xdgDataHome` until it exits by
// itself; `timeout` only bounds one that wrongly keeps running.
async function runToExit(xdgDataHome, args = ['--browser', '--port', '0'], timeout = undefined) {
  const child = spawn(hostBinary, args, {
    env: { ...process.env, XDG_DATA_HOME: xdgDataHome },
    stdio: ['ignore', 'pipe', 'pipe'],
    timeout,
    killSignal: 'SIGKILL',
  });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => {
    stdout += chunk;
  });
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const code = await new Promise((resolve) => child.on('exit', resolve));
  return { code, stdout, stderr };
}

test('a data folder through a regular file ends the start with status 101 and the fatal text', async () => {
  const dir = await mkdtemp(join(tmpdir(), 'quillmark-fatal-'));
  try {
    await writeFile(join(dir, 'file'), 'not a folder');
    const { code, stdout, stderr } = await runToExit(join(dir, 'file', 'data'));
    assert.equal(code, 101);
    assert.ok(stderr.startsWith('error while running Quillmark Trading: '), stderr);
    assert.equal(stdout, '', 'no address is printed when the start fails');
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});

test('a second host on the same data folder hands over to the running one, prints its address and never serves', { timeout: 60_000 }, async () => {
  const host = await startHost();
  try {
    await host.call('write_json', { key: 'global', value: { v: 1 }, expected: null });
    const second = await runToExit(host.dataDir);
    assert.equal(second.code, 0, second.stderr);
    // A trader who closed the browser tab gets back in with the address printed again.
    assert.equal(second.stdout, 'Quillmark Trading is already running for this data folder; it was asked to show its window.\n'
      + `Quillmark listening on ${host.url}\n`);
    assert.deepEqual(await host.call('read_json', { key: 'global' }), { v: 1 });
  } finally {
    await host.stop();
  }
});

test('the command line: help and version end at once, anything unknown is refused with status 2', { timeout: 120_000 }, async () => {
  const dir = await mkdtemp(join(tmpdir(), 'quillmark-arguments-'));
  const refused = (what) => `quillmark: ${what}\nTry 'quillmark --help' for the options.\n`;
  try {
    const cases = [
      { args: ['--help'], code: 0, stdout: /^Usage: quillmark \[--browser \[--port PORT\]\]\n[^]*--version/ },
      { args: ['--help', '--browser'], code: 0, stdout: /^Usage: quillmark / },
      { args: ['--browser', '--help'], code: 0, stdout: /^Usage: quillmark / },
      { args: ['--version'], code: 0, stdout: /^Quillmark Trading Journal \d+\.\d+\.\d+\n$/ },
      { args: ['--frobnicate', '--browser'], code: 2, stderr: refused("unknown argument '--frobnicate'") },
      { args: ['--browser', 'journal'], code: 2, stderr: refused("unknown argument 'journal'") },
      { args: ['--browser', '--port'], code: 2, stderr: refused('--port needs a port number') },
      { args: ['--browser', '--port', '70000'], code: 2, stderr: refused("--port needs a port number from 0 to 65535, not '70000'") },
    ];
    for (const { args, code, stdout, stderr = '' } of cases) {
      const ran = await runToExit(join(dir, 'data'), args, 60_000);
      const label = args.join(' ');
      assert.equal(ran.code, code, `${label}: ${ran.stderr}`);
      assert.equal(ran.stderr, stderr, label);
      if (stdout) assert.match(ran.stdout, stdout, label);
      else assert.equal(ran.stdout, '', label);
    }
    // None of them started the app: the data folder was never made.
    await assert.rejects(readFile(join(dir, 'data', APP_ID, 'host.lock')), { code: 'ENOENT' });
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});

test('1,000 saves from two windows while a third launch is tried every second: every save answered ok is on disk', { timeout: 240_000 }, async () => {
  const host = await startHost();
  try {
    const answered = [];
    const launches = [];
    let saving = true;
    const launching = (async () => {
      while (saving) {
        launches.push(await runToExit(host.dataDir));
        await delay(1000);
      }
    })();
    const saves = ['main', 'trading-rules'].map(async (window, w) => {
      for (let i = 0; i < 500; i += 1) {
        const key = `profile_w${w}_${i}`;
        await host.call('write_json', { key, value: { window, i }, expected: null }, window);
        answered.push(key);
      }
    });
    await Promise.all(saves).finally(() => {
      saving = false;
    });
    await launching;
    assert.equal(answered.length, 1000);
    assert.ok(launches.length >= 1);
    for (const launch of launches) {
      assert.equal(launch.code, 0, launch.stderr);
      assert.match(launch.stdout, /^Quillmark Trading is already running for this data folder;/, 'the third launch never serves');
    }
    for (const key of answered) {
      const file = join(host.dataDir, APP_ID, 'data', 'profiles', `${key.slice('profile_'.length)}.json`);
      const [, w, i] = /^profile_w(\d)_(\d+)$/.exec(key);
      assert.deepEqual(JSON.parse(await readFile(file, 'utf8')), { window: w === '0' ? 'main' : 'trading-rules', i: Number(i) }, key);
    }
  } finally {
    await host.stop();
  }
});

test('a test build takes a shorter quit save deadline at start-up and hands it to the page as begin_quillmark_quit\'s answer', async () => {
  await assert.rejects(startHost({ env: { QUILLMARK_QUIT_SAVE_DEADLINE_MS: '3s' } }),
    /exited \(101\).*QUILLMARK_QUIT_SAVE_DEADLINE_MS must be a positive number of milliseconds/s);
  const host = await startHost({ env: { QUILLMARK_QUIT_SAVE_DEADLINE_MS: '3000' } });
  try {
    assert.deepEqual(await host.call('begin_quillmark_quit'), { saveDeadlineMs: 3000 });
  } finally {
    await host.stop();
  }
});

test('qm-call answers replies and rejection texts with their codes, and quit_quillmark from main answers, then ends the host with 0', async () => {
  const host = await startHost();
  try {
    const cases = [
      { args: [host.url, 'READ_JSON'], code: 1, stderr: 'command READ_JSON not found\ncode: not-found\n' },
      {
        args: [host.url, 'read_json', '{}'],
        code: 1,
        stderr: 'invalid args `key` for command `read_json`: command read_json missing required key key\ncode: invalid-args\n',
      },
      { args: [host.url, 'read_json', '{"key":"global"}'], code: 0, stdout: 'null\n' },
      { args: [host.url, 'ai_dev_usage_enabled'], code: 0, stdout: 'false\n' },
      {
        args: ['--window', 'trading-rules', host.url, 'begin_quillmark_quit'],
        code: 1,
        stderr: 'Only the main Quillmark window can begin quitting.\ncode: refused\n',
      },
      { args: [host.url, 'begin_quillmark_quit'], code: 0, stdout: 'null\n' },
    ];
    for (const item of cases) {
      const result = await qmCall(...item.args);
      assert.equal(result.code, item.code, `${item.args.slice(1).join(' ')}: ${result.stderr}`);
      if (item.stdout !== undefined) assert.equal(result.stdout, item.stdout);
      if (item.stderr !== undefined) assert.equal(result.stderr, item.stderr);
    }
    const quit = await qmCall(host.url, 'quit_quillmark');
    assert.deepEqual(quit, { code: 0, stdout: 'null\n', stderr: '' }, 'quitting answers before the host ends');
    assert.equal(await host.exited, 0);
  } finally {
    await host.stop();
  }
});

test('qm-call --events prints each event as one JSON line, with its source and target', async () => {
  const host = await startHost();
  const watcher = spawn(qmCallBinary, ['--events', host.url], { stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    const lines = createInterface({ input: watcher.stdout });
    const received = [];
    lines.on('line', (line) => received.push(JSON.parse(line)));
    // Resolves with true once an event of that name has been printed.
    const arrived = (name) => new Promise((resolve) => {
      const look = () => {
        if (!received.some((e) => e.event === name)) return;
        lines.off('line', look);
        resolve(true);
      };
      lines.on('line', look);
    });
    // qm-call's stream opens at a moment the test cannot see: probe, one emit at a time, until a
    // probe comes through.
    const trading = host.agent('trading-rules');
    const emit = (body) => trading.request({ kind: 'shell', op: 'emit', ...body });
    const probed = arrived('probe');
    for (let through = false; !through;) {
      await emit({ event: 'probe', payload: { n: 1 }, target: null });
      through = await Promise.race([probed, delay(50).then(() => false)]);
    }
    const targeted = arrived('to-main');
    await emit({ event: 'to-main', payload: 'x', target: 'main' });
    await targeted;
    assert.deepEqual(received.find((e) => e.event === 'to-main'), { event: 'to-main', payload: 'x', source: 'trading-rules', target: 'main' });
    assert.deepEqual(received[0], { event: 'probe', payload: { n: 1 }, source: 'trading-rules', target: null });
  } finally {
    watcher.kill('SIGTERM');
    await host.stop();
  }
});
