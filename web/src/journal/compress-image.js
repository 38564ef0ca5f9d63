// Screenshot compression before a slot takes a pasted or dropped image: wider than the maximum, it is
// scaled down and stored as JPEG; anything that cannot be loaded or encoded stays as it was.
import { COMPRESS_MAX_WIDTH, COMPRESS_QUALITY, compressedSize } from './image-viewer.js';

export function compressImage(dataUrl, maxWidth = COMPRESS_MAX_WIDTH, quality = COMPRESS_QUALITY) {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => {
      const size = compressedSize(image.naturalWidth, image.naturalHeight, maxWidth);
      if (!size) {
        resolve(dataUrl);
        return;
      }
      try {
        const canvas = Object.assign(document.createElement('canvas'), size);
        canvas.getContext('2d').drawImage(image, 0, 0, size.width, size.height);
        resolve(canvas.toDataURL('image/jpeg', quality));
      } catch {
        resolve(dataUrl);
      }
    };
    image.onerror = () => resolve(dataUrl);
    image.src = dataUrl;
  });
}
