// A bytes reply read as it arrives: the head is taken off however the pieces cut it, the bytes
// after it reach the reader in order with the reply's length, and a body without the head is no reply.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readBytesReplyInPieces } from '../../src/platform/bytes-reply.js';
import { HostError } from '../../src/platform/host-error.js';

const NO_ANSWER = 'no answer';
const encoder = new TextEncoder();

// A fetch response whose body arrives as `pieces` (strings), with a Content-Length unless told not to.
function replyOf(pieces, { length = true } = {}) {
  const bytes = pieces.map((piece) => encoder.encode(piece));
  const body = new ReadableStream({
    start(controller) {
      for (const piece of bytes) controller.enqueue(piece);
      controller.close();
    },
  });
  const headers = { 'content-type': 'application/octet-stream' };
  if (length) headers['content-length'] = String(bytes.reduce((sum, piece) => sum + piece.byteLength, 0));
  return new Response(body, { headers });
}

async function read(reply) {
  const heard = [];
  await readBytesReplyInPieces(reply, (piece, totalBytes) => heard.push([new TextDecoder().decode(piece), totalBytes]), NO_ANSWER);
  return heard;
}

test('a bytes reply reaches the reader piece by piece, its head taken off wherever the pieces cut it', async () => {
  const cases = [
    ['head and bytes in one piece', ['QMBYTES\nabcdef'], [['abcdef', 6]]],
    ['head alone, then the bytes', ['QMBYTES\n', 'abc', 'def'], [['abc', 6], ['def', 6]]],
    ['head cut in three', ['QM', 'BYT', 'ES\nab', 'cdef'], [['ab', 6], ['cdef', 6]]],
    ['nothing after the head', ['QMBYTES\n'], []],
  ];
  for (const [name, pieces, heard] of cases) assert.deepEqual(await read(replyOf(pieces)), heard, name);
  assert.deepEqual(await read(replyOf(['QMBYTES\nab'], { length: false })), [['ab', null]], 'without a length');
});

test('a body without the bytes head is no reply', async () => {
  for (const pieces of [['QMBYTEZ\nabc'], ['QMB'], ['{"ok":true}'], []]) {
    await assert.rejects(read(replyOf(pieces)), (error) => error instanceof HostError && error.message === NO_ANSWER, JSON.stringify(pieces));
  }
});
