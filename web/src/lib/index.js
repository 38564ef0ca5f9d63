// The pure helpers every folder may use.
export { blankTrade, localDateText, newTradeId } from './blank-trade.js';
export {
  DAYS, deepCopy, DEFAULT_REFLECTION_PRESET, DEFAULT_SECTIONS, DEFAULT_TRADING_RULES, DUKASCOPY_INSTRUMENTS,
  dukascopyDisplaySymbol, dukascopyProviderSymbol, FREE_TEXT_MAX_CHARS, friendlyMarketDataError,
  isDukascopySupportedSymbol, KNOWN, LOCKED_CHART_SECTION_IDS, normalizeChartSections, normalizeTradingRules,
  PERCENT_PRESETS, R_PRESETS, RESULTS, RK, SESSIONS,
} from './constants.js';
export {
  aiTradeLabel, aiTradeLabels, dateRangeProblem, dayNumber, fmtDateISO, INVALID_RANGE_MESSAGE, isDayText, formatTradeDateForAI, getMonthsFromTrades, getTradesForMonth, getTradesForWeek,
  getWeeksFromTrades, MONTH_NAMES, weekKeyOfDate, zonedTimeToUtc,
} from './dates.js';
export { bestOnColor, contrastRatio, hexChannels, hexToHsv } from './colour.js';
export { cssColourHex, readCssColour } from './css-colour.js';
export { readFileAsDataUrl } from './files.js';
export { controlAgain, keepingFocus, keepingTypedText } from './focus.js';
export { countText, fmt, isSafeLinkUrl, revealSteps } from './format.js';
export { cutText, drawParts, html, replaceWithMarkup, setMarkup, trustedHtml } from './html.js';
export {
  DAY_MS, fixedZoneOffset, HOUR_MS, newYorkDateMs, newYorkDateTimeToUtc, newYorkOffsetMinutes, newYorkTimeToUtc,
  newYorkWallClock, newYorkWeekStartMs, zoneWallClock,
} from './new-york-time.js';
export { applyPathEdit } from './path-edits.js';
export { memoizeLast } from './memo.js';
export { createStore } from './store.js';
export { STRATEGY_MAX_CHARS } from './constants.js';
export { attrIf } from './html.js';
export { ownerActions } from './owner-actions.js';
export { safeColor } from './html.js';
export { newYorkClockText } from './new-york-time.js';
export { newYorkHour } from './new-york-time.js';
export { CANDLE_RECORD_BYTES, readCandleRecords } from './candle-records.js';
export {
  base64BlobInTurns, dataUrlBytes, imageBase64, imageMimeOfPath, isShownImage, STORED_IMAGE_PREFIX, storedImagePathOfUrl, storedImageUrl,
} from './image-bytes.js';
export { nextTurn } from './next-turn.js';
export {
  heldImageAsDataUrl, heldImageBlob, holdImage, isHeldImage, releaseHeldImage, releaseHeldImagesExcept,
} from './held-images.js';
export { fitFigures } from './fit-figures.js';
export { readTypedNumber } from './typed-number.js';
export { APP_VERSION } from './version.js';
