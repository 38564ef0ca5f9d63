// The journal search: the first date written in the text (ISO, day-first numbers, or a month name), and the
// words that must all occur in a trade's pair, date, weekday, result, direction, session and star.

const MONTHS = ['january', 'february', 'march', 'april', 'may', 'june', 'july', 'august', 'september', 'october',
  'november', 'december'];
// Longest names first so "sept" wins over "sep" and "june" over "jun".
const MONTH_WORD = [...MONTHS, ...MONTHS.map((m) => m.slice(0, 3)), 'sept'].sort((a, b) => b.length - a.length).join('|');
const ORDINAL = '(?:st|nd|rd|th)?';

const monthNumber = (word) => {
  const w = word.toLowerCase();
  return MONTHS.findIndex((m) => m === w || m.slice(0, 3) === w || (w === 'sept' && m === 'september')) + 1;
};

// Tried in this order; the first form found anywhere in the text is the date.
const DATE_FORMS = [
  { pattern: /(?<!\d)(\d{4})-(\d{1,2})-(\d{1,2})(?!\d)/, parts: (m) => [m[1], m[2], m[3]] },
  { pattern: /(?<!\d)(\d{1,2})\/(\d{1,2})\/(\d{4}|\d{2})(?!\d)/, parts: (m) => [m[3], m[2], m[1]] },
  {
    pattern: new RegExp(`\\b(${MONTH_WORD})\\.?\\s+(\\d{1,2})${ORDINAL},?\\s+(\\d{4})(?!\\d)`, 'i'),
    parts: (m) => [m[3], monthNumber(m[1]), m[2]],
  },
  {
    pattern: new RegExp(`(?<!\\d)(\\d{1,2})${ORDINAL}\\s+(${MONTH_WORD})\\b\\.?,?\\s+(\\d{4})(?!\\d)`, 'i'),
    parts: (m) => [m[3], monthNumber(m[2]), m[1]],
  },
];

/**
 * "YYYY-MM-DD" for a real calendar date, else ''. A two-digit year is in this century; years outside 1000-9999,
 * months outside 1-12 and days outside 1-31 are refused, and the day must exist in its month (31 April does not).
 */
export function journalDateKey(year, month, day) {
  let y = Number(year);
  const m = Number(month);
  const d = Number(day);
  if (![y, m, d].every(Number.isInteger)) return '';
  if (String(year).length <= 2) y += 2000;
  if (y < 1000 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return '';
  const back = new Date(Date.UTC(y, m - 1, d));
  if (back.getUTCMonth() !== m - 1 || back.getUTCDate() !== d) return '';
  return `${y}-${String(m).padStart(2, '0')}-${String(d).padStart(2, '0')}`;
}

/**
 * The search text read once: {date, words, matchesNothing}. `date` is the first date found ('' for none); a
 * written date that does not exist makes the search match nothing.
 */
export function journalSearchParts(text) {
  let rest = String(text ?? '').trim();
  let date = '';
  let matchesNothing = false;
  for (const form of DATE_FORMS) {
    const m = form.pattern.exec(rest);
    if (!m) continue;
    date = journalDateKey(...form.parts(m));
    matchesNothing = !date;
    rest = rest.slice(0, m.index) + ' ' + rest.slice(m.index + m[0].length);
    break;
  }
  const words = rest.toLowerCase().split(/\s+/).filter(Boolean);
  return { date, words, matchesNothing };
}

const textOf = (value) => (typeof value === 'string' ? value : '');

function searchTextOf(trade) {
  const text = `${textOf(trade?.pair)} ${textOf(trade?.date)} ${textOf(trade?.day)} ${textOf(trade?.result)} ${textOf(trade?.direction)} ${textOf(trade?.session)}`;
  return (trade?.starred ? `${text} starred star` : text).toLowerCase();
}

// Each trade's text, kept while its object lives: an edit replaces the trade's object (the fields searched
// are never changed in place), so the text of an object never goes stale.
const searchTexts = new WeakMap();

/** The text a trade is searched in: pair, date, weekday, result, direction, session and "starred star", lower-cased. */
export function journalSearchText(trade) {
  if (!trade || typeof trade !== 'object') return searchTextOf(trade);
  let text = searchTexts.get(trade);
  if (text === undefined) {
    text = searchTextOf(trade);
    searchTexts.set(trade, text);
  }
  return text;
}

/** Whether the text of `trade` is kept already. */
export const hasJournalSearchText = (trade) => !trade || typeof trade !== 'object' || searchTexts.has(trade);

/** Whether a trade matches the search parts. */
export function journalTradeMatchesSearch(trade, parts) {
  if (parts.matchesNothing) return false;
  if (parts.date && trade?.date !== parts.date) return false;
  if (!parts.words.length) return true;
  const haystack = journalSearchText(trade);
  return parts.words.every((word) => haystack.includes(word));
}
