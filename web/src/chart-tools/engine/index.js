// The drawing engine: pure geometry, the time index, tool declarations, scenes, hit testing,
// drags, the undo history and the checks of drawings from outside. No DOM.
export { agreesUpTo, createTimeIndex, lastAtOrBefore } from './time-index.js';
export { distance, segmentDistance } from './geometry.js';
export { isHexColour, withTransparency } from './colour.js';
export { GROUP_ICONS, groupOf, ICON_GLYPHS, TOOL_ENTRIES, TOOL_GROUPS, TOOL_HEADINGS, toolsOfGroup } from './tool-groups.js';
export {
  dashOf, factoryStyleFor, handlesOf, POSITION_DIRECTION, positionLevels, requiredClicks, TEXT_KINDS, TOOLS,
} from './tools/index.js';
export { POSITION_STATS, positionFigures, positionQuantity, statShown } from './position-figures.js';
export { insideShift, makeCoords, rescaledBounds, rescaleScene, sceneOf, textBounds } from './scene.js';
export { hitTest, TIER } from './hit-test.js';
export {
  creationStyle, creatorOf, settingsOf, toolbarControlsOf, variantFactoryStyle,
} from './variants.js';
export { applyHandle, barShift, translatePoints } from './drag.js';
export { createHistory } from './history.js';
export {
  capabilities, drawingDefaults, fontSizeMax, normaliseStyle, stylePatch, THICKNESS_CHOICES, thicknessChoices, transparencyMember,
} from './style.js';
export { checkDrawing, CLIPBOARD_TYPE, readClipboardPayload, unlinkedDrawing } from './import.js';
export { durationText, measureLines } from './measure.js';
export { createZoomStack, zoomView } from './zoom.js';
export { clampTextSize, resizedTextSize, styleAtSize } from './text-resize.js';
