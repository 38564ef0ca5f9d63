// The profiles slice belongs to web/src/profiles: another feature changes it only through that
// folder's operations (`changeProfileDocument`, `changeGlobalDocument`, `listProfile`, …), never by
// `store.update('profiles', …)` or by assigning into `profileState`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

import { sourceFiles } from '../../lint/source-files.mjs';

const src = fileURLToPath(new URL('../../src/', import.meta.url));

// The owner.
const EXEMPT = new Set(['profiles']);

const WRITES = [
  /\bstore\.update\(\s*'profiles'/,
  /\bprofileState(?:\.\w+|\[[^\]]+\])*\s*(?:=(?![=>])|\+=|-=|\+\+|--)/,
  /\bprofileState(?:\.\w+)+\.(?:push|splice|pop|shift|unshift|sort|reverse)\(/,
  /\b(?:Object\.assign|adoptInto)\(\s*profileState\b/,
  /\bdelete\s+profileState\b/,
];

test('the patterns find the writes they are meant for, and not reads', () => {
  const finds = (line) => WRITES.some((pattern) => pattern.test(line));
  for (const line of [
    "store.update('profiles', (s) => {", 'profileState.activeProfileId = null;', 'profileState.profiles.push(entry);',
    'Object.assign(profileState.backtestState, next);', 'profileState.trades[0] = t;',
  ]) assert.ok(finds(line), line);
  for (const line of [
    'if (profileState.activeProfileId === id) return;', "subscribe(draw, { slice: 'profiles' });", 'const t = profileState.trades.map((x) => x);',
  ]) assert.ok(!finds(line), line);
});

test('no feature but profiles writes the profiles slice directly', async () => {
  const found = [];
  for (const file of await sourceFiles(src)) {
    const where = relative(src, file);
    if (EXEMPT.has(where.split(sep)[0])) continue;
    const lines = (await readFile(file, 'utf8')).split('\n');
    lines.forEach((line, index) => {
      if (!/^\s*(\/\/|\*)/.test(line) && WRITES.some((pattern) => pattern.test(line))) found.push(`${where}:${index + 1}: ${line.trim()}`);
    });
  }
  assert.deepEqual(found, []);
});
