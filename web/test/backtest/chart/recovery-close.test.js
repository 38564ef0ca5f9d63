import assert from 'node:assert/strict';
import { test } from 'node:test';

import '../../page-stub.js';
import { closeDroppingChanges, closeKeepingRecoveryCopy } from '../../../src/backtest/workspace/recovery-close.js';

test('the backtest window closes only after its recovery copy is written', async () => {
  const table = [
    { name: 'copy written', preserve: async () => {}, close: async () => {}, expected: { closed: true }, allowed: [true], keys: ['1e'] },
    {
      name: 'copy refused', preserve: async () => { throw new Error('disk full'); }, close: async () => {}, allowed: [false], keys: [],
      expected: { closed: false, dialog: { heading: 'Recovery copy could not be saved', error: 'disk full', buttons: ['Keep open', 'Close without saving'] } },
    },
  ];
  for (const c of table) {
    const allowed = [];
    const keys = [];
    const result = await closeKeepingRecoveryCopy({
      stopPlayback: () => {},
      preserveRecovery: async (id) => { await c.preserve(); keys.push(id); },
      setCloseAllowed: (v) => allowed.push(v),
      closeWindow: c.close,
      now: () => 50,
    });
    assert.deepEqual(result, c.expected, c.name);
    assert.deepEqual(allowed, c.allowed, c.name);
    assert.deepEqual(keys, c.keys, c.name);
  }
  const allowed = [];
  const failed = await closeDroppingChanges({ setCloseAllowed: (v) => allowed.push(v), closeWindow: async () => { throw new Error('no'); } });
  assert.deepEqual([failed, allowed], [{ closed: false, toast: 'no' }, [true, false]]);
});
