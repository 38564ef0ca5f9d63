import assert from 'node:assert/strict';
import { test } from 'node:test';

import { storedScreenshotPath } from '../../src/ai/stored-screenshots.js';

const url = (data, mime = 'image/png') => `data:${mime};base64,${data}`;

test('a stored screenshot is found by its whole data URL wherever the trade holds it', () => {
  const trades = [
    null,
    { id: 1, entryEvidence: { image: url('RVZJRA=='), persistedPath: 'p1/1/entry_evidence.png' } },
    {
      id: 2,
      charts: {
        entry: { img: url('RU5UUlk=', 'image/jpeg'), persistedPath: 'p1/2/entry.jpg' },
        exit: { img: url('RVhJVA==') },
        annotated: { imgs: [url('QU5ONA=='), { src: url('QU5OMQ==') }], persistedPaths: [null, 'p1/2/annotated_1.png'] },
      },
    },
  ];
  const cases = [
    ['image/png', 'RVZJRA==', 'p1/1/entry_evidence.png'],
    ['image/jpeg', 'RU5UUlk=', 'p1/2/entry.jpg'],
    ['image/png', 'QU5OMQ==', 'p1/2/annotated_1.png'],
    ['image/png', 'RU5UUlk=', null], // the same text of another type
    ['image/png', 'RVhJVA==', null], // not stored yet
    ['image/png', 'QU5ONA==', null], // a gallery image without its path
    ['image/png', 'RVZJRB==', null], // same length, other text
    ['image/png', 'VkE=', null],
    ['image/png', undefined, null],
  ];
  for (const [mime, data, path] of cases) assert.equal(storedScreenshotPath(trades, mime, data), path, `${mime} ${data}`);
  assert.equal(storedScreenshotPath(undefined, 'image/png', 'RVZJRA=='), null);
});
