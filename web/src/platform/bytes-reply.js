// Replies that are bytes rather than JSON (candle records, images): the host sends them marked
// "application/octet-stream", as an eight-byte head followed by the bytes, and the call resolves
// with a Uint8Array over the bytes, aligned to eight within its buffer so a reader can lay 64-bit
// views over it without copying. Requests that carry bytes (an image) go the other way under the
// same head: the head, the message as one line of JSON text, a line break, the bytes.
import { HostError } from './host-error.js';

const HEAD = 'QMBYTES\n';

/**
 * The body of a request carrying `bytes` (a Uint8Array) beside the JSON text of its message, as
 * plain bytes: the desktop shell cannot take a Blob-backed body.
 */
export function bytesRequestBody(messageText, bytes) {
  const text = new TextEncoder().encode(`${HEAD}${messageText}\n`);
  const body = new Uint8Array(text.length + bytes.byteLength);
  body.set(text);
  body.set(bytes, text.length);
  return body;
}

/**
 * The same body as a Blob, for the browser backend: the browser hands it to its network side
 * without another copy of the bytes on the page's event loop, and a Blob of its own (a chosen file)
 * goes from where the browser keeps it without the page reading it. (The desktop shell takes
 * plain bytes: see bytesRequestBody.)
 */
export const bytesRequestBlob = (messageText, bytes) => new Blob([`${HEAD}${messageText}\n`, bytes]);

/** Whether a fetch response carries a bytes reply. */
export const isBytesResponse = (response) =>
  (response.headers.get('content-type') ?? '').split(';')[0].trim().toLowerCase() === 'application/octet-stream';

/**
 * Reads a bytes reply (a fetch response) as it arrives, into one array of the reply's length that
 * the browser fills in place (a "byob" read): no piece is made and copied again, and memory the
 * page touches for the first time costs far more than the copy itself. `onBytes(bytes)` hears the
 * reply's bytes so far after the head (a Uint8Array, aligned to eight, longer at each call),
 * good during its call only: the next read takes its buffer over. Resolves with the whole bytes,
 * over the same memory; a body without the head, or shorter than its length, is no reply. A body
 * of no stated length, a compressed one, or one the browser cannot read so, is read whole and
 * heard once.
 */
export async function readBytesReplyAsItArrives(response, onBytes, noAnswer) {
  const length = Number.parseInt(response.headers.get('content-length') ?? '', 10);
  // A compressed body's length is not the length of the bytes it reads as.
  const encoded = (response.headers.get('content-encoding') ?? 'identity').trim().toLowerCase() !== 'identity';
  let reader = null;
  if (Number.isSafeInteger(length) && length >= HEAD.length && !encoded && response.body) {
    try {
      reader = response.body.getReader({ mode: 'byob' });
    } catch {
      reader = null;
    }
  }
  if (!reader) {
    const whole = bytesOfReply(await response.arrayBuffer(), noAnswer);
    onBytes(whole);
    return whole;
  }
  let buffer = new ArrayBuffer(length);
  let filled = 0;
  while (filled < length) {
    const { done, value } = await reader.read(new Uint8Array(buffer, filled, length - filled));
    if (value) buffer = value.buffer;
    if (done) break;
    filled += value.byteLength;
    if (filled < HEAD.length) continue;
    if (filled - value.byteLength < HEAD.length) checkHead(buffer, noAnswer, reader);
    onBytes(new Uint8Array(buffer, HEAD.length, filled - HEAD.length));
  }
  reader.releaseLock();
  if (filled < length) throw new HostError(noAnswer);
  return new Uint8Array(buffer, HEAD.length, length - HEAD.length);
}

function checkHead(buffer, noAnswer, reader) {
  const head = new Uint8Array(buffer, 0, HEAD.length);
  if ([...HEAD].some((char, index) => head[index] !== char.charCodeAt(0))) {
    reader.cancel().catch(() => {});
    throw new HostError(noAnswer);
  }
}

/** The bytes of a bytes reply's body (an ArrayBuffer); a body without the head is no reply. */
export function bytesOfReply(buffer, noAnswer) {
  const head = new Uint8Array(buffer, 0, Math.min(HEAD.length, buffer.byteLength));
  if (head.length !== HEAD.length || [...HEAD].some((char, index) => head[index] !== char.charCodeAt(0))) {
    throw new HostError(noAnswer);
  }
  return new Uint8Array(buffer, HEAD.length);
}

