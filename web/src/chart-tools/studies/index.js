// Chart studies without the chart: the indicator catalogue and records, the formulas of the
// standard studies with their result cache, and the range studies (sessions, previous periods,
// opening gaps) over one-minute candles.
export { INDICATORS, UNKNOWN_INDICATOR_TEXT, bandOf, defaultColors, indicatorOf, newIndicatorRecord, referenceLevelsOf } from './catalogue.js';
export {
  INVALID_PARAMETER_TEXT, PARAMETER_LIMIT, checkIndicatorParameter, checkRangeInput, normalizeIndicatorRecord,
  normalizeIndicatorSource,
} from './records.js';
export {
  INDICATOR_LIMIT_TEXT, LOCKED_ADD_TEXT, LOCKED_CHANGE_TEXT, MAX_SHOWN_INDICATORS, indicatorAddRefusal,
  indicatorChangeRefusal, shownIndicatorCount,
} from './limits.js';
export {
  RESULT_LIMIT, VOLUME_UNAVAILABLE_TEXT, candleRevision, createIndicatorCalculator, indicatorPlots, resultKey,
} from './pipeline.js';
export { NO_INPUTS_TEXT, indicatorInputs, rangeInputs } from './inputs.js';
export { TAIL_UPDATE_LIMIT, lineChange, linePoints } from './line-data.js';
export { INDICATOR_SOURCES, sourceName } from './sources.js';
export { hasVolume } from './volume.js';
export {
  LINE_STYLES, OPENING_GAP_OPTIONS, PERIOD_OPTIONS, SESSION_OPTIONS, SESSION_WINDOWS, SESSION_ZONES, clockMinutes,
} from './range-options.js';
export { consumeOpeningGap, openingGapState } from './opening-gap.js';
export { RANGE_STATE_LIMIT, rangeCalculationKey, rangeGeometry, sessionZone } from './ranges.js';
export {
  OLDER_INDICATOR_GROUPS, OLDER_PANE_HEIGHT, WARM_UP_BARS, checkOlderIndicatorSetting, migrateBacktestIndicator, newOlderIndicator,
  olderIndicatorLines,
} from './older-indicators.js';
