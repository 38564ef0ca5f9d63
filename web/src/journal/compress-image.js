// Screenshot compression before a slot takes a pasted, dropped, chosen or captured image: wider than the
// maximum, it is scaled down and encoded as JPEG; anything that cannot be loaded or encoded stays as it
// was. The image is held as a Blob (holdImage) and answered as its address: a save sends its bytes as
// they are. A data URL (a draft's image) is taken as it is and answered as it was when it stays.
import { holdImage, releaseHeldImage } from '../lib/index.js';
import { COMPRESS_MAX_WIDTH, COMPRESS_QUALITY, compressedSize } from './image-viewer.js';

const encoded = (canvas, quality) => new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', quality));

/** `source`: a Blob (a file, a capture) or a data URL. Answers the address of the image the slot takes. */
export function compressImage(source, maxWidth = COMPRESS_MAX_WIDTH, quality = COMPRESS_QUALITY) {
  const isBlob = source instanceof Blob;
  // The address it loads from; for a Blob, the address a slot keeps when it stays as it is.
  const original = isBlob ? holdImage(source) : source;
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = async () => {
      const size = compressedSize(image.naturalWidth, image.naturalHeight, maxWidth);
      if (!size) {
        resolve(original);
        return;
      }
      try {
        const canvas = Object.assign(document.createElement('canvas'), size);
        canvas.getContext('2d').drawImage(image, 0, 0, size.width, size.height);
        const smaller = await encoded(canvas, quality);
        if (!smaller) throw new Error('the image could not be encoded');
        resolve(holdImage(smaller));
        releaseHeldImage(original);
      } catch {
        resolve(original);
      }
    };
    image.onerror = () => resolve(original);
    image.src = original;
  });
}
