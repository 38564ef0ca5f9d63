// Documents whose bytes are not valid UTF-8 are refused with a text that names the bad byte.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startHost } from './harness.mjs';

let host;
let dataDir;
before(async () => {
  host = await startHost();
  dataDir = join(host.dataDir, 'com.quillmark.trading', 'data');
  await mkdir(join(dataDir, 'profiles'), { recursive: true });
});
after(async () => {
  await host?.stop();
});

const cases = [
  { name: 'an invalid byte in a flat document', key: 'trade_draft', file: 'trade_draft.json',
    bytes: Buffer.from('{"notes": "ok \xff"}', 'latin1'), text: /invalid UTF-8 byte 0xFF at offset 14$/ },
  { name: 'a cut character in a profile', key: 'profile_p1', file: join('profiles', 'p1.json'),
    bytes: Buffer.from('{"name": "caf\xc3"}', 'latin1'), text: /invalid UTF-8 byte 0xC3 at offset 13$/ },
];

for (const { name, key, file, bytes, text } of cases) {
  test(`read_json and write_json refuse ${name} with a readable text`, async () => {
    const path = join(dataDir, file);
    await writeFile(path, bytes);
    const refusal = (call) => call.then(
      (value) => assert.fail(`answered ${JSON.stringify(value)}`),
      (error) => error.message);

    const read = await refusal(host.call('read_json', { key }));
    assert.match(read, /^parse error at line 1, column \d+: syntax error while parsing value - /);
    assert.match(read, text);
    assert.doesNotMatch(read, /could not be encoded/);

    const written = await refusal(host.call('write_json', { key, value: { a: 1 }, expected: { a: 0 } }));
    assert.equal(written, read);
    assert.deepEqual(await readFile(path), bytes);
  });
}
