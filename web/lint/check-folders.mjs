// The folder walls of web/src (lint/folder-walls.mjs): prints each breach and exits 1 when there
// is one.
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { folderWallProblems } from './folder-walls.mjs';

const src = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'src');
// TO BE REMOVED: the two loops inside features that predate the check at every depth. Each is
// broken by moving code between those folders (backtest/chart and backtest/tools are being
// reworked on other branches); once broken, its line goes, and the list with the last one.
const KNOWN_CYCLES = [
  'chart-tools/indicators → chart-tools/surface → chart-tools/indicators',
];
const problems = await folderWallProblems(src, { allowedCycles: KNOWN_CYCLES });
for (const problem of problems) console.error(problem);
process.exitCode = problems.length ? 1 : 0;
