// Folder boundaries of web/src: a file reaches another folder, at any depth, only through that
// folder's index.js, and no two top folders import each other, directly or round a longer loop. An
// index.js names what it offers (no `export *`), so a folder's door shows what others may use.
// Prints each breach and exits 1 when there is one.
import { readFile } from 'node:fs/promises';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

import { sourceFiles } from './source-files.mjs';

const src = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'src');
const IMPORT = /(?:^|\n)\s*(?:import|export)\s[^'"]*?from\s*'([^']+)'|(?:^|\n)\s*import\s*'([^']+)'|import\(\s*'([^']+)'\s*\)/g;

// The index.js through which `file` must reach `target`: that of the first folder on the target's
// path that is not on the file's own (null when the target lies in the file's folder or one
// around it). So a folder at any depth is entered only through its index.js.
function doorOf(file, target) {
  const from = relative(src, dirname(file)).split(sep).filter(Boolean);
  const to = relative(src, dirname(target)).split(sep).filter(Boolean);
  let shared = 0;
  while (shared < from.length && shared < to.length && from[shared] === to[shared]) shared += 1;
  return shared === to.length ? null : join(src, ...to.slice(0, shared + 1), 'index.js');
}

// The top folder of a file under src ('' for the entry files at the top).
const folderOf = (file) => {
  const parts = relative(src, file).split(sep);
  return parts.length > 1 ? parts[0] : '';
};

const problems = [];
const edges = new Map(); // folder → Map(folder → first file that imports it)

for (const file of await sourceFiles(src)) {
  const text = await readFile(file, 'utf8');
  const from = folderOf(file);
  if (file.endsWith(`${sep}index.js`) && /(?:^|\n)\s*export\s*\*/.test(text)) {
    problems.push(`${relative(src, file)}: re-exports with "export *"; name what the folder offers`);
  }
  for (const match of text.matchAll(IMPORT)) {
    const specifier = match[1] ?? match[2] ?? match[3];
    if (!specifier.startsWith('.')) continue;
    const target = resolve(dirname(file), specifier);
    const to = folderOf(target);
    const door = doorOf(file, target);
    if (door && target !== door) {
      problems.push(`${relative(src, file)}: imports ${specifier}; reach ${relative(src, dirname(door))}/ through ${relative(src, door)}`);
    }
    if (to === from || to === '') continue;
    if (!from) continue;
    if (!edges.has(from)) edges.set(from, new Map());
    if (!edges.get(from).has(to)) edges.get(from).set(to, relative(src, file));
  }
}

// Every loop between folders, reported once from its smallest folder name.
function findCycles() {
  const cycles = [];
  const walk = (start, node, path) => {
    for (const next of edges.get(node)?.keys() ?? []) {
      if (next === start) cycles.push([...path, start]);
      else if (next > start && !path.includes(next)) walk(start, next, [...path, next]);
    }
  };
  for (const start of [...edges.keys()].sort()) walk(start, start, [start]);
  return cycles;
}

for (const cycle of findCycles()) {
  const steps = cycle.slice(1).map((to, i) => `${cycle[i]} → ${to} (${edges.get(cycle[i]).get(to)})`);
  problems.push(`folders import each other: ${steps.join(', ')}`);
}

for (const problem of problems) console.error(problem);
process.exitCode = problems.length ? 1 : 0;
