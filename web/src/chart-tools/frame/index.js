// The frame shared by chart tool windows and floating controls: window markup, placement,
// dragging, the stacking order of the floating layers and keyboard movement in lists.
export { attachFloatingWindow, attachSettingsWindow } from './floating-window.js';
export { listen } from './listen.js';
export { contentHeight, createOverlay } from './overlay.js';
export { frameGrips, keepTabInside, listKeyIndex, windowFrameMarkup } from './frame-markup.js';
export {
  atPoint, centredIn, keepInside, keepReachable, LAYER, placePopup,
} from './placement.js';
