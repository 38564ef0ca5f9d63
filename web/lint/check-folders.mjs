// Folder boundaries of web/src: a file reaches another folder only through that folder's
// index.js (inside a folder, its sub-folders reach each other through theirs), and no two folders
// import each other, directly or round a longer loop. Prints each breach and exits 1 when there
// is one.
import { readFile, readdir } from 'node:fs/promises';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const src = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'src');
const IMPORT = /(?:^|\n)\s*(?:import|export)\s[^'"]*?from\s*'([^']+)'|(?:^|\n)\s*import\s*'([^']+)'|import\(\s*'([^']+)'\s*\)/g;

async function sourceFiles(dir) {
  const files = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) files.push(...(await sourceFiles(path)));
    else if (entry.name.endsWith('.js')) files.push(path);
  }
  return files;
}

// The sub-folder of a file inside its top folder ('' for the top folder's own files).
const subFolderOf = (file) => {
  const parts = relative(src, file).split(sep);
  return parts.length > 2 ? parts[1] : '';
};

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
  for (const match of text.matchAll(IMPORT)) {
    const specifier = match[1] ?? match[2] ?? match[3];
    if (!specifier.startsWith('.')) continue;
    const target = resolve(dirname(file), specifier);
    const to = folderOf(target);
    if (to === from) {
      // Inside a folder, its sub-folders reach each other through their own index.js too.
      const sub = subFolderOf(target);
      if (sub && sub !== subFolderOf(file) && target !== join(src, to, sub, 'index.js')) {
        problems.push(`${relative(src, file)}: imports ${specifier}; reach ${to}/${sub}/ through ${to}/${sub}/index.js`);
      }
      continue;
    }
    if (to === '') continue;
    if (target !== join(src, to, 'index.js')) {
      problems.push(`${relative(src, file)}: imports ${specifier}; reach ${to}/ through ${to}/index.js`);
    }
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
