import assert from 'node:assert/strict';
import { test } from 'node:test';

import { base64BlobInTurns, bytesDataUrl, dataUrlBytes } from '../../src/lib/index.js';

test('base64 text is decoded a piece at a time into a Blob of the same bytes, with a turn between pieces', async () => {
  for (const size of [0, 1, 2, 3, 196_608, 196_609, 600_001]) {
    const bytes = Buffer.alloc(size);
    for (let i = 0; i < size; i += 1) bytes[i] = (i * 131 + 7) % 256;
    const text = bytes.toString('base64');
    let turns = 0;
    const blob = await base64BlobInTurns(text, 'image/png', async () => { turns += 1; });
    assert.equal(blob.type, 'image/png');
    const decoded = new Uint8Array(await blob.arrayBuffer());
    assert.deepEqual(Buffer.from(decoded), bytes, `size ${size}`);
    assert.equal(turns, Math.max(0, Math.ceil(text.length / (1 << 18)) - 1), `size ${size}`);
    assert.deepEqual(Buffer.from(dataUrlBytes(bytesDataUrl(decoded, 'image/png')).bytes), bytes);
  }
  await assert.rejects(base64BlobInTurns('QUJD*EFG', 'image/png'));
});
