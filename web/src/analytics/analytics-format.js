// How the analytics page writes its figures: signed values, money in the backtest currency, durations.

const missing = (value) => value === null || value === undefined || !Number.isFinite(value);

/**
 * `value` with `digits` decimals, "+" before a gain (unless `plus` is false) and "-" before a loss; a value
 * written as zero has no sign ("0.0", never "-0.0" or "+0.0").
 */
export function signedFixed(value, digits, { plus = true } = {}) {
  const written = Math.abs(value).toFixed(digits);
  if (/^0(\.0*)?$/.test(written)) return written;
  return `${value < 0 ? '-' : plus ? '+' : ''}${written}`;
}

/** 'loss' for a value that stays below zero once written with `digits` decimals, else 'profit'. */
export const signedTone = (value, digits) => (signedFixed(value, digits).startsWith('-') ? 'loss' : 'profit');

/** "N/A" for a missing value; else two decimals and the suffix, positive values with "+" (not for hours). */
export function analyticsFmt(value, suffix = '') {
  if (missing(value)) return 'N/A';
  return `${signedFixed(value, 2, { plus: suffix !== 'h' })}${suffix}`;
}

// The amount after its currency; a profile without one (a journal profile, `currency` '') writes the plain amount.
const withCurrency = (currency, number) => (currency === '' ? number : `${currency || 'USD'} ${number}`);

/**
 * "N/A", or the currency, a blank and the value with exactly two decimals in the local number format,
 * the sign after the currency ("EUR -50.00"; with `signed`, a gain as "EUR +50.00"; with `currency` ''
 * the amount alone, "-50.00"). A value that rounds to zero is written as zero, never "-0.00". Every amount
 * of money on the page is written here, so a loss reads the same on every screen.
 */
export function analyticsMoney(value, currency = 'USD', locale = undefined, { signed = false } = {}) {
  if (missing(value)) return 'N/A';
  const shown = Math.round(value * 100) === 0 ? 0 : value;
  const number = shown.toLocaleString(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2, signDisplay: signed ? 'exceptZero' : 'auto' });
  return withCurrency(currency, number);
}

/**
 * The same amount in the short form a narrow calendar day shows when the whole figure does not fit:
 * the currency, a blank and at most `digits` significant digits with a magnitude letter ("JPY -3.21M",
 * "EUR +45.7K"; with 2 digits "JPY -3.2M"). The whole figure stays in the day's title.
 */
export function analyticsMoneyShort(value, currency = 'USD', locale = undefined, { signed = false, digits = 3 } = {}) {
  if (missing(value)) return 'N/A';
  const shown = Math.round(value * 100) === 0 ? 0 : value;
  const number = shown.toLocaleString(locale, { notation: 'compact', maximumSignificantDigits: digits, signDisplay: signed ? 'exceptZero' : 'auto' });
  return withCurrency(currency, number);
}

/** Seconds rounded to whole minutes as "<d>d <h>h <m>m", a zero day or hour part left out; "N/A" when unknown. */
export function analyticsDuration(seconds) {
  if (missing(seconds) || seconds < 0) return 'N/A';
  const minutes = Math.round(seconds / 60);
  const d = Math.floor(minutes / 1440);
  const h = Math.floor((minutes % 1440) / 60);
  const m = minutes % 60;
  return [d ? `${d}d` : '', h ? `${h}h` : '', `${m}m`].filter(Boolean).join(' ');
}

const shortDay = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', timeZone: 'UTC' });
const shortDayOf = (text) => {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text || '');
  return m ? shortDay.format(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]))) : '';
};

/** The date-range button's label: "Date range" without a range, else "Jul 1 – Jul 5" with "Start" / "Today" for a missing end. */
export function analyticsDateRangeLabel(from, to) {
  if (!from && !to) return 'Date range';
  return `${shortDayOf(from) || 'Start'} – ${shortDayOf(to) || 'Today'}`;
}
