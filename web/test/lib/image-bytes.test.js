import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  base64BlobInTurns, dataUrlBytes, imageBase64, isShownImage, storedImagePathOfUrl, storedImageUrl,
} from '../../src/lib/index.js';
import { bytesBase64 } from '../../src/lib/image-bytes.js';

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
    assert.deepEqual(Buffer.from(dataUrlBytes(`data:image/png;base64,${bytesBase64(decoded)}`).bytes), bytes);
  }
  await assert.rejects(base64BlobInTurns('QUJD*EFG', 'image/png'));
});

test('a stored image\'s address names its path and nothing else; its bytes are fetched from it', async () => {
  for (const path of ['p1/t1/executed-ab.png', 'unnamed/unnamed/h1-x.webp']) {
    assert.equal(storedImageUrl(path), `/_qm/image/${path}`);
    assert.equal(storedImagePathOfUrl(storedImageUrl(path)), path);
  }
  for (const other of ['file:p/t/x.png', 'data:image/png;base64,AA==', 'https://evil.test/_qm/image/x.png', '/_qm/image/%E0%A4%A', null, 7]) {
    assert.equal(storedImagePathOfUrl(other), null, String(other));
  }
  assert.deepEqual(['/_qm/image/p/t/x.png', 'data:image/png;base64,AA==', 'file:p/t/x.png', 'blob:x', ''].map(isShownImage), [true, true, false, false, false]);

  const asked = [];
  const saved = globalThis.fetch;
  globalThis.fetch = async (src) => {
    asked.push(src);
    return src.endsWith('gone.png') ? new Response('', { status: 404 }) : new Response(new Uint8Array([1, 2, 3]));
  };
  try {
    assert.deepEqual(await imageBase64('/_qm/image/p/t/x.webp'), { mime: 'image/webp', data: 'AQID' });
    assert.deepEqual(await imageBase64('data:image/jpeg;base64,AQID'), { mime: 'image/jpeg', data: 'AQID' });
    assert.equal(await imageBase64('file:p/t/x.png'), null);
    await assert.rejects(imageBase64('/_qm/image/p/t/gone.png'), /p\/t\/gone\.png \(404\)/);
  } finally {
    globalThis.fetch = saved;
  }
  assert.deepEqual(asked, ['/_qm/image/p/t/x.webp', '/_qm/image/p/t/gone.png'], 'only stored addresses are fetched');
});
