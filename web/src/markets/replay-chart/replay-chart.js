// The backtest replay chart without its drawing surface: the source bars of one market, the
// timeframe views, the replay present and the window of bars handed to the chart's series.
// The series and the visible range come in as ports, so the same object drives the real chart
// and the tests and benchmarks.
import {
  aggregateReplayBarsToCursor, backtestWindowTarget, ChartTimeline, canBuildReplayTimeframe, ensureTimeframeView, nextReplaySourceCursor,
  planBacktestRender, planBacktestWindowShift, planTimeframeChangeView, replayAggregationSpec, replayInterval,
  replayPlaybackAdvance, revealedSourceRange, replaySourceCursorForTime,
} from '../replay/index.js';
import { lastIndexAtOrBefore, PackedBars } from '../bars.js';

export const REPLAY_FUTURE_SLOTS = 50;
const BARS_BEFORE_PRESENT = 180;
const NO_BARS = new ChartTimeline(new PackedBars());

/**
 * `bars`: the one-minute source bars (PackedBars). `series`: {setData(bars), update(bar)}; `viewport`: {range() → {from, to} | null (logical, relative
 * to the series), setRange({from, to})}. `onReveal({from, to, first})` hears the source bars a
 * forward move revealed (the engine processes them) and may answer {stopAt}, the bar the move stops on;
 * nothing is reported for moves back.
 */
