// The trade journal's logic: the trade record, chart slots, links, the list with its search, filters and
// calendar, selection, safe deletion and the editor draft.
export * from '../trades/index.js';
export * from './sections.js';
export * from './links.js';
export * from './search.js';
export * from './filters.js';
export * from './list.js';
export * from './calendar.js';
export * from './selection.js';
export * from './deletion.js';
export * from './draft.js';
export * from './annotations.js';
export * from './annotation-edit.js';
export * from './image-viewer.js';
export { install } from './journal-feature.js';
export { deleteTradesSafely, TRADES_DELETED_BUS_EVENT } from './journal-screen.js';
export { compressImage } from './compress-image.js';
export { openImageViewer } from './screenshot-viewer.js';
export {
  editorTrade, openTrade, putImage, redrawEditor, removeImage, saveEditorDraft, setCapturedImage, setEntryEvidence,
  updateEditorTrade,
} from './trade-editor.js';
