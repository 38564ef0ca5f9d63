// The journal context the AI coach receives with a question: group statistics of the whole journal, the week
// or month in view, the recent and question-matched trades, and the pieces other features contribute through
// registered providers.
import { DAYS } from '../lib/index.js';
import { aiTradeLabel, dayNumber, getTradesForMonth, getTradesForWeek, MONTH_NAMES } from '../lib/index.js';
import { cutText } from '../lib/index.js';
import { signedFixed } from './analytics-format.js';
import { isExecuted } from './statistics.js';
import {
  findWeeklyReflection, monthLabel, periodFigures, reflectedWeekKeys, weekLabel, weekTradesLookup,
} from './reviews.js';

export const SMART_TRADE_INDEX_CAP = 200;
export const COACH_RECENT_FULL_TRADES = 10;
const MATCHED_TRADES_KEPT = 5;
const MARKETS_LISTED = 20;
const GROUP_NAME_MAX = 80;
const SINGLE_WEEK_REFLECTION_MAX = 1200;
const COMPARED_WEEK_REFLECTION_MAX = 800;
const MONTH_REFLECTION_MAX = 500;

/**
 * The pieces of the context that other features own, each a function answering text:
 * `citationRule` (), `helpKnowledge` (question), `sharedRulesMemory` (), `evidenceBundle` (trades, {limit,
 * compact, images}), `primaryTradeRecord` (trade, trades), `backtestStrategy` ().
 */
export const JOURNAL_CONTEXT_PROVIDERS = [
  'citationRule', 'helpKnowledge', 'sharedRulesMemory', 'evidenceBundle', 'primaryTradeRecord', 'backtestStrategy',
];

/** A registry of context providers, empty until features register theirs; `register` answers the unregister step. */
export function createJournalContextProviders() {
  const providers = new Map();
  return {
    register(name, provide) {
      if (!JOURNAL_CONTEXT_PROVIDERS.includes(name)) throw new Error(`Unknown journal context provider "${name}".`);
      if (typeof provide !== 'function') throw new Error(`The journal context provider "${name}" must be a function.`);
      providers.set(name, provide);
      return () => {
        if (providers.get(name) === provide) providers.delete(name);
      };
    },
    has: (name) => providers.has(name),
    text(name, ...args) {
      const provide = providers.get(name);
      const out = provide ? provide(...args) : '';
      return typeof out === 'string' ? out : '';
    },
  };
}

const noProviders = createJournalContextProviders();
const counted = (n, one, many) => `${n} ${n === 1 ? one : many}`;
const oneLine = (value) => (typeof value === 'string' ? value.replace(/\s+/g, ' ').trim() : '');

/** A text cut to `max` characters, "…" marking a cut. */
function cutWithEllipsis(text, max) {
  const cut = cutText(text, max);
  return cut.length < text.length ? `${cut}…` : cut;
}

/** One trade of a period: label | result | day | Emotion | Conf | Lesson. */
export function journalTradeLine(trade, trades) {
  const field = (name, value) => `${name}: ${oneLine(value) ? `"${oneLine(value)}"` : '—'}`;
  return [
    aiTradeLabel(trade, trades),
    trade.result || '?',
    trade.day || '?',
    field('Emotion', trade.emotion),
    field('Conf', trade.mainConf),
    field('Lesson', trade.lessons),
  ].join(' | ');
}

function figuresText(f) {
  let out = [
    counted(f.trades, 'trade', 'trades'),
    counted(f.wins, 'win', 'wins'),
    counted(f.losses, 'loss', 'losses'),
    counted(f.breakEvens, 'break-even', 'break-evens'),
  ].join(', ');
  out += `; win rate ${f.winRate}%`;
  if (f.totalR !== null) out += `; total R ${signedFixed(f.totalR, 1)}R`;
  if (f.totalPercent !== null) out += `; total ${signedFixed(f.totalPercent, 1)}%`;
  return out;
}

function tradeLines(period, trades) {
  return period.length ? period.map((t) => journalTradeLine(t, trades)).join('\n') : 'No trades recorded in this period.';
}

