// The sizes the screenshot viewer and the image compression work with: the fit of an image on the stage, wheel
// zoom steps, and the size a pasted screenshot is reduced to.

export const ZOOM_IN = 1.16;
export const ZOOM_OUT = 0.86;
export const ZOOM_MIN = 1;
export const ZOOM_MAX = 6;
export const COMPRESS_MAX_WIDTH = 1400;
export const COMPRESS_QUALITY = 0.85;

/** The scale that fits an image into 95 % of the stage, never enlarging it. */
export const fitScale = (imageWidth, imageHeight, stageWidth, stageHeight) =>
  Math.min(1, (0.95 * stageWidth) / imageWidth, (0.95 * stageHeight) / imageHeight);

/** The zoom after one wheel step (up zooms in), kept between 1 and 6. */
export const wheelZoom = (zoom, deltaY) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom * (deltaY < 0 ? ZOOM_IN : ZOOM_OUT)));

/** The size a screenshot is reduced to, or null when it is at most `maxWidth` wide and stays as it is. */
export function compressedSize(width, height, maxWidth = COMPRESS_MAX_WIDTH) {
  if (!(width > maxWidth)) return null;
  const scale = maxWidth / width;
  return { width: Math.round(width * scale), height: Math.round(height * scale) };
}
