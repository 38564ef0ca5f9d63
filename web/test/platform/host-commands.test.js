// Every command name the page sends to the host is a line of the host's command table: a typo or a
// command the host dropped fails here instead of answering "unknown command" in the user's hands.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { relative } from 'node:path';
import { fileURLToPath } from 'node:url';

import { sourceFiles } from '../../lint/source-files.mjs';

const src = fileURLToPath(new URL('../../src/', import.meta.url));
const table = fileURLToPath(new URL('../../../src/main/command_table.cpp', import.meta.url));

// The page's ways of sending a command: the bridge's `invoke` (also as a port or through the store
// bridge), and the local helpers that wrap it (`call`, `quietly`). The shell's own services travel
// by `shell(…)` in their own namespace and are not commands.
const SENT = /\b(?:invoke|call|quietly)\(\s*'([a-z0-9]+(?:_[a-z0-9]+)+)'/g;

test('every command the page invokes is in the host command table', async () => {
  const commands = new Set([...(await readFile(table, 'utf8')).matchAll(/\{"([a-z0-9_]+)",\s*(?:Sync|Async|MainThread)\b/g)].map((m) => m[1]));
  assert.ok(commands.size > 30, 'the command table was read');
  const sent = new Map();
  for (const file of await sourceFiles(src)) {
    for (const [, name] of (await readFile(file, 'utf8')).matchAll(SENT)) {
      if (!sent.has(name)) sent.set(name, relative(src, file));
    }
  }
  assert.ok(sent.size > 20, 'the page sources were scanned');
  const unknown = [...sent].filter(([name]) => !commands.has(name)).map(([name, file]) => `${name} (${file})`);
  assert.deepEqual(unknown, []);
});
