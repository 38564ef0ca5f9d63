// New images (pasted, dropped, chosen or captured, not stored yet) held as Blobs: the page shows each by
// an object address (`blob:`) and a save sends its bytes as they are, so no new image is turned into
// base64 text and back on its way to the disk. The one piece of state here is which addresses are held:
// the page's policy forbids reading a `blob:` address with fetch, so the Blob is kept beside it.

import { readFileAsDataUrl } from './files.js';

const held = new Map(); // object address → Blob

/** Holds `blob` (an image) and answers the address the page shows it by. */
export function holdImage(blob) {
  const url = URL.createObjectURL(blob);
  held.set(url, blob);
  return url;
}

/** The Blob behind a held image's address, or null for any other value. */
export const heldImageBlob = (src) => (typeof src === 'string' && held.get(src)) || null;

/** Whether `src` is the address of a held image. */
export const isHeldImage = (src) => heldImageBlob(src) !== null;

/** Lets a held image go: its address shows nothing any more. Any other value is ignored. */
export function releaseHeldImage(src) {
  if (!isHeldImage(src)) return;
  held.delete(src);
  URL.revokeObjectURL(src);
}

/** Lets go of every held image that `kept` (a Set of addresses still shown or stored) does not name. */
export function releaseHeldImagesExcept(kept) {
  for (const url of [...held.keys()]) if (!kept.has(url)) releaseHeldImage(url);
}

/** The data URL of a held image (for a draft written to disk), or `src` itself for any other value. */
export function heldImageAsDataUrl(src) {
  const blob = heldImageBlob(src);
  return blob ? readFileAsDataUrl(blob) : Promise.resolve(src);
}
