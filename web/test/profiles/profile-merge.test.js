import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isProfileWriteConflictError, mergeProfileSaveSnapshots, profileSaveEqual } from '../../src/profiles/profile-merge.js';

test('structural equality ignores key order and compares arrays by element', () => {
  const cases = [
    [{ a: 1, b: [1, { c: 2 }] }, { b: [1, { c: 2 }], a: 1 }, true],
    [[1, 2], [2, 1], false], [{ a: undefined }, {}, false], [{}, [], false], [null, {}, false], [1, 1, true], ['1', 1, false],
  ];
  for (const [a, b, eq] of cases) assert.equal(profileSaveEqual(a, b), eq, JSON.stringify([a, b]));
});

test('three-way merge of profile documents', () => {
  const base = { trades: [1], weeklyReflections: { w1: 'a' }, aiContextMode: 'smart' };
  const cases = [
    ['different members merge', { ...base, trades: [1, 2] }, { ...base, weeklyReflections: { w1: 'a', w2: 'b' } },
      { trades: [1, 2], weeklyReflections: { w1: 'a', w2: 'b' }, aiContextMode: 'smart' }],
    ['a deletion on one side survives', { trades: [1], weeklyReflections: { w1: 'a' } }, { ...base, trades: [] },
      { trades: [], weeklyReflections: { w1: 'a' } }],
    ['the same change on both sides', { ...base, trades: [3] }, { ...base, trades: [3] }, { ...base, trades: [3] }],
  ];
  for (const [name, current, proposed, expected] of cases) {
    assert.deepEqual(mergeProfileSaveSnapshots(base, current, proposed), expected, name);
  }
  assert.throws(() => mergeProfileSaveSnapshots(base, { ...base, trades: [1, 2] }, { ...base, trades: [1, 3] }),
    /Conflicting profile changes at trades/);
});

test('backtest execution members move as one group; the validation stamp never clashes', () => {
  const bt = (over) => ({ backtest: { balance: 100, orders: [], drawings: [], integrity: { lastCheckedAt: 't0' }, ...over } });
  const merged = mergeProfileSaveSnapshots(bt({}), bt({ orders: [1], balance: 90, integrity: { lastCheckedAt: 't1' } }),
    bt({ drawings: ['d'], integrity: { lastCheckedAt: 't2' } }));
  assert.deepEqual(merged, { backtest: { balance: 90, orders: [1], drawings: ['d'], integrity: { lastCheckedAt: 't1' } } });
  assert.throws(() => mergeProfileSaveSnapshots(bt({}), bt({ orders: [1] }), bt({ balance: 50 })), /Conflicting execution changes/);
});

test('conflict texts are recognised in strings and errors', () => {
  const text = 'Another window saved this profile. Your pending changes were preserved in /x. Reopen the profile before retrying.';
  assert.ok(isProfileWriteConflictError(text));
  assert.ok(isProfileWriteConflictError(new Error(text)));
  assert.ok(!isProfileWriteConflictError('disk full'));
  assert.ok(!isProfileWriteConflictError(undefined));
});
