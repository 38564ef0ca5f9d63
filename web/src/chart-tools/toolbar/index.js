// The floating controls of the chart tool surface: quick toolbar, context menu, copy and paste.
export { CLIPBOARD_TEXTS, createDrawingClipboard } from './clipboard.js';
export { contextMenuItems } from './context-menu.js';
export { createStyleEdit, saveDrawingDefault } from './floating-controls.js';
export { colourButtons, hasLineStyle, menuChoices, orderButtons } from './quick-toolbar.js';
export { limitOrderFigures, openLimitOrderDialog, saveLimitDraft } from './limit-order.js';
export { mountSurfaceControls, toolName } from './surface-controls.js';
