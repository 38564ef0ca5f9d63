// The trade journal's logic: the trade record, chart slots, links, the list with its search, filters and
// calendar, selection, safe deletion and the editor draft.
export {
  addAnnotatedImage, aiImageCostWarning, backtestChartImageSource, hiddenSlotImage, aiImageCount, ANNOTATED_MAX_IMGS, dateAdjustedMessage, emptySlot,
  gradeChipColors, needsOverwriteConfirm, normalizeAnnotatedSlot, normalizeTradeRecord, presetChipClass,
  removeAnnotatedImage, removeSingleImage, replaceOldestAnnotatedImage, saveRaceOutcome, setSingleImage,
  slotAnnotations, slotImages, tradeIdText, tradeSaveFingerprint, tradesWithTextIds, withManualDate,
  withPickedWeekday, withRuleAssessment, withSimulationFields, withSlotAnnotations,
} from '../trades/index.js';
export { effectiveSectionsFor } from './sections.js';
export { linkedTradeChips, linkPickerChoices, tradesWithSyncedLinks, withLinks } from './links.js';
export { journalDateKey, journalSearchParts } from './search.js';
export {
  countActiveJournalFilters, emptyJournalFilters, journalFilterGroups, journalFiltersButtonLabel, withFilterOption,
  withStarredFilter,
} from './filters.js';
export { journalCardFacts, journalEmptyText, journalTradeRows, tradesWithStarToggled } from './list.js';
export {
  calendarDayClicked, calendarFilterFromDialog, calendarMonthShown, calendarUiStateFor, journalDateBadge,
  pickerDateClicked, pickerHint, pickerOpeningMonth, pickerToday, shiftMonth, tradeCalendarData, withCalendarUiState,
} from './calendar.js';
export {
  deleteOneQuestion, deleteSelectedQuestion, selectAllTrades, selectionLabel, withSelectionToggled,
} from './selection.js';
export { planTradeDeletion, signedPercentLabel, tradeDeletionToken } from './deletion.js';
export {
  buildTradeDraft, createDraftWriter, DRAFT_KEY, editDraftOffer, formSnapshot, hasUnsavedChanges, newTradeDraftOffer,
  startupDraftOffer,
} from './draft.js';
export { OWN_DRAFT_PREFIX } from './draft-place.js';
export {
  createAnnotationHistory, normalizeAnnotation, normalizeAnnotations, placedAnnotation, positionRiskReward, snapTo45,
  withoutSelectedAnnotation,
} from './annotations.js';
export { draggedAnnotation, draggedOutAnnotation, HIT_DISTANCE_PX, hitAnnotation } from './annotation-edit.js';
export { compressedSize, fitScale, wheelZoom } from './image-viewer.js';
export { install } from './journal-feature.js';
export { deleteTradesSafely, journalFilters, setJournalFilters, TRADES_DELETED_BUS_EVENT } from './journal-screen.js';
export { compressImage } from './compress-image.js';
export { openImageViewer } from './screenshot-viewer.js';
export {
  closeEditor, editorTrade, openTrade, placeTradeDraft, tradeWithHeldImagesAsData, putImage, redrawEditor, removeImage, saveEditorDraft, setCapturedImage,
  setEntryEvidence, updateEditorTrade,
} from './trade-editor.js';
