// The journal trade record: a stored trade opened as a complete `TradeRecord`, the fields a simulated trade
// takes from its execution, the weekday and date rules of the editor, the rule assessment handed over by the
// trading-rules window, and the fingerprint that tells a save whether newer edits arrived meanwhile.
import { bestOnColor, DAYS, dayNumber } from '../lib/index.js';
import { ANNOTATED_SLOT_ID, emptySlot, normalizeAnnotatedSlot } from './image-slots.js';

export const NEW_YORK_ZONE = 'America/New_York';
export const NEWS_IMPACTS = ['Red', 'Orange', 'Yellow', 'White', 'None'];

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const textOr = (v, fallback = '') => (typeof v === 'string' ? v : fallback);

/** A trade id as text: ids stored as numbers by older versions keep their written form ("17" for 17). */
export const tradeIdText = (id) => (id === null || id === undefined ? '' : String(id));

const TEXT_FIELDS = [
  'pair', 'date', 'day', 'result', 'direction', 'session', 'rMultiple', 'percentGain', 'setupGradeId',
  'mainConf', 'niceConf', 'emotion', 'lessons', 'topPrompt',
];
const NULL_FIELDS = ['ruleAssessment', 'entryEvidence', 'visualMemory', 'aiAnalysis'];

/**
 * A stored trade as a complete record (a deep copy; the stored trade is not changed): missing fields get their
 * defaults, ids become text, every section of `sections` gets a slot, the gallery is put in its parallel form.
 * A stored trade without `replay` gets an empty entry time.
 */
export function normalizeTradeRecord(stored, { sections = [] } = {}) {
  const trade = structuredClone(isPlainObject(stored) ? stored : {});
  trade.id = tradeIdText(trade.id);
  for (const field of TEXT_FIELDS) trade[field] = textOr(trade[field]);
  for (const field of NULL_FIELDS) if (trade[field] === undefined) trade[field] = null;
  if (!NEWS_IMPACTS.includes(trade.newsImpact)) trade.newsImpact = 'None';
  trade.starred = trade.starred === true;
  trade.linkedIds = Array.isArray(trade.linkedIds) ? [...new Set(trade.linkedIds.map(tradeIdText).filter(Boolean))] : [];
  const replay = isPlainObject(trade.replay) ? trade.replay : {};
  trade.replay = {
    ...replay,
    datasetId: textOr(replay.datasetId),
    entryAt: textOr(replay.entryAt),
    timeZone: textOr(replay.timeZone) || NEW_YORK_ZONE,
  };
  const selection = isPlainObject(trade.dateSelection) ? trade.dateSelection : {};
  trade.dateSelection = { anchor: textOr(selection.anchor) || trade.date, manual: selection.manual === true };
  const charts = isPlainObject(trade.charts) ? trade.charts : {};
  for (const section of sections) {
    if (section?.id && !isPlainObject(charts[section.id])) charts[section.id] = emptySlot(section);
  }
  if (isPlainObject(charts[ANNOTATED_SLOT_ID])) charts[ANNOTATED_SLOT_ID] = normalizeAnnotatedSlot(charts[ANNOTATED_SLOT_ID]);
  trade.charts = charts;
  return trade;
}

/** The loaded trade list with every id and link written as text (nothing else is touched). */
export function tradesWithTextIds(trades) {
  return (Array.isArray(trades) ? trades : []).map((trade) => {
    if (!isPlainObject(trade)) return trade;
    const idIsText = typeof trade.id === 'string';
    const linksAreText = !Array.isArray(trade.linkedIds) || trade.linkedIds.every((id) => typeof id === 'string');
    if (idIsText && linksAreText) return trade;
    const copy = { ...trade, id: tradeIdText(trade.id) };
    if (Array.isArray(trade.linkedIds)) copy.linkedIds = trade.linkedIds.map(tradeIdText);
    return copy;
  });
}

/**
 * What a save compares: the trade's JSON text without any `persistedPath` or `persistedPaths` (the save itself
 * writes those back), so a changed fingerprint means the trader edited the trade while it was being saved.
 */
export const tradeSaveFingerprint = (trade) =>
  JSON.stringify(trade ?? null, (key, value) => (key === 'persistedPath' || key === 'persistedPaths' ? undefined : value));

/**
 * How a finished save ends for the editor: 'saved' when the same trade is still open unchanged, else 'newer-edits'
 * (the editor closed or its trade changed since the fingerprint was taken; the newer edits stay open).
 */
