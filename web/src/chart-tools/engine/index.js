// The drawing engine: pure geometry, the time index, tool declarations, scenes, hit testing,
// drags, the undo history and the checks of drawings from outside. No DOM.
export { agreesUpTo, createTimeIndex, lastAtOrBefore } from './time-index.js';
export { boundsMeet, boundsOf, distance, extendSegment, segmentDistance } from './geometry.js';
export { isHexColour, withTransparency } from './colour.js';
export { GROUP_ICONS, groupOf, ICON_GLYPHS, TOOL_ENTRIES, TOOL_GROUPS, TOOL_HEADINGS, toolsOfGroup } from './tool-groups.js';
export {
  dashOf, factoryStyleFor, FIB_LEVELS, GLYPH_CODES, handlesOf, ICON_FONT, POSITION_DIRECTION, positionLevels, requiredClicks, TEXT_KINDS, TOOLS,
} from './tools/index.js';
export { POSITION_STATS, positionFigures, positionOutcome, positionQuantity, statShown } from './position-figures.js';
export { estimateTextWidth, makeCoords, sceneOf, textBounds } from './scene.js';
export { hitTest, TIER } from './hit-test.js';
export {
  creationStyle, creatorOf, HIT_TOLERANCE, hitTolerance, settingsOf, toolbarControlsOf, variantFactoryStyle, variantOf,
} from './variants.js';
export { applyHandle, barShift, translatePoints } from './drag.js';
export { applyStep, createHistory, diffStates } from './history.js';
export {
  capabilities, drawingDefaults, fontSizeMax, normaliseStyle, stylePatch, THICKNESS_CHOICES, thicknessChoices, transparencyMember,
} from './style.js';
export { checkDrawing, checkDrawings, CLIPBOARD_TYPE, MAX_DRAWINGS, MAX_POINTS, readClipboardPayload, unlinkedDrawing } from './import.js';
export { durationText, measureLines, TIME_UNAVAILABLE } from './measure.js';
export { createZoomStack, ZOOM_MIN_SIZE, ZOOM_STACK_LIMIT, zoomView } from './zoom.js';
export { clampTextSize, resizedTextSize, styleAtSize, TEXT_SIZE_LIMITS } from './text-resize.js';
