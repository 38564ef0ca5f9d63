// The free texts a backup brings in, held to the limit the editors put on their text controls
// (FREE_TEXT_MAX_CHARS): a longer text keeps its first FREE_TEXT_MAX_CHARS characters and nothing
// else of the profile changes. A text of hundreds of megabytes would otherwise be written into a
// text area when its trade opens.
import { FREE_TEXT_MAX_CHARS } from '../lib/index.js';

/** The free-text members of a trade, as paths; '*' is every member of an object or array. */
export const TRADE_TEXT_PATHS = [
  ['pair'], ['rMultiple'], ['percentGain'], ['mainConf'], ['niceConf'], ['emotion'], ['lessons'], ['topPrompt'],
  ['ruleAssessment', 'note'],
  ['charts', '*', 'note'],
  ['charts', '*', 'annotations', '*', 'text'],
  ['charts', '*', 'annotationsByImage', '*', '*', 'text'],
];

/** The free-text members of a profile outside its trades. */
export const PROFILE_TEXT_PATHS = [
  ['weeklyReflections', '*'], ['weeklyReflectionPreset'],
  ['tradingRules', 'criteria', '*', 'label'], ['tradingRules', 'criteria', '*', 'detail'],
  ['tradingRules', 'grades', '*', 'name'],
];

const isContainer = (v) => v !== null && typeof v === 'object';

/** `text` cut to its first `max` UTF-16 units, never ending on the first half of a surrogate pair. */
export function cutText(text, max = FREE_TEXT_MAX_CHARS) {
  if (text.length <= max) return text;
  const last = text.charCodeAt(max - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? max - 1 : max);
}

// Calls visit(holder, key) for every text at `path` below `value` that is longer than the limit.
function visitLongTexts(value, path, visit) {
  if (!isContainer(value)) return;
  const [step, ...rest] = path;
  const keys = step === '*' ? Object.keys(value) : Object.hasOwn(value, step) ? [step] : [];
  for (const key of keys) {
    const member = value[key];
    if (rest.length) visitLongTexts(member, rest, visit);
    else if (typeof member === 'string' && member.length > FREE_TEXT_MAX_CHARS) visit(value, key);
  }
}

// Every long text of a profile payload: visit(holder, key, trade) with the trade it belongs to (null outside trades).
function eachLongText(payload, visit) {
  if (!isContainer(payload)) return;
  for (const path of PROFILE_TEXT_PATHS) visitLongTexts(payload, path, (holder, key) => visit(holder, key, null));
  const trades = Array.isArray(payload.trades) ? payload.trades : [];
  for (const trade of trades) {
    for (const path of TRADE_TEXT_PATHS) visitLongTexts(trade, path, (holder, key) => visit(holder, key, trade));
  }
}

/** What cutting would shorten in a profile payload: {tradeFields, trades, otherFields}. */
export function countLongTexts(payload) {
  const trades = new Set();
  const counts = { tradeFields: 0, trades: 0, otherFields: 0 };
  eachLongText(payload, (_holder, _key, trade) => {
    if (!trade) {
      counts.otherFields += 1;
      return;
    }
    counts.tradeFields += 1;
    trades.add(trade);
  });
  counts.trades = trades.size;
  return counts;
}

/**
 * Cuts every long free text of `payload` in place (the caller's own copy; a member named like a
 * prototype stays an own member) and answers what was cut, as countLongTexts does.
 */
export function cutLongTexts(payload) {
  const counts = countLongTexts(payload);
  eachLongText(payload, (holder, key) => {
    Object.defineProperty(holder, key, { value: cutText(holder[key]), writable: true, enumerable: true, configurable: true });
  });
  return counts;
}

/** The sum of several counts. */
export const addCounts = (list) => list.reduce((sum, c) => ({
  tradeFields: sum.tradeFields + c.tradeFields, trades: sum.trades + c.trades, otherFields: sum.otherFields + c.otherFields,
}), { tradeFields: 0, trades: 0, otherFields: 0 });

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
const LIMIT_TEXT = FREE_TEXT_MAX_CHARS.toLocaleString('en-US');

/** The sentence that says what was (`done`) or will be shortened; empty when nothing is. */
export function longTextNotice({ tradeFields, trades, otherFields }, done = true) {
  const parts = [];
  if (tradeFields) parts.push(`${plural(tradeFields, 'text field')} in ${plural(trades, 'trade')}`);
  if (otherFields) parts.push(plural(otherFields, tradeFields ? 'other text field' : 'text field'));
  if (!parts.length) return '';
  return `Texts longer than ${LIMIT_TEXT} characters ${done ? 'were' : 'will be'} shortened to their first ${LIMIT_TEXT}: ${parts.join(' and ')}.`;
}
