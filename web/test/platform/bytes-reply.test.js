// A bytes reply read as it arrives: the browser fills one array in place, the reader hears the
// bytes after the head so far at each read, however the pieces cut the head, and the whole reply
// is the same as read at once; a body without the head, or short of its length, is no reply.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readBytesReplyAsItArrives } from '../../src/platform/bytes-reply.js';
import { HostError } from '../../src/platform/host-error.js';

const NO_ANSWER = 'no answer';
const encoder = new TextEncoder();
const text = (bytes) => new TextDecoder().decode(bytes);

// A fetch response whose body arrives as `pieces` (strings): a byte stream (read in place) or a
// plain one, with a Content-Length (`length`, the pieces' own unless given) or none, and a
// Content-Encoding when given (the pieces stand for the body as decoded).
function replyOf(pieces, { bytesStream = true, length, encoding } = {}) {
  const bytes = pieces.map((piece) => encoder.encode(piece));
  const body = new ReadableStream({
    type: bytesStream ? 'bytes' : undefined,
    start(controller) {
      for (const piece of bytes) controller.enqueue(piece);
      controller.close();
    },
  });
  const headers = { 'content-type': 'application/octet-stream' };
  if (encoding) headers['content-encoding'] = encoding;
  if (length !== null) headers['content-length'] = String(length ?? bytes.reduce((sum, piece) => sum + piece.byteLength, 0));
  return new Response(body, { headers });
}

// The whole reply read, and what the reader heard on the way: each time the bytes so far, aligned
// to eight, the same bytes and more than the last time.
async function read(reply) {
  const heard = [];
  const whole = await readBytesReplyAsItArrives(reply, (bytes) => {
    assert.equal(bytes.byteOffset % 8, 0, 'aligned');
    heard.push(text(bytes));
  }, NO_ANSWER);
  for (const [i, bytes] of heard.entries()) {
    assert.ok(text(whole).startsWith(bytes) && bytes.length >= (heard[i - 1]?.length ?? 0), `heard ${JSON.stringify(heard)}`);
  }
  assert.equal(heard.at(-1), text(whole), 'the last heard is the whole');
  return { whole: text(whole), times: heard.length };
}

// A stream that hands over its next piece only when asked, so each read gets one piece.
function pieceByPieceReply(pieces) {
  const bytes = pieces.map((piece) => encoder.encode(piece));
  let next = 0;
  const body = new ReadableStream({
    type: 'bytes',
    pull(controller) {
      if (next < bytes.length) controller.enqueue(bytes[next++]);
      else controller.close();
    },
  });
  const length = bytes.reduce((sum, piece) => sum + piece.byteLength, 0);
  return new Response(body, { headers: { 'content-type': 'application/octet-stream', 'content-length': String(length) } });
}

test('a bytes reply is heard as it arrives, its head taken off wherever the pieces cut it', async () => {
  const cases = [
    ['head and bytes in one piece', ['QMBYTES\nabcdef'], 'abcdef'],
    ['head alone, then the bytes', ['QMBYTES\n', 'abc', 'def'], 'abcdef'],
    ['head cut in three', ['QM', 'BYT', 'ES\nab', 'cdef'], 'abcdef'],
    ['nothing after the head', ['QMBYTES\n'], ''],
  ];
  for (const [name, pieces, whole] of cases) {
    assert.equal((await read(replyOf(pieces))).whole, whole, name);
    assert.equal((await read(pieceByPieceReply(pieces))).whole, whole, `${name}, piece by piece`);
  }
  assert.equal((await read(pieceByPieceReply(['QMBY', 'TES\nab', 'cd', 'ef']))).times, 3, 'heard at each piece once the head is in');
  // Without a length, compressed, or from a stream the browser cannot fill in place: read whole, heard once.
  for (const options of [{ length: null }, { bytesStream: false }, { encoding: 'gzip', length: 9 }]) {
    assert.deepEqual(await read(replyOf(['QMBY', 'TES\nab', 'c'], options)), { whole: 'abc', times: 1 }, JSON.stringify(options));
  }
});

test('a body without the bytes head, or short of its length, is no reply', async () => {
  const cases = [
    ['another head', ['QMBYTEZ\nabc'], {}],
    ['a head cut short', ['QMB'], { length: null }],
    ['JSON', ['{"ok":true}'], {}],
    ['nothing', [], { length: null }],
    ['shorter than its length', ['QMBYTES\nabc'], { length: 20 }],
  ];
  for (const [name, pieces, options] of cases) {
    await assert.rejects(read(replyOf(pieces, options)), (error) => error instanceof HostError && error.message === NO_ANSWER, name);
  }
});