export function saveRaceOutcome(startFingerprint, openTrade) {
  return openTrade && tradeSaveFingerprint(openTrade) === startFingerprint ? 'saved' : 'newer-edits';
}

export const SAVE_RACE_MESSAGE = 'Saved the earlier changes. Newer edits remain open; save again to keep them.';

/** Whether a trade is simulated (made from a backtest execution). */
export const isSimulatedTrade = (trade) => isPlainObject(trade?.simulation);

/** The fields a simulated trade takes from its execution whatever the form shows. */
export function withSimulationFields(trade) {
  if (!isSimulatedTrade(trade)) return trade;
  const sim = trade.simulation;
  return {
    ...trade,
    pair: textOr(sim.symbol),
    date: textOr(sim.nyDate),
    day: textOr(sim.day),
    result: textOr(sim.result),
    direction: textOr(sim.direction),
    session: textOr(sim.session),
    rMultiple: textOr(sim.rMultipleLabel),
    percentGain: textOr(sim.percentGainLabel),
  };
}

/** The weekday name of a YYYY-MM-DD date (the same at local noon in every zone), or '' for no real date. */
export function weekdayOfDate(date) {
  const t = dayNumber(date);
  return Number.isNaN(t) ? '' : DAYS[(new Date(t).getUTCDay() + 6) % 7];
}

/** A date typed by hand: stored, marked manual, and the weekday follows it. */
export function withManualDate(trade, date) {
  const day = weekdayOfDate(date);
  return {
    ...trade,
    date,
    day: day || trade.day,
    dateSelection: { ...(trade.dateSelection || {}), anchor: trade.dateSelection?.anchor ?? trade.date, manual: true },
  };
}

/**
 * A weekday picked on a chip. A new manual trade whose date was not typed by hand moves to the latest date on or
 * before its anchor that falls on that weekday; `moved` tells whether the date changed.
 */
export function withPickedWeekday(trade, day, { isNew }) {
  const next = { ...trade, day };
  const anchor = trade.dateSelection?.anchor || trade.date;
  const anchorDay = dayNumber(anchor);
  const wanted = DAYS.indexOf(day);
  if (!isNew || isSimulatedTrade(trade) || trade.dateSelection?.manual || Number.isNaN(anchorDay) || wanted < 0) {
    return { trade: next, moved: false };
  }
  const back = ((new Date(anchorDay).getUTCDay() + 6) % 7 - wanted + 7) % 7;
  const date = new Date(anchorDay - back * 86_400_000).toISOString().slice(0, 10);
  next.date = date;
  return { trade: next, moved: date !== trade.date };
}

/** "Date adjusted to Monday, Oct 12." after a weekday pick moved the date. */
export function dateAdjustedMessage(day, date, locale = undefined) {
  const t = dayNumber(date);
  const monthDay = new Date(t).toLocaleDateString(locale, { month: 'short', day: 'numeric', timeZone: 'UTC' });
  return `Date adjusted to ${day}, ${monthDay}.`;
}

/**
 * The trade with the assessment the trading-rules window stored for `profileId`, or null when there is none for
 * that profile (it then stays stored). Missing members get their empty forms and `savedAt` the given time.
 */
export function withRuleAssessment(trade, stored, { profileId, nowIso }) {
  if (!isPlainObject(stored) || !profileId || stored.profileId !== profileId) return null;
  const assessment = {
    ...structuredClone(stored),
    gradeId: textOr(stored.gradeId),
    gradeName: textOr(stored.gradeName),
    note: textOr(stored.note),
    checkedRuleIndexes: Array.isArray(stored.checkedRuleIndexes) ? [...stored.checkedRuleIndexes] : [],
    savedAt: textOr(stored.savedAt) || nowIso,
  };
  return { ...trade, setupGradeId: assessment.gradeId, ruleAssessment: assessment };
}

/** A grade chip's fill and the black or white ink that reads better on it; colours that are not "#rrggbb" become "#555555". */
export function gradeChipColors(color) {
  const background = /^#[0-9a-f]{6}$/i.test(color ?? '') ? color : '#555555';
  return { background, ink: bestOnColor(background) };
}

/** The colour class of an R or percent preset chip: "loss" for a minus, "be" for "0%", else "win". */
export const presetChipClass = (preset) => (String(preset).startsWith('-') ? 'loss' : preset === '0%' ? 'be' : 'win');
