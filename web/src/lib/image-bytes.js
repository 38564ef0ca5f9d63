// Images between the data URLs the page keeps and the bytes that cross to the host: decoded and
// encoded here, once per image, so no base64 text travels inside a host message. Where the engine
// has them, its own base64 conversions of typed arrays do the work (a screenshot of a few
// megabytes in a few milliseconds); elsewhere a text of one character per byte stands between.
import { heldImageBlob, isHeldImage } from './held-images.js';
import { nextTurn } from './next-turn.js';

const CHUNK = 0x8000;
const MIME_BY_EXTENSION = { png: 'image/png', webp: 'image/webp' };

/** The image type a stored image's path names by its extension ("image/jpeg" for any other). */
export function imageMimeOfPath(path) {
  const extension = String(path).split('.').pop().toLowerCase();
  return MIME_BY_EXTENSION[extension] ?? 'image/jpeg';
}

/**
 * Where the page finds a stored image: an address of its own origin the host serves from the file
 * (a token-checked loopback address in a browser, the app's own scheme on the desktop), so no
 * stored image is held by the page as text and a canvas it is drawn on stays exportable.
 */
export const STORED_IMAGE_PREFIX = '/_qm/image/';

/** The address of the stored image at `relPath` ("<profile>/<trade>/<file>"). */
export const storedImageUrl = (relPath) => STORED_IMAGE_PREFIX + String(relPath).split('/').map(encodeURIComponent).join('/');

/** The stored path an address of storedImageUrl names, or null for any other value. */
export function storedImagePathOfUrl(src) {
  if (typeof src !== 'string' || !src.startsWith(STORED_IMAGE_PREFIX)) return null;
  try {
    return src.slice(STORED_IMAGE_PREFIX.length).split('/').map(decodeURIComponent).join('/');
  } catch {
    return null;
  }
}

/**
 * Whether `src` is an image the page can show: a new one held as a Blob or as data (being edited, not yet
 * saved) or a stored one's address.
 */
export const isShownImage = (src) =>
  typeof src === 'string' && (src.startsWith('data:image/') || isHeldImage(src) || storedImagePathOfUrl(src) !== null);

/**
 * The type and base64 text of the image `src` (a held image, a data URL, or a stored image's address, whose bytes are
 * `held` when already read, or else fetched from the host), for requests that carry an image's bytes as
 * text; null when it is neither.
 */
export async function imageBase64(src, held = null) {
  const blob = heldImageBlob(src);
  if (blob) return { mime: blob.type || 'image/jpeg', data: bytesBase64(new Uint8Array(await blob.arrayBuffer())) };
  const path = storedImagePathOfUrl(src);
  if (path === null) {
    const match = /^data:(image\/[a-z0-9.+-]+);base64,(.*)$/s.exec(typeof src === 'string' ? src : '');
    return match ? { mime: match[1], data: match[2] } : null;
  }
  let bytes = held;
  if (!bytes) {
    const answer = await fetch(src);
    if (!answer.ok) throw new Error(`Could not read the stored screenshot ${path} (${answer.status})`);
    bytes = answer;
  }
  return { mime: imageMimeOfPath(path), data: bytesBase64(new Uint8Array(await bytes.arrayBuffer())) };
}

/**
 * The type and bytes of a base64 data URL ("image/jpeg" when the header names none, as the host
 * reads one), or null for text that is not one.
 */
export function dataUrlBytes(url) {
  if (typeof url !== 'string' || !url.startsWith('data:')) return null;
  const comma = url.indexOf(',');
  if (comma < 0) return null;
  const header = url.slice(5, comma);
  if (!header.split(';').includes('base64')) return null;
  let bytes;
  try {
    bytes = base64Bytes(url.slice(comma + 1));
  } catch {
    return null;
  }
  return { mime: header.split(';')[0] || 'image/jpeg', bytes };
}

/** The bytes of base64 `text` (white space allowed, padding optional); throws on other text. */
export function base64Bytes(text, native = Uint8Array.fromBase64) {
  if (typeof native === 'function') return native.call(Uint8Array, text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
}

/** How much base64 text is decoded between two turns of the event loop. */
const DECODE_PIECE = 1 << 18;

/**
 * A Blob of type `type` holding the bytes of base64 `text` (no white space; padding optional),
 * decoded a piece at a time with a turn of the event loop between pieces (`turn()`). Each piece
 * becomes a Blob of its own at once and the answer is made of those: a Blob made of Blobs refers
 * to them, so no step copies a whole screenshot of a few megabytes, and none holds the page for
 * long. Throws on text that is not base64.
 */
export async function base64BlobInTurns(text, type, turn = nextTurn) {
  const pieces = [];
  for (let start = 0; start < text.length; start += DECODE_PIECE) {
    if (start) await turn();
    pieces.push(new Blob([base64Bytes(text.slice(start, start + DECODE_PIECE))]));
  }
  return new Blob(pieces, { type });
}

/** The base64 text of `bytes` (a Uint8Array), padded. */
export function bytesBase64(bytes, native = Uint8Array.prototype.toBase64) {
  if (typeof native === 'function') return native.call(bytes);
  const parts = [];
  for (let start = 0; start < bytes.length; start += CHUNK) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(start, start + CHUNK)));
  }
  return btoa(parts.join(''));
}