function reflectionText(reflections, key, max) {
  const text = (findWeeklyReflection(reflections, key) || '').trim();
  return text ? cutWithEllipsis(text, max) : '';
}

function singleWeekContext({ trades, weeklyReflections }, key) {
  const reflection = reflectionText(weeklyReflections, key, SINGLE_WEEK_REFLECTION_MAX);
  return [
    `CURRENTLY VIEWING WEEK: ${weekLabel(key)}`,
    tradeLines(getTradesForWeek(key, trades), trades),
    reflection ? `WEEKLY REFLECTION:\n${reflection}` : 'WEEKLY REFLECTION: None written for this week.',
  ].join('\n');
}

function weeksComparisonContext({ trades, weeklyReflections }, keys) {
  const tradesOfWeek = weekTradesLookup(trades);
  const blocks = keys.map((key, i) => {
    const week = tradesOfWeek(key);
    const reflection = reflectionText(weeklyReflections, key, COMPARED_WEEK_REFLECTION_MAX);
    return [
      `WEEK ${i + 1}: ${weekLabel(key)} — ${figuresText(periodFigures(week))}`,
      tradeLines(week, trades),
      reflection ? `WEEKLY REFLECTION:\n${reflection}` : 'WEEKLY REFLECTION: None written for this week.',
    ].join('\n');
  });
  const all = [...new Set(keys.flatMap(tradesOfWeek))];
  return [
    `CURRENTLY COMPARING ${keys.length} WEEKS (in the order the trader chose them):`,
    ...blocks,
    `COMBINED TOTALS: ${figuresText(periodFigures(all))}`,
    'Compare these weeks side by side: what changed between them, which week performed best and why, and which patterns or trends repeat across them.',
  ].join('\n\n');
}

function monthsComparisonContext({ trades, weeklyReflections }, keys) {
  const reflected = reflectedWeekKeys(weeklyReflections);
  const blocks = keys.map((key, i) => {
    const month = getTradesForMonth(key, trades);
    const reflections = reflected
      .filter((week) => week.startsWith(`${key}-`))
      .map((week) => `Week of ${weekLabel(week)}: ${reflectionText(weeklyReflections, week, MONTH_REFLECTION_MAX)}`);
    return [
      `MONTH ${i + 1}: ${monthLabel(key)} — ${figuresText(periodFigures(month))}`,
      tradeLines(month, trades),
      `WEEKLY REFLECTIONS IN THIS MONTH:\n${reflections.length ? reflections.join('\n') : 'None written.'}`,
    ].join('\n');
  });
  return [
    `CURRENTLY COMPARING ${keys.length} MONTHS (in the order the trader chose them):`,
    ...blocks,
    'Compare these months side by side: what changed between them, which month performed best and why, and which patterns or trends repeat across them.',
  ].join('\n\n');
}

const MONTH_PATTERN = MONTH_NAMES.map((m) => m.toLowerCase()).join('|');
const WRITTEN_DATE = new RegExp(`\\b(${MONTH_PATTERN})\\s+(\\d{1,2}),?\\s+(\\d{4})\\b`, 'g');
const TRADE_NUMBER = /\btrade\s*#?\s*(\d+)\b|#(\d+)\b/g;
const LATEST_WORDS = /\b(?:latest|recent|newest)\b|\blast trade\b/;

/** Whether `needle` occurs in `haystack` with no letter or digit glued to either end of it. */
function containsTerm(haystack, needle) {
  if (!needle) return false;
  const edge = /[\p{L}\p{N}]/u;
  for (let at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1)) {
    const before = haystack[at - 1];
    const after = haystack[at + needle.length];
    const startsWord = edge.test(needle[0]);
    const endsWord = edge.test(needle[needle.length - 1]);
    if ((!startsWord || !before || !edge.test(before)) && (!endsWord || !after || !edge.test(after))) return true;
  }
  return false;
}

