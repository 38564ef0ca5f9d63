// Chart studies without the chart: the indicator catalogue and records, the formulas of the
// standard studies with their result cache, and the range studies (sessions, previous periods,
// opening gaps) over one-minute candles.
export { INDICATORS, bandOf, defaultColors, indicatorOf, newIndicatorRecord, referenceLevelsOf } from './catalogue.js';
export {
  INVALID_PARAMETER_TEXT, checkIndicatorParameter, checkRangeInput, normalizeIndicatorRecord,
  normalizeIndicatorSource,
} from './records.js';
export { indicatorAddRefusal, indicatorChangeRefusal } from './limits.js';
export {
  RESULT_LIMIT, VOLUME_UNAVAILABLE_TEXT, candleRevision, createIndicatorCalculator, indicatorPlots, resultKey,
} from './pipeline.js';
export { indicatorInputs, rangeInputs } from './inputs.js';
export { BREAK_COLOUR, TAIL_UPDATE_LIMIT, lineChange, linePoints, pushBreak } from './line-data.js';
export { hasVolume } from './volume.js';
export { sourceName } from './sources.js';
export { LINE_STYLES, SESSION_ZONES } from './range-options.js';
export { rangeGeometry } from './ranges.js';
export {
  OLDER_PANE_HEIGHT, WARM_UP_BARS, checkOlderIndicatorSetting, migrateBacktestIndicator, newOlderIndicator,
  olderIndicatorLines,
} from './older-indicators.js';
