// The trade record: normalising a stored trade, its ids as text, the save fingerprint and the
// chart-image slots with their drawings. The journal and the profile store both build on it.
export {
  dateAdjustedMessage, gradeChipColors, isSimulatedTrade, NEWS_IMPACTS, normalizeTradeRecord, presetChipClass,
  SAVE_RACE_MESSAGE, saveRaceOutcome, tradeIdText, tradeSaveFingerprint, tradesWithTextIds, withManualDate,
  withPickedWeekday, withRuleAssessment, withSimulationFields,
} from './trade-record.js';
export {
  addAnnotatedImage, aiImageCostWarning, aiImageCount, ANNOTATED_MAX_IMGS, ANNOTATED_SLOT_ID, dropAnnotatedImages,
  emptySlot, needsOverwriteConfirm, normalizeAnnotatedSlot, overwriteQuestion, removeAnnotatedImage,
  removeSingleImage, replaceOldestAnnotatedImage, setSingleImage, singleImageCount, slotAnnotations, slotHasContent,
  slotImages, withSlot, withSlotAnnotations,
} from './image-slots.js';
export { hiddenSlotImage } from './image-slots.js';
export { backtestChartImageSource } from './image-slots.js';
export { visualMemorySourceSignature } from './chart-sources.js';
