// Which stored screenshot of the profile's trades an image part shows. A screenshot stored as a
// file is named to the host by its path, and the host reads the file itself when it sends the
// request: the page neither decodes its text nor hands its bytes over.

/**
 * On an image part's source read from a stored screenshot's address: that screenshot's stored path.
 * A symbol, so the path never goes into a request's text.
 */
export const STORED_IMAGE_PATH = Symbol('stored image path');

const imageText = (image) => (typeof image === 'string' ? image : typeof image?.src === 'string' ? image.src : null);

/**
 * The stored path of the screenshot among `trades` whose data URL is
 * "data:" + mediaType + ";base64," + data, or null when none of the stored ones is that image.
 * An image with a stored path is the stored file's content (a changed image loses its path).
 */
export function storedScreenshotPath(trades, mediaType, data) {
  if (typeof mediaType !== 'string' || typeof data !== 'string') return null;
  const head = `data:${mediaType};base64,`;
  const isIt = (image, path) => {
    const text = imageText(image);
    return typeof path === 'string' && path !== '' && text !== null && text.length === head.length + data.length
      && text.startsWith(head) && text.endsWith(data);
  };
  for (const trade of trades ?? []) {
    if (!trade || typeof trade !== 'object') continue;
    const evidence = trade.entryEvidence;
    if (evidence && isIt(evidence.image, evidence.persistedPath)) return evidence.persistedPath;
    for (const slot of Object.values(trade.charts ?? {})) {
      if (!slot || typeof slot !== 'object') continue;
      if (isIt(slot.img, slot.persistedPath)) return slot.persistedPath;
      const paths = Array.isArray(slot.persistedPaths) ? slot.persistedPaths : [];
      const found = Array.isArray(slot.imgs) ? slot.imgs.findIndex((image, i) => isIt(image, paths[i])) : -1;
      if (found >= 0) return paths[found];
    }
  }
  return null;
}
