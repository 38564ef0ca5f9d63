// Every form control in the page's markup has a name for assistive technology: an aria-label, a
// <label for> naming its id, or a <label> around it. (The backtest workspace and the replay chart are checked with their own screens.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const src = fileURLToPath(new URL('../../src/', import.meta.url));

async function sourceFiles(dir) {
  const files = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) {
      if (!['backtest', 'markets/replay-chart'].includes(relative(src, path))) files.push(...(await sourceFiles(path)));
    } else if (entry.name.endsWith('.js')) files.push(path);
  }
  return files;
}

function unlabelled(text) {
  const found = [];
  for (const match of text.matchAll(/<(input|textarea|select)\b[^>]*>/g)) {
    const tag = match[0];
    if (/type="hidden"/.test(tag) || /aria-label(ledby)?="/.test(tag)) continue;
    const id = tag.match(/\sid="([^"]+)"/)?.[1];
    if (id && text.includes(`for="${id}"`)) continue;
    const before = text.slice(0, match.index);
    const open = before.lastIndexOf('<label');
    if (open !== -1 && !before.slice(open).includes('</label>')) continue;
    found.push(tag.slice(0, 90));
  }
  return found;
}

test('every input, text area and select in the markup has a label', async () => {
  const missing = [];
  for (const file of await sourceFiles(src)) {
    for (const tag of unlabelled(await readFile(file, 'utf8'))) missing.push(`${relative(src, file)}: ${tag}`);
  }
  assert.deepEqual(missing, []);
});