function writtenDates(q) {
  const dates = [];
  for (const m of q.matchAll(WRITTEN_DATE)) {
    const iso = `${m[3]}-${String(MONTH_NAMES.findIndex((n) => n.toLowerCase() === m[1]) + 1).padStart(2, '0')}-${m[2].padStart(2, '0')}`;
    if (!Number.isNaN(dayNumber(iso)) && !dates.includes(iso)) dates.push(iso);
  }
  return dates;
}

/** Each trade's position among the trades of its date, in stored order (from 1). */
function dailyNumbers(trades) {
  const seen = new Map();
  return trades.map((t) => {
    const n = (seen.get(t.date) || 0) + 1;
    seen.set(t.date, n);
    return n;
  });
}

/**
 * The trades a question names, at most the last five in the order found: written dates ("july 1, 2024"),
 * trade numbers ("trade #2", "#2": the latest trade that is the n-th of its day, on a named date when there is
 * one), weekdays, setup grade names, pairs, and the last three trades for "latest", "recent", "last trade" or
 * "newest".
 */
export function smartRelevantTrades(question, { trades = [], tradingRules = null } = {}) {
  const q = String(question ?? '').toLowerCase();
  const found = [];
  const add = (list) => {
    for (const t of list) if (!found.includes(t)) found.push(t);
  };
  const dates = writtenDates(q);
  const numbers = [...new Set([...q.matchAll(TRADE_NUMBER)].map((m) => Number(m[1] ?? m[2])))];
  if (numbers.length) {
    const daily = dailyNumbers(trades);
    for (const n of numbers) {
      let pick = null;
      trades.forEach((t, i) => {
        if (daily[i] !== n || (dates.length && !dates.includes(t.date))) return;
        if (!pick || !(String(t.date ?? '') < String(pick.date ?? ''))) pick = t;
      });
      if (pick) add([pick]);
    }
  } else if (dates.length) {
    add(trades.filter((t) => dates.includes(t.date)));
  }
  for (const day of DAYS) {
    const name = day.toLowerCase();
    if (containsTerm(q, name) || containsTerm(q, `${name}s`)) {
      add(trades.filter((t) => String(t.day ?? '').toLowerCase() === name));
    }
  }
  for (const grade of Array.isArray(tradingRules?.grades) ? tradingRules.grades : []) {
    if (grade?.id && containsTerm(q, String(grade.name ?? '').toLowerCase())) {
      add(trades.filter((t) => t.setupGradeId === grade.id));
    }
  }
  const pairs = [...new Set(trades.map((t) => String(t.pair ?? '').trim()).filter(Boolean))];
  for (const pair of pairs) {
    if (containsTerm(q, pair.toLowerCase())) add(trades.filter((t) => String(t.pair ?? '').trim() === pair));
  }
  if (LATEST_WORDS.test(q)) add(trades.slice(-3));
  return found.slice(-MATCHED_TRADES_KEPT);
}

function groupLines(executed, nameOf, limit = Infinity) {
  const groups = new Map();
  for (const t of executed) {
    const name = cutText(oneLine(nameOf(t)) || 'Unspecified', GROUP_NAME_MAX);
    const g = groups.get(name) || { name, n: 0, w: 0, l: 0, b: 0 };
    g.n += 1;
    if (t.result === 'Win') g.w += 1;
    else if (t.result === 'Loss') g.l += 1;
    else g.b += 1;
    groups.set(name, g);
  }
  return [...groups.values()]
    .sort((a, b) => b.n - a.n || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))
    .slice(0, limit)
    .map((g) => `${g.name}: ${g.n} executed, ${g.w} wins, ${g.l} losses, ${g.b} break-evens; win rate ${Math.round((g.w / g.n) * 100)}% (${g.w}/${g.n}).`);
}

