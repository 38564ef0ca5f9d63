// The one-minute candles up to the replay present as chart candles ({time in seconds, open, high,
// low, close}) for the range studies: one array that grows while the present moves on, so a step
// converts only the newly revealed minutes.

/** Answers `minutes(bars, cursor)`: the source bars (PackedBars) through index `cursor`. */
export function createMinuteFeed() {
  let source = null;
  let out = [];
  return (bars, cursor) => {
    const count = cursor === null || cursor === undefined ? 0 : Math.min(bars.length, cursor + 1);
    if (bars !== source || out.length > count) {
      source = bars;
      out = [];
    }
    for (let i = out.length; i < count; i += 1) out.push(bars.candle(i));
    return out;
  };
}
