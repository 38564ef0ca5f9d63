// The all-time token badge's text.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { tokenUsageLabel } from '../../src/ai/token-usage.js';

test('the token badge groups digits', () => {
  const cases = [[0, '0 all-time tokens'], [1234567, '1,234,567 all-time tokens'], [undefined, '0 all-time tokens']];
  for (const [n, text] of cases) assert.equal(tokenUsageLabel(n), text);
});
