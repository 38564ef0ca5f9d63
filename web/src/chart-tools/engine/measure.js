// The measurement ruler's texts.

const PARTS = [[86_400, 'd'], [3_600, 'h'], [60, 'm'], [1, 's']];

/** A duration in seconds as "1d 1h 1m 1s", zero parts left out, "0m" for none. */
export function durationText(seconds) {
  let left = Math.max(0, Math.round(seconds));
  const parts = [];
  for (const [size, unit] of PARTS) {
    const count = Math.floor(left / size);
    left -= count * size;
    if (count) parts.push(`${count}${unit}`);
  }
  return parts.length ? parts.join(' ') : '0m';
}

export const TIME_UNAVAILABLE = 'Time unavailable outside loaded history';
const signed = (value, text) => (value > 0 ? `+${text}` : text);

/**
 * The two lines of a measurement from (fromPrice, fromLogical) to (toPrice, toLogical): the signed
 * change with its percentage, then the bar count and the duration between those bars' times
 * (`timeAt(index)` answers a bar's time or null outside the loaded bars).
 */
export function measureLines({ fromPrice, toPrice, fromLogical, toLogical, precision, timeAt }) {
  const change = toPrice - fromPrice;
  const percent = fromPrice === 0 ? '—' : signed(change, `${((change / fromPrice) * 100).toFixed(2)}%`);
  const a = Math.round(fromLogical);
  const b = Math.round(toLogical);
  const bars = (b - a).toLocaleString('en-US');
  const t1 = timeAt(a);
  const t2 = timeAt(b);
  const time = t1 === null || t2 === null ? TIME_UNAVAILABLE : durationText(Math.abs(t2 - t1));
  return [`${signed(change, change.toFixed(precision))} (${percent})`, `${bars} bars · ${time}`];
}
