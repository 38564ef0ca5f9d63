// The journal's trade calendar and date-range picker: which month shows, the Sunday-first grid with each day's
// trades, win rate and colour, day and range selection, the active date badge, and the calendar state kept per
// profile. "Today" is always the local date a new trade gets.
import { analyticsMoney, analyticsMoneyShort } from '../analytics/index.js';
import { analyticsRecord } from '../analytics/index.js';
import { INVALID_RANGE_MESSAGE, MONTH_NAMES, dateRangeProblem, formatTradeDateForAI, isDayText } from '../lib/index.js';

const MONTH_KEY = /^(\d{4})-(\d{2})$/;
const DATE_KEY = /^\d{4}-\d{2}-\d{2}$/;
const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

/** Whether a text is a "YYYY-MM" month with a real month. */
export const isMonthKey = (text) => {
  const m = MONTH_KEY.exec(typeof text === 'string' ? text : '');
  return Boolean(m) && Number(m[2]) >= 1 && Number(m[2]) <= 12;
};

/** The month of the latest dated trade (dates compared as text), or ''. */
export function latestTradeMonth(trades) {
  let latest = '';
  for (const t of trades || []) {
    const date = t?.date;
    if (typeof date === 'string' && DATE_KEY.test(date) && date > latest) latest = date;
  }
  return latest.slice(0, 7);
}

/** The month shown: the cursor when valid, else the latest trade's month, else today's month. */
export const calendarMonthShown = (cursor, trades, today) =>
  isMonthKey(cursor) ? cursor : latestTradeMonth(trades) || today.slice(0, 7);

/** A month key moved by `delta` months. */
export function shiftMonth(monthKey, delta) {
  const [y, m] = monthKey.split('-').map(Number);
  const d = new Date(Date.UTC(y, m - 1 + delta, 1));
  return `${d.getUTCFullYear()}-${String(d.getUTCMonth() + 1).padStart(2, '0')}`;
}

/** "October 2026". */
export const monthTitle = (monthKey) => `${MONTH_NAMES[Number(monthKey.slice(5, 7)) - 1]} ${monthKey.slice(0, 4)}`;

/** The day colour and, in a backtest profile, the day's net P&L (null when not every executed trade has one). */
export function tradeCalendarDayPerformance(dayTrades, { isBacktest }) {
  let sum = 0;
  let known = false;
  if (isBacktest) {
    known = true;
    for (const t of dayTrades) {
      if (!['Win', 'Loss', 'Break even'].includes(t?.result)) continue;
      const pnl = t.simulation?.netPnl;
      if (typeof pnl !== 'number' || !Number.isFinite(pnl)) {
        known = false;
        break;
      }
      sum += pnl;
    }
  } else {
    for (const t of dayTrades) {
      const r = analyticsRecord(t)?.r;
      if (r === null || r === undefined) continue;
      sum += r;
      known = true;
    }
  }
  const tone = !known || Math.abs(sum) < 1e-9 ? 'flat' : sum > 0 ? 'profit' : 'loss';
  return { tone, pnl: isBacktest && known ? sum : null };
}

/** A day's net P&L, signed, as money; "P&L unavailable" when unknown. */
export function calendarPnlLabel(pnl, currency = 'USD', locale = undefined) {
  if (pnl === null) return 'P&L unavailable';
  return analyticsMoney(pnl, currency, locale, { signed: true });
}

/** The day's P&L in the short form a narrow day shows when the whole label does not fit ("JPY -3.21M"; 2 `digits`: "JPY -3.2M"). */
export function calendarPnlShortLabel(pnl, currency = 'USD', locale = undefined, digits = 3) {
  if (pnl === null) return 'P&L unavailable';
  return analyticsMoneyShort(pnl, currency, locale, { signed: true, digits });
}

function dayFacts(date, dayTrades, options) {
  const wins = dayTrades.filter((t) => t.result === 'Win').length;
  const executed = dayTrades.filter((t) => ['Win', 'Loss', 'Break even'].includes(t.result)).length;
  const n = dayTrades.length;
  const winRate = executed ? Math.round((wins / executed) * 100) : null;
  const { tone, pnl } = n ? tradeCalendarDayPerformance(dayTrades, options) : { tone: 'flat', pnl: null };
  const showsPnl = options.isBacktest && options.showPnl && n;
  return {
    count: n,
    countLabel: n ? plural(n, 'trade') : '',
    winRate,
    winRateLabel: !n ? '' : winRate === null ? 'No W/L result' : `Win rate: ${winRate}%`,
    tooltip: !n
      ? `${date} — no trades`
      : `${date} — ${plural(n, 'trade')}${winRate === null ? '' : `, Win rate ${winRate}%`}`,
    tone,
    pnlLabel: showsPnl ? calendarPnlLabel(pnl, options.currency, options.locale) : '',
    pnlShortLabel: showsPnl ? calendarPnlShortLabel(pnl, options.currency, options.locale) : '',
    pnlShorterLabel: showsPnl ? calendarPnlShortLabel(pnl, options.currency, options.locale, 2) : '',
  };
}

