// Every action that markup names is registered by a feature this build wires in web/src/main.js:
// a typo or a missing registration fails here instead of doing nothing at a click.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join, relative } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { sourceFiles } from '../../lint/source-files.mjs';

const src = fileURLToPath(new URL('../../src/', import.meta.url));

// The features main.js installs, installed the same way here, once for the file.
let installing = null;
const installedActions = () => (installing ??= installFeatures());

async function installFeatures() {
  const main = await readFile(join(src, 'main.js'), 'utf8');
  const folders = Object.fromEntries([...main.matchAll(/import \* as (\w+) from '\.\/([\w-]+)\/index\.js'/g)].map((m) => [m[1], m[2]]));
  const app = await import(pathToFileURL(join(src, 'app/index.js')));
  app.installKernel();
  for (const [, name] of main.matchAll(/^(\w+)\.install\(\);$/gm)) {
    const feature = await import(pathToFileURL(join(src, folders[name], 'index.js')));
    feature.install();
  }
  const kernel = await import(pathToFileURL(join(src, 'app/kernel.js')));
  return new Set(kernel.actions.names());
}

test('every data-*action in the markup names a registered action', async () => {
  const registered = await installedActions();
  const used = new Map();
  for (const file of await sourceFiles(src)) {
    const code = (await readFile(file, 'utf8')).split('\n').filter((line) => !/^\s*(\/\/|\*)/.test(line)).join('\n');
    // Selectors such as the tour's `[data-action="…"]` look elements up; only markup is checked.
    for (const [, name] of code.matchAll(/(?<!\[)data-(?:change-|enter-|press-)?action="([^"$]+)"/g)) {
      used.set(name, relative(src, file));
    }
  }
  assert.ok(used.size > 10, 'the scan finds the markup');
  const missing = [...used].filter(([name]) => !registered.has(name));
  assert.deepEqual(missing, []);
});

test('no source file puts anything on the window or uses an inline handler', async () => {
  for (const file of await sourceFiles(src)) {
    const text = await readFile(file, 'utf8');
    const where = relative(src, file);
    assert.doesNotMatch(text, /Object\.assign\((?:globalThis|window)/, where);
    assert.doesNotMatch(text, /\son[a-z]+="/, where);
  }
});

test('the features main.js installs provide every screen hook the profile service asks them for', async () => {
  await installedActions();
  const profiles = await import(pathToFileURL(join(src, 'profiles/index.js')));
  assert.doesNotThrow(() => profiles.requireProvidedProfileHooks());
});

test('the kernel names no feature: no folder, view, tab, window kind, quit participant or quit step of this build appears in its code', async () => {
  await installedActions();
  const kernel = await import(pathToFileURL(join(src, 'app/kernel.js')));
  const main = await readFile(join(src, 'main.js'), 'utf8');
  const folders = [...main.matchAll(/from '\.\/([\w-]+)\/index\.js'/g)].map((m) => m[1]).filter((f) => f !== 'app' && f !== 'lib');
  const quitSteps = kernel.quitParticipants.entries().flatMap(([, participant]) => Object.keys(participant.steps ?? {}));
  const names = new Set([
    ...folders, ...kernel.views.names(), ...kernel.tabs.names(), ...kernel.windowKinds.names(), ...kernel.quitParticipants.names(), ...quitSteps,
  ]);
  assert.ok(names.has('journal') && names.has('backtest-charts') && names.has('save-draft'), 'the features are installed');
  const named = [];
  for (const file of await sourceFiles(join(src, 'app'))) {
    const code = (await readFile(file, 'utf8')).split('\n').filter((line) => !/^\s*(\/\/|\*|\/\*)/.test(line)).join('\n');
    for (const [, word] of code.matchAll(/['"]([\w-]+)['"]/g)) if (names.has(word)) named.push(`${relative(src, file)}: ${word}`);
  }
  assert.deepEqual(named, []);
});
