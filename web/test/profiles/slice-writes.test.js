// The profiles slice belongs to web/src/profiles: another feature changes it only through that
// folder's operations (`changeProfileDocument`, `changeGlobalDocument`, `listProfile`, …), never by
// `store.update('profiles', …)` or by assigning into `profileState`. The journal slice changes only
// through `store.update('journal', …)`, in the journal folder too, so every change is drawn.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

import { sourceFiles } from '../../lint/source-files.mjs';

const src = fileURLToPath(new URL('../../src/', import.meta.url));

// Direct writes into the slice held as `name`.
const writesInto = (name) => [
  new RegExp(String.raw`(?<!(?:const|let|var)\s+)\b${name}(?:\.\w+|\[[^\]]+\])*\s*(?:=(?![=>])|\+=|-=|\+\+|--)`),
  new RegExp(String.raw`\b${name}(?:\.\w+)+\.(?:push|splice|pop|shift|unshift|sort|reverse|add|delete|clear)\(`),
  new RegExp(String.raw`\b(?:Object\.assign|adoptInto)\(\s*${name}\b`),
  new RegExp(String.raw`\bdelete\s+${name}\b`),
];

// Each slice: the writes that bypass its operations, and the top-level folder exempt from them (its owner).
const SLICES = [
  { name: 'profiles', owner: 'profiles', patterns: [/\bstore\.update\(\s*'profiles'/, ...writesInto('profileState')] },
  { name: 'journal', owner: null, patterns: writesInto('journalState') },
];
const WRITES = SLICES[0].patterns;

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

test('the journal slice\'s patterns find its direct writes', () => {
  const finds = (line) => SLICES[1].patterns.some((pattern) => pattern.test(line));
  for (const line of ['journalState.search = text;', 'journalState.editor = null;', 'journalState.selIds.add(id);']) assert.ok(finds(line), line);
  for (const line of ["store.update('journal', { search: text });", 'if (journalState.editor === ed) return;']) assert.ok(!finds(line), line);
});

test('no slice is written directly but by its owner', async () => {
  const found = [];
  for (const file of await sourceFiles(src)) {
    const where = relative(src, file);
    const lines = (await readFile(file, 'utf8')).split('\n');
    for (const { name, owner, patterns } of SLICES) {
      if (owner && where.split(sep)[0] === owner) continue;
      lines.forEach((line, index) => {
        if (!/^\s*(\/\/|\*)/.test(line) && patterns.some((pattern) => pattern.test(line))) found.push(`${name}: ${where}:${index + 1}: ${line.trim()}`);
      });
    }
  }
  assert.deepEqual(found, []);
});
