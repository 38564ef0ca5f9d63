// Folder walls of a source tree (web/src): a file reaches another folder, at any depth, only
// through that folder's index.js, and no two folders with the same parent import each other,
// directly or round a longer loop, at any depth (the top folders are the children of the root).
// An index.js names what it offers (no `export *`), so a folder's door shows what others may use.
import { readFile } from 'node:fs/promises';
import { dirname, join, relative, resolve, sep } from 'node:path';

import { sourceFiles } from './source-files.mjs';

const IMPORT = /(?:^|\n)\s*(?:import|export)\s[^'"]*?from\s*'([^']+)'|(?:^|\n)\s*import\s*'([^']+)'|import\(\s*'([^']+)'\s*\)/g;

const foldersOf = (src, path) => relative(src, dirname(path)).split(sep).filter(Boolean);

// The index.js through which `file` must reach `target`: that of the first folder on the target's
// path that is not on the file's own (null when the target lies in the file's folder or one
// around it). So a folder at any depth is entered only through its index.js.
function doorOf(src, file, target) {
  const from = foldersOf(src, file);
  const to = foldersOf(src, target);
  let shared = 0;
  while (shared < from.length && shared < to.length && from[shared] === to[shared]) shared += 1;
  return shared === to.length ? null : join(src, ...to.slice(0, shared + 1), 'index.js');
}

// The two sibling folders an import crosses between ("a/b" → "a/c" for a/b/x.js importing
// a/c/y/z.js), or null when one end lies directly in their parent (or in the other's folder).
function siblingsCrossed(src, file, target) {
  const from = foldersOf(src, file);
  const to = foldersOf(src, target);
  let shared = 0;
  while (shared < from.length && shared < to.length && from[shared] === to[shared]) shared += 1;
  if (shared === from.length || shared === to.length) return null;
  return [from.slice(0, shared + 1).join('/'), to.slice(0, shared + 1).join('/')];
}

// Every loop between sibling folders, each reported once from its smallest folder name.
function findCycles(edges) {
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

/**
 * The breaches of the walls in the tree under `src`, as lines to print. `allowedCycles` names
 * loops (written "a/b → a/c → a/b") that are known and not yet broken.
 */
export async function folderWallProblems(src, { allowedCycles = [] } = {}) {
  const problems = [];
  const edges = new Map(); // folder → Map(sibling folder → first file that imports it)
  for (const file of (await sourceFiles(src)).sort()) {
    const text = await readFile(file, 'utf8');
    if (file.endsWith(`${sep}index.js`) && /(?:^|\n)\s*export\s*\*/.test(text)) {
      problems.push(`${relative(src, file)}: re-exports with "export *"; name what the folder offers`);
    }
    for (const match of text.matchAll(IMPORT)) {
      const specifier = match[1] ?? match[2] ?? match[3];
      if (!specifier.startsWith('.')) continue;
      const target = resolve(dirname(file), specifier);
      const door = doorOf(src, file, target);
      if (door && target !== door) {
        problems.push(`${relative(src, file)}: imports ${specifier}; reach ${relative(src, dirname(door))}/ through ${relative(src, door)}`);
      }
      const crossed = siblingsCrossed(src, file, target);
      if (!crossed) continue;
      const [from, to] = crossed;
      if (!edges.has(from)) edges.set(from, new Map());
      if (!edges.get(from).has(to)) edges.get(from).set(to, relative(src, file));
    }
  }
  for (const cycle of findCycles(edges)) {
    if (allowedCycles.includes(cycle.join(' → '))) continue;
    const steps = cycle.slice(1).map((to, i) => `${cycle[i]} → ${to} (${edges.get(cycle[i]).get(to)})`);
    problems.push(`folders import each other: ${steps.join(', ')}`);
  }
  return problems;
}
