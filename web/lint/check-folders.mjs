// The folder walls of web/src (lint/folder-walls.mjs): prints each breach and exits 1 when there
// is one.
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { folderWallProblems } from './folder-walls.mjs';

const src = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'src');
const problems = await folderWallProblems(src);
for (const problem of problems) console.error(problem);
process.exitCode = problems.length ? 1 : 0;
