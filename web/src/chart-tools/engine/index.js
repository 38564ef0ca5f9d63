// The drawing engine: pure geometry, the time index, tool declarations, scenes, hit testing,
// drags, the undo history and the checks of drawings from outside. No DOM.
export { createTimeIndex, lastAtOrBefore } from './time-index.js';
export { isHexColour, withTransparency } from './colour.js';
export { dashOf, factoryStyleFor, handlesOf, POSITION_DIRECTION, TEXT_KINDS, TOOLS } from './tools.js';
export { makeCoords, sceneOf, textBounds } from './scene.js';
export { hitTest, TIER } from './hit-test.js';
export { applyHandle, translatePoints } from './drag.js';
export { createHistory } from './history.js';
export { normaliseStyle, stylePatch } from './style.js';
export { checkDrawing, CLIPBOARD_TYPE, readClipboardPayload, unlinkedDrawing } from './import.js';
export { durationText, measureLines } from './measure.js';
export { createZoomStack, zoomView } from './zoom.js';
export { clampTextSize, resizedTextSize, styleAtSize } from './text-resize.js';
