// memoizeLast: the last answer again for the same arguments, a new one for any other.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { memoizeLast } from '../../src/lib/index.js';

test('memoizeLast answers again only for the same arguments', () => {
  let calls = 0;
  const list = [1, 2];
  const sum = memoizeLast((items, scale) => {
    calls += 1;
    return items.reduce((a, b) => a + b, 0) * scale;
  });
  const cases = [
    { args: [list, 1], result: 3, calls: 1 },
    { args: [list, 1], result: 3, calls: 1 },
    { args: [[1, 2], 1], result: 3, calls: 2 }, // an equal list that is another object
    { args: [list, 2], result: 6, calls: 3 },
    { args: [list, 2, undefined], result: 6, calls: 4 },
    { args: [list, NaN], result: NaN, calls: 5 },
    { args: [list, NaN], result: NaN, calls: 5 },
  ];
  for (const c of cases) {
    assert.ok(Object.is(sum(...c.args), c.result), JSON.stringify(c.args));
    assert.equal(calls, c.calls, JSON.stringify(c.args));
  }
});
