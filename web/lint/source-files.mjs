// The page's JavaScript sources under a folder, found recursively (the lint and the tests that read the code).
import { readdir } from 'node:fs/promises';
import { join } from 'node:path';

export async function sourceFiles(dir) {
  const files = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) files.push(...(await sourceFiles(path)));
    else if (entry.name.endsWith('.js')) files.push(path);
  }
  return files;
}
