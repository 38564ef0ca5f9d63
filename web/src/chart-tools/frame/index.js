// The frame shared by chart tool windows and floating controls: window markup, placement,
// dragging, the stacking order of the floating layers and keyboard movement in lists.
export { attachFloatingWindow, attachSettingsWindow, FLOATING_GRIP_TITLE, SETTINGS_GRIP_TITLE } from './floating-window.js';
export { listen } from './listen.js';
export { contentHeight, createOverlay } from './overlay.js';
export { frameGrips, keepTabInside, listKeyIndex, windowFrameMarkup } from './frame-markup.js';
export {
  atPoint, centredIn, intersect, keepInside, keepReachable, LAYER, maxSizeIn, placePopup, KEEP_GRIP, KEEP_WIDTH, WINDOW_MARGIN,
} from './placement.js';
export { attachWindowDrag } from './window-drag.js';