/**
 * The calendar of one month: title and weeks of seven cells, Sunday first, null for days outside the month.
 * Options: `today` (local YYYY-MM-DD), the date filter `dateFrom` / `dateTo`, `isBacktest`, `showPnl`, `currency`.
 */
export function tradeCalendarData(trades, monthKey, options = {}) {
  const { today = '', dateFrom = '', dateTo = '' } = options;
  const byDate = new Map();
  for (const t of trades || []) {
    const date = t?.date;
    if (typeof date !== 'string' || !date.startsWith(monthKey) || date.length !== 10) continue;
    const list = byDate.get(date);
    if (list) list.push(t);
    else byDate.set(date, [t]);
  }
  const [y, m] = monthKey.split('-').map(Number);
  const first = new Date(Date.UTC(y, m - 1, 1)).getUTCDay();
  const length = new Date(Date.UTC(y, m, 0)).getUTCDate();
  const cells = Array.from({ length: first }, () => null);
  for (let day = 1; day <= length; day += 1) {
    const date = `${monthKey}-${String(day).padStart(2, '0')}`;
    cells.push({
      date,
      day,
      today: date === today,
      selected: date === dateFrom || date === dateTo,
      inRange: Boolean(dateFrom && dateTo && date >= dateFrom && date <= dateTo),
      ...dayFacts(date, byDate.get(date) || [], options),
    });
  }
  while (cells.length % 7) cells.push(null);
  const weeks = [];
  for (let i = 0; i < cells.length; i += 7) weeks.push(cells.slice(i, i + 7));
  return { month: monthKey, title: monthTitle(monthKey), weeks };
}

/** A click on a calendar day: selects it, or clears it when it is the selected single day; it always ends a range. */
export function calendarDayClicked({ dateFrom = '', dateTo = '' }, date) {
  if (date === dateFrom && !dateTo) return { dateFrom: '', dateTo: '' };
  return { dateFrom: date, dateTo: '' };
}

export const PICKER_HINT = 'Click a start date, then an end date. Click the same day twice for one day.';

/** The range picker's hint after its first click, or the opening hint. */
export const pickerHint = (pendingStart) =>
  pendingStart ? `From ${longDate(pendingStart)}. Choose an end date, or click the same day again.` : PICKER_HINT;

/** The month the picker opens at: the date filter's, else the calendar cursor's, else the default month. */
export const pickerOpeningMonth = ({ dateFrom = '', cursor = null, defaultMonth }) =>
  (DATE_KEY.test(dateFrom) ? dateFrom.slice(0, 7) : isMonthKey(cursor) ? cursor : defaultMonth);

/**
 * A click in the range picker. The first click remembers the start; the second sets the filter to the earlier
 * date with the later one as end (no end for the same day) and moves the calendar to the start's month.
 */
export function pickerDateClicked(pendingStart, date) {
  if (!pendingStart) return { pendingStart: date, done: null };
  const [from, to] = pendingStart <= date ? [pendingStart, date] : [date, pendingStart];
  return { pendingStart: '', done: { dateFrom: from, dateTo: from === to ? '' : to, cursor: from.slice(0, 7) } };
}

/** The picker's "Today": today alone becomes the filter and the calendar moves to its month. */
export const pickerToday = (today) => ({ dateFrom: today, dateTo: '', cursor: today.slice(0, 7) });

/** A date in long English form ("October 1, 2026"), "Undated" for none. */
export const longDate = (date) => formatTradeDateForAI(date);

/** The active date badge: "Date: <long date>" or "Date: <start> – <end>"; '' without a date filter. */
export function journalDateBadge(dateFrom, dateTo) {
  if (!dateFrom) return '';
  return dateTo ? `Date: ${longDate(dateFrom)} – ${longDate(dateTo)}` : `Date: ${longDate(dateFrom)}`;
}

/** The dialog form of the date filter: {dateFrom, dateTo} or {error} for invalid or reversed dates. */
export function calendarFilterFromDialog({ mode, from, to }) {
  if (!isDayText(from)) return { error: INVALID_RANGE_MESSAGE };
  if (mode !== 'range') return { dateFrom: from, dateTo: '' };
  if (!isDayText(to) || dateRangeProblem(from, to)) return { error: INVALID_RANGE_MESSAGE };
  return { dateFrom: from, dateTo: to === from ? '' : to };
}

// ---- calendar state per profile (memory only) ----

export const calendarProfileKey = (profileId) => profileId || 'default';

/** A profile's remembered calendar state, or the defaults (no month, no date). */
export function calendarUiStateFor(byProfile, profileId) {
  const stored = byProfile?.[calendarProfileKey(profileId)];
  return {
    analytics: isPlainObject(stored) ? stored.analytics ?? null : null,
    journalMonth: isPlainObject(stored) ? stored.journalMonth ?? null : null,
    journalDate: isPlainObject(stored) ? stored.journalDate || '' : '',
    journalDateTo: isPlainObject(stored) ? stored.journalDateTo || '' : '',
  };
}

/** The per-profile map with the current calendar state stored for a profile. */
export const withCalendarUiState = (byProfile, profileId, current) => ({
  ...(byProfile || {}), [calendarProfileKey(profileId)]: { ...current },
});