/** Whole-journal group statistics of the executed trades by weekday, session, direction and market (top 20). */
export function coachJournalBreakdowns(trades) {
  const list = trades || [];
  const head = `WHOLE-JOURNAL GROUP STATISTICS (calculated from all ${list.length} saved records; Review entries are excluded from these executed-trade groups; these aggregates are not individual evidence of an edge):`;
  const executed = list.filter((t) => isExecuted(t?.result));
  if (!executed.length) return `${head}\nNo executed trades.`;
  return [
    head,
    'By weekday:', ...groupLines(executed, (t) => t.day),
    'By session:', ...groupLines(executed, (t) => t.session),
    'By direction:', ...groupLines(executed, (t) => t.direction),
    `By market (top ${MARKETS_LISTED} by count):`, ...groupLines(executed, (t) => t.pair, MARKETS_LISTED),
  ].join('\n');
}

const ROLE =
  "You are Quillmark AI, an expert trading coach and performance analyst. Answer from the journal evidence in this context, name the trades you rely on, and keep what the records show apart from the trader's own explanations.";

function scopeSentence(deep, periodInView) {
  if (deep) return 'CONTEXT SCOPE: Deep mode. Every saved record is included with its full journal fields.';
  const detail = periodInView
    ? 'the period in view is listed trade by trade above.'
    : 'the ten most recent trades and the trades the question names are given with their full primary journal fields.';
  return `CONTEXT SCOPE: Normal mode. The evidence bundle holds compact records of at most the ${SMART_TRADE_INDEX_CAP} most recent trades; ${detail}`;
}

const CLOSING =
  'Before answering, decide whether the question is about one trade, a period or the whole journal, and answer within that scope. Write each section header in CAPITALS followed by a colon.';

/**
 * The coach's context for a question. `journal`: {trades, weeklyReflections, tradingRules, deepMode,
 * providers}; `weekKey`: a week key or a list of them (two or more compare); `monthKeys`: two or more compare
 * months; `withImages`: whether chart images go with the request.
 */
export function buildJournalContext(journal, { weekKey = '', monthKeys = [], question = '', withImages = false } = {}) {
  const trades = journal.trades || [];
  const providers = journal.providers || noProviders;
  const deep = Boolean(journal.deepMode);
  const context = { trades, weeklyReflections: journal.weeklyReflections || {} };
  const weekKeys = [...new Set((Array.isArray(weekKey) ? weekKey : [weekKey]).filter(Boolean))];
  const months = [...new Set((monthKeys || []).filter(Boolean))];
  const compareMonths = months.length >= 2;
  const periodInView = weekKeys.length > 0 || compareMonths;
  const record = (t) => (providers.has('primaryTradeRecord') ? providers.text('primaryTradeRecord', t, trades) : journalTradeLine(t, trades));

  const parts = [
    providers.text('citationRule'),
    providers.text('helpKnowledge', question),
    ROLE,
    providers.text('sharedRulesMemory'),
    providers.text('evidenceBundle', trades, {
      limit: deep ? null : SMART_TRADE_INDEX_CAP, compact: !deep, images: Boolean(withImages),
    }),
    coachJournalBreakdowns(trades),
    providers.text('backtestStrategy'),
  ];
  if (weekKeys.length === 1) parts.push(singleWeekContext(context, weekKeys[0]));
  if (weekKeys.length > 1) parts.push(weeksComparisonContext(context, weekKeys));
  if (compareMonths) parts.push(monthsComparisonContext(context, months));
  if (!deep && !periodInView) {
    const recent = trades.slice(-COACH_RECENT_FULL_TRADES);
    const older = smartRelevantTrades(question, { trades, tradingRules: journal.tradingRules }).filter((t) => !recent.includes(t));
    parts.push(`TEN MOST RECENT TRADES — FULL PRIMARY JOURNAL FIELDS:\n${recent.length ? recent.map(record).join('\n\n') : 'None.'}`);
    if (older.length) parts.push(`OLDER QUESTION-MATCHED TRADES — FULL PRIMARY JOURNAL FIELDS:\n${older.map(record).join('\n\n')}`);
  }
  parts.push(scopeSentence(deep, periodInView), CLOSING);
  return parts.map((p) => p.trim()).filter(Boolean).join('\n\n');
}
