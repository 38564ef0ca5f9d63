// Recovery copies are flat documents: the browser-mode host lists them by their key's beginning,
// and never lists profiles, the global document or conflict copies with them.
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startHost } from './harness.mjs';

let host;
before(async () => {
  host = await startHost();
});
after(async () => {
  await host?.stop();
});

test('list_json_flat_keys answers the stored recovery copies only', async () => {
  const value = { version: 1, label: 'main' };
  for (const key of ['quit_recovery_abc_1_main', 'quit_recovery_abc_1_backtest-charts', 'trade_draft', 'global', 'profile_quit_recovery_p']) {
    await host.call('write_json', { key, value, expected: null });
  }
  const dataFolder = join(await host.call('get_data_dir_path'), 'data');
  await writeFile(join(dataFolder, 'quit_recovery_abc_1_main.conflict-17.json'), '{}');

  const keys = await host.call('list_json_flat_keys', { prefix: 'quit_recovery_' });
  assert.deepEqual(keys, ['quit_recovery_abc_1_backtest-charts', 'quit_recovery_abc_1_main']);
  for (const key of keys) assert.deepEqual(await host.call('read_json', { key }), value);
  assert.deepEqual(await host.call('list_json_flat_keys', { prefix: 'trade_' }), ['trade_draft']);
  await assert.rejects(host.call('list_json_flat_keys', {}), /prefix/);
});
