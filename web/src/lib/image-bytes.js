// Images between the data URLs the page keeps and the bytes that cross to the host: decoded and
// encoded here, once per image, so no base64 text travels inside a host message.

const CHUNK = 0x8000;
const MIME_BY_EXTENSION = { png: 'image/png', webp: 'image/webp' };

/** The image type a stored image's path names by its extension ("image/jpeg" for any other). */
export function imageMimeOfPath(path) {
  const extension = String(path).split('.').pop().toLowerCase();
  return MIME_BY_EXTENSION[extension] ?? 'image/jpeg';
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
  let binary;
  try {
    binary = atob(url.slice(comma + 1));
  } catch {
    return null;
  }
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return { mime: header.split(';')[0] || 'image/jpeg', bytes };
}

/** A base64 data URL of `bytes` (a Uint8Array) of type `mime`. */
export function bytesDataUrl(bytes, mime) {
  const parts = [];
  for (let start = 0; start < bytes.length; start += CHUNK) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(start, start + CHUNK)));
  }
  return `data:${mime};base64,${btoa(parts.join(''))}`;
}