export function createReplayChart({ symbol, bars, timeframe = '5m', series, viewport = { range: () => null, setRange() {} }, onReveal = () => {} }) {
  const views = new Map();
  const chart = {
    symbol, bars, views, timeframe: null, spec: null, view: null,
    sourceCursor: null, replayCursor: null, window: { start: 0, end: -1 },
  };
  let rendered = { first: null, last: null };

  const timeline = () => chart.view?.data ?? NO_BARS;
  const target = () => backtestWindowTarget(viewport.range());

  function setWindow(start, end) {
    const data = timeline();
    series.setData(data.slice(start, end + 1));
    chart.window = { start, end };
    chart.view.windowStart = start;
    chart.view.windowEnd = end;
    rendered = { first: data.time(start), last: data.time(end) };
  }

  /** Hands the timeline to the series: a new window, the last bar only, or appended bars. */
  function render({ force = false, requestedStart = null } = {}) {
    const data = timeline();
    const { start, end } = chart.window;
    const matchesAtEnds = end < start || (data.time(start) === rendered.first && data.time(end) === rendered.last);
    const size = target();
    const plan = planBacktestRender({
      length: data.length, current: chart.window, target: size, force, matchesAtEnds, requestedStart,
      viewStart: force ? null : chart.view?.windowStart ?? null,
    });
    if (plan.action === 'empty') {
      series.setData([]);
      chart.window = { start: 0, end: -1 };
    } else if (plan.action === 'window') {
      setWindow(plan.start, Math.min(data.length - 1, plan.start + size - 1));
    } else if (plan.action === 'update-last') {
      series.update(data.at(end));
    } else {
      series.update(data.at(end));
      for (let i = plan.from; i <= plan.to; i += 1) series.update(data.at(i));
      chart.window = { start, end: plan.to };
      chart.view.windowEnd = plan.to;
      rendered.last = data.time(plan.to);
    }
    return plan.action;
  }

  function revealTimeframe(cursor) {
    const revealed = aggregateReplayBarsToCursor(bars, chart.spec, cursor);
    chart.view = ensureTimeframeView(views, chart.timeframe, revealed);
    chart.replayCursor = chart.view.data.length - 1;
  }

  /**
   * Moves the replay present to source bar `index` (clamped); answers the bars revealed forward, or
   * null. The revealed bars are heard before they are drawn: when `onReveal` answers `{stopAt}`, the
   * index of one of them before the last (a position closed there), the present stops on that bar.
   */
  function applySourceCursor(index) {
    if (!bars.length) return null;
    const next = Math.max(0, Math.min(bars.length - 1, Math.floor(index)));
    const revealed = revealedSourceRange(chart.sourceCursor, next);
    chart.sourceCursor = next;
    const stop = revealed ? onReveal(revealed)?.stopAt : undefined;
    const stopped = Number.isInteger(stop) && stop >= revealed.from && stop < next;
    if (stopped) chart.sourceCursor = stop;
    revealTimeframe(chart.sourceCursor);
    render();
    return stopped ? { ...revealed, to: stop } : revealed;
  }

  const presentTime = () => (chart.sourceCursor === null ? null : Math.floor(bars.timeMs(chart.sourceCursor) / 1000));

  /** The view: 180 bars before the present to the future slots after it. */
  function showPresent() {
    if (chart.replayCursor === null) return;
    const at = chart.replayCursor - chart.window.start;
    viewport.setRange({ from: at - BARS_BEFORE_PRESENT, to: at + REPLAY_FUTURE_SLOTS });
  }

  /** The source cursor one step of `playbackTimeframe` lands on (0 before the replay starts). */
  function nextStepCursor(playbackTimeframe = '1m') {
    if (chart.sourceCursor === null) return 0;
    const advance = replayPlaybackAdvance(replayInterval(playbackTimeframe)?.minutes ?? 1, 1);
    return nextReplaySourceCursor(chart.sourceCursor, advance, bars.length);
  }

  /** The time (Unix seconds) of a source bar, or null. */
  const sourceTime = (index) => (index >= 0 && index < bars.length ? Math.floor(bars.timeMs(index) / 1000) : null);

  /** One step of `playbackTimeframe`; answers whether the present moved. */
  function step(playbackTimeframe = '1m') {
    if (chart.sourceCursor === null) {
      applySourceCursor(0);
      return true;
    }
    const before = chart.sourceCursor;
    const range = viewport.range();
    const presentBefore = chart.replayCursor - chart.window.start;
    const wasVisible = range && presentBefore >= range.from && presentBefore <= range.to;
    applySourceCursor(nextStepCursor(playbackTimeframe));
    if (chart.sourceCursor === before) return false;
    const present = chart.replayCursor - chart.window.start;
    if (wasVisible && present > range.to) {
      const shift = present - range.to + 1;
      viewport.setRange({ from: range.from + shift, to: range.to + shift });
    }
    return true;
  }

  const atEnd = () => chart.sourceCursor !== null && chart.sourceCursor >= bars.length - 1;

  /** Pages the window when the visible range nears its edges; the visible times stay where they were. */
  function shiftWindow(range = viewport.range()) {
    if (!range || chart.window.end < chart.window.start) return false;
    const plan = planBacktestWindowShift(range, chart.window, timeline().length, target());
    if (!plan) return false;
    const oldStart = chart.window.start;
    setWindow(plan.start, Math.min(timeline().length - 1, Math.max(plan.end, plan.start)));
    const moved = oldStart - chart.window.start;
    viewport.setRange({ from: range.from + moved, to: range.to + moved });
    return true;
  }

  /** Shows another timeframe, built from the source up to the present; the anchor keeps its place. */
  function setTimeframe(next) {
    const spec = replayAggregationSpec(next, symbol);
    if (!spec || !canBuildReplayTimeframe(spec.value, '1m')) return false;
    if (chart.spec && spec.value === chart.timeframe) return false;
    const range = chart.view ? viewport.range() : null;
    let anchorTime = null;
    let ratio = 0.5;
    let width = null;
    if (range) {
      width = Math.max(12, range.to - range.from);
      const present = chart.replayCursor - chart.window.start;
      const data = timeline();
      if (present >= range.from && present <= range.to) {
        anchorTime = data.time(chart.replayCursor);
        ratio = (present - range.from) / width;
      } else {
        anchorTime = data.time(chart.window.start + Math.round((range.from + range.to) / 2));
      }
    }
    chart.timeframe = spec.value;
    chart.spec = spec;
    if (chart.sourceCursor === null) return true;
    revealTimeframe(chart.sourceCursor);
    const data = timeline();
    const anchorIndex = anchorTime === null ? chart.replayCursor : Math.max(0, lastIndexAtOrBefore(data.length, (index) => data.time(index), anchorTime));
    const plan = planTimeframeChangeView({ length: data.length, anchorIndex, width, ratio, target: target() });
    render({ force: true, requestedStart: plan.requestedStart });
    if (plan.range) viewport.setRange({ from: plan.range.from - chart.window.start, to: plan.range.to - chart.window.start });
    else showPresent();
    return true;
  }

  /** The source cursor of a time (Unix seconds): the last bar at or before it. */
  const cursorForTime = (seconds) => replaySourceCursorForTime(bars, seconds);

  /** The one-minute candle at the present, as the engine reads it. */
  function currentCandle() {
    return chart.sourceCursor === null ? null : bars.candle(chart.sourceCursor);
  }

  /** Visible range in timeline positions (not series positions), for saving. */
  function visibleTimelineRange() {
    const range = viewport.range();
    return range ? { from: range.from + chart.window.start, to: range.to + chart.window.start } : null;
  }

  setTimeframe(timeframe);
  if (!chart.spec) setTimeframe('5m');
  return {
    chart, bars, applySourceCursor, step, nextStepCursor, sourceTime, render, shiftWindow, setTimeframe, showPresent, presentTime, atEnd,
    cursorForTime, currentCandle, visibleTimelineRange, timeline,
  };
}
