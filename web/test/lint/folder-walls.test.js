// The folder lint on planted trees: loops between sibling folders are found at every depth, a
// known loop can be let through by name, and a door-less reach into a folder is reported.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, mkdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import { folderWallProblems } from '../../lint/folder-walls.mjs';

// Writes `files` ({path: text}) under a fresh folder; answers the folder.
async function plant(files) {
  const root = await mkdtemp(join(tmpdir(), 'quillmark-walls-'));
  for (const [path, text] of Object.entries(files)) {
    await mkdir(dirname(join(root, path)), { recursive: true });
    await writeFile(join(root, path), text);
  }
  return root;
}

const CASES = [
  {
    name: 'a clean tree',
    files: {
      'main.js': "import { a } from './a/index.js';",
      'a/index.js': "export { a } from './x/index.js';",
      'a/x/index.js': "import { b } from '../y/index.js';\nexport const a = b;",
      'a/y/index.js': 'export const b = 1;',
    },
    problems: [],
  },
  {
    name: 'a loop between top folders',
    files: {
      'a/index.js': "import { b } from '../b/index.js';\nexport const a = b;",
      'b/index.js': "import { a } from '../a/index.js';\nexport const b = a;",
    },
    problems: ['folders import each other: a → b (a/index.js), b → a (b/index.js)'],
  },
  {
    name: 'a loop two levels down, round three folders',
    files: {
      'f/index.js': "export { x } from './g/index.js';",
      'f/g/index.js': "export { x } from './x/index.js';",
      'f/g/x/index.js': "import { y } from '../y/index.js';\nexport const x = y;",
      'f/g/y/index.js': "import { z } from '../z/index.js';\nexport const y = z;",
      'f/g/z/deep.js': "import { x } from '../x/index.js';\nexport const z = x;",
      'f/g/z/index.js': "export { z } from './deep.js';",
    },
    problems: ['folders import each other: f/g/x → f/g/y (f/g/x/index.js), f/g/y → f/g/z (f/g/y/index.js), f/g/z → f/g/x (f/g/z/deep.js)'],
  },
  {
    name: 'a file beside the folders it imports makes no loop',
    files: {
      'f/index.js': "export { x } from './x/index.js';",
      'f/x/index.js': "import { helper } from '../helper.js';\nexport const x = helper;",
      'f/helper.js': 'export const helper = 1;',
    },
    problems: [],
  },
  {
    name: 'a reach past a folder\'s door',
    files: {
      'a/index.js': "import { y } from './x/y.js';\nexport const a = y;",
      'a/x/index.js': "export { y } from './y.js';",
      'a/x/y.js': 'export const y = 1;',
    },
    problems: ['a/index.js: imports ./x/y.js; reach a/x/ through a/x/index.js'],
  },
];

test('the folder lint reports each planted breach, at every depth', async () => {
  for (const { name, files, problems } of CASES) {
    const root = await plant(files);
    try {
      assert.deepEqual(await folderWallProblems(root), problems, name);
    } finally {
      await rm(root, { recursive: true, force: true });
    }
  }
});

test('a known loop named as allowed is let through, another is still reported', async () => {
  const root = await plant({
    'f/x/index.js': "import { y } from '../y/index.js';\nexport const x = y;",
    'f/y/index.js': "import { x } from '../x/index.js';\nexport const y = x;",
    'g/p/index.js': "import { q } from '../q/index.js';\nexport const p = q;",
    'g/q/index.js': "import { p } from '../p/index.js';\nexport const q = p;",
  });
  try {
    assert.deepEqual(await folderWallProblems(root, { allowedCycles: ['f/x → f/y → f/x'] }),
      ['folders import each other: g/p → g/q (g/p/index.js), g/q → g/p (g/q/index.js)']);
  } finally {
    await rm(root, { recursive: true, force: true });
  }
});
