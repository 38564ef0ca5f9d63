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
 * Reads a bytes reply (a fetch response) as it arrives, handing the bytes after the head to
 * `onPiece(piece, totalBytes)` (`totalBytes` from the reply's length, null without one); a body
 * without the head is no reply. Resolves with undefined once the body ended.
 */
export async function readBytesReplyInPieces(response, onPiece, noAnswer) {
  const length = Number.parseInt(response.headers.get('content-length') ?? '', 10);
  const totalBytes = Number.isSafeInteger(length) && length >= HEAD.length ? length - HEAD.length : null;
  const reader = response.body.getReader();
  let headRead = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    let piece = value;
    if (headRead < HEAD.length) {
      const take = Math.min(HEAD.length - headRead, piece.byteLength);
      for (let i = 0; i < take; i += 1) {
        if (piece[i] !== HEAD.charCodeAt(headRead + i)) {
          await reader.cancel();
          throw new HostError(noAnswer);
        }
      }
      headRead += take;
      piece = piece.subarray(take);
    }
    if (piece.byteLength) onPiece(piece, totalBytes);
  }
  if (headRead < HEAD.length) throw new HostError(noAnswer);
  return undefined;
}

/** The bytes of a bytes reply's body (an ArrayBuffer); a body without the head is no reply. */
export function bytesOfReply(buffer, noAnswer) {
  const head = new Uint8Array(buffer, 0, Math.min(HEAD.length, buffer.byteLength));
  if (head.length !== HEAD.length || [...HEAD].some((char, index) => head[index] !== char.charCodeAt(0))) {
    throw new HostError(noAnswer);
  }
  return new Uint8Array(buffer, HEAD.length);
}

