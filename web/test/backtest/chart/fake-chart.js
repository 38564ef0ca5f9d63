// A series and viewport that keep what the replay chart handed them, and a manual clock.

import { packedBars } from '../fixtures.js';

/** A series holding its bars as the chart would: update replaces a bar of the same time or appends. */
export function fakeSeries() {
  const series = {
    bars: [], setDataCalls: 0, updateCalls: 0,
    setData(bars) {
      series.setDataCalls += 1;
      series.bars = bars.map((b) => ({ ...b }));
    },
    update(bar) {
      series.updateCalls += 1;
      const last = series.bars.at(-1);
      if (last && last.time === bar.time) series.bars[series.bars.length - 1] = { ...bar };
      else if (!last || bar.time > last.time) series.bars.push({ ...bar });
      else throw new Error(`update with an older time ${bar.time} < ${last.time}`);
    },
  };
  return series;
}

export function fakeViewport(range = { from: 0, to: 100 }) {
  const viewport = {
    current: range,
    range: () => viewport.current && { ...viewport.current },
    setRange(next) {
      viewport.current = { ...next };
    },
  };
  return viewport;
}

/** setTimer / clearTimer / now over a virtual time that `advance(ms)` moves. */
export function manualClock() {
  let time = 0;
  let seq = 0;
  const timers = new Map();
  const clock = {
    now: () => time,
    setTimer(fn, ms) {
      seq += 1;
      timers.set(seq, { at: time + ms, fn });
      return seq;
    },
    clearTimer(id) {
      timers.delete(id);
    },
    advance(ms) {
      const end = time + ms;
      for (;;) {
        let next = null;
        for (const [id, t] of timers) if (t.at <= end && (!next || t.at < next[1].at)) next = [id, t];
        if (!next) break;
        timers.delete(next[0]);
        time = next[1].at;
        next[1].fn();
      }
      time = end;
    },
  };
  return clock;
}

/** Minutes [timeMs, o, h, l, c] from `startMs`, every minute, a gentle walk. */
export function minuteRows(count, startMs) {
  const bars = [];
  let price = 100;
  for (let i = 0; i < count; i += 1) {
    const open = price;
    price += Math.sin(i / 7) * 0.1;
    bars.push([startMs + i * 60_000, open, Math.max(open, price) + 0.05, Math.min(open, price) - 0.05, price]);
  }
  return bars;
}

/** `minuteRows` as the replay's source bars (PackedBars). */
export const minuteBars = (count, startMs) => packedBars(minuteRows(count, startMs));
