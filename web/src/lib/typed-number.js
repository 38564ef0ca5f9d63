// The first number of a text typed by hand (an R or percent result), read as the trader meant it. Charting
// sites and spreadsheets print a loss with the typographic minus or a dash, and a European statement writes
// the decimals after a comma; both are read so. A comma that could as well group thousands ("1,500") is
// not guessed at: the reader says what it could not read, and a caller that saves asks for a clearer text.

// Hyphen-minus, hyphen, non-breaking hyphen, figure dash, en dash, em dash, horizontal bar, minus sign,
// small and full-width hyphen-minus.
const MINUS = '-\u2010\u2011\u2012\u2013\u2014\u2015\u2212\uFE63\uFF0D';
const PLUS = '+\uFF0B';
// A sign only when it touches the digits; digit groups joined by single points or commas.
const FIRST_NUMBER = new RegExp(`([${MINUS}${PLUS}]?)(\\d+(?:[.,]\\d+)*|[.,]\\d+(?:[.,]\\d+)*)`, 'u');
const THOUSANDS_GROUP = /^\d{3}$/;
const LEADING_GROUP = /^[1-9]\d{0,2}$/;

const unreadable = (written, problem) => ({ value: null, written, problem });

// The digits and separators of one number as plain decimal text, or a problem: the last separator is the
// decimal mark unless every separator is of one kind and groups thousands.
function plainDigits(digits) {
  const seps = digits.match(/[.,]/g) ?? [];
  if (!seps.length) return { plain: digits };
  const groups = digits.split(/[.,]/);
  const last = seps.at(-1);
  const kinds = new Set(seps);
  const groupsThousands = (from, to) => LEADING_GROUP.test(groups[0]) && groups.slice(from, to).every((g) => THOUSANDS_GROUP.test(g));
  if (kinds.size === 1 && seps.length > 1) {
    return groupsThousands(1, groups.length) ? { plain: groups.join('') } : { problem: 'several' };
  }
  if (kinds.size === 1) {
    // One point is the decimal point the journal writes itself; one comma is a decimal comma unless it
    // could group thousands: one to three leading digits, not a lone zero, and exactly three after it.
    if (last === ',' && groupsThousands(1, 2)) return { problem: 'comma' };
    return { plain: `${groups[0] || '0'}.${groups[1]}` };
  }
  // Both kinds: the other kind groups thousands before the one decimal mark ("1,234.5", "1.234,5").
  const first = seps.indexOf(last);
  if (first !== seps.length - 1 || !groupsThousands(1, groups.length - 1)) return { problem: 'several' };
  return { plain: `${groups.slice(0, -1).join('')}.${groups.at(-1)}` };
}

/**
 * The first number of `text`: `{ value, written, problem }`. `value` is the number or null; `written` the
 * number as it stands in the text ('' when there is none); `problem` is '' when the text holds no number
 * or one read without doubt, else the sentence saying what could not be read (the value is then null).
 */
export function readTypedNumber(text) {
  if (typeof text === 'number') return Number.isFinite(text) ? { value: text, written: String(text), problem: '' } : unreadable('', '');
  const match = FIRST_NUMBER.exec(String(text ?? ''));
  if (!match) return { value: null, written: '', problem: '' };
  const [written, sign, digits] = match;
  const { plain, problem } = plainDigits(digits);
  if (problem === 'comma') {
    const grouped = digits.replace(',', '');
    const decimal = digits.replace(',', '.');
    return unreadable(written, `Could not read "${written}": write ${sign}${grouped} or ${sign}${decimal}, with a point before the decimals.`);
  }
  if (problem) return unreadable(written, `Could not read "${written}" as one number: write it with a point before the decimals, like +1.5.`);
  const value = Number(plain) * (sign && MINUS.includes(sign) ? -1 : 1);
  return Number.isFinite(value) ? { value: value === 0 ? 0 : value, written, problem: '' } : unreadable(written, `Could not read "${written}" as a number.`);
}
