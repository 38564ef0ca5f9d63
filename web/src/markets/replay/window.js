// The rendered window of a backtest chart: how many bars the series holds around what is visible,
// when growth is appended and when the window is moved, and the pages loaded at the edges.

export const BACKTEST_RENDER_WINDOW_MIN = 380;
export const BACKTEST_RENDER_PAGE_MIN = 240;
export const BACKTEST_RENDER_LEFT_PAGE = 50;
export const BACKTEST_RENDER_EDGE_MIN = 80;
export const BACKTEST_ACTIVE_SERIES_CAP = 440;
const DEFAULT_VISIBLE = 190;
const MIN_VISIBLE = 12;

const visibleWidth = (range) =>
  range && Number.isFinite(range.from) && Number.isFinite(range.to) ? Math.max(MIN_VISIBLE, Math.ceil(range.to - range.from)) : null;

/** Bars the series should hold for a visible logical range {from, to} (or none). */
export function backtestWindowTarget(range) {
  const visible = visibleWidth(range) ?? DEFAULT_VISIBLE;
  const target = Math.max(BACKTEST_RENDER_WINDOW_MIN, visible + 2 * Math.max(BACKTEST_RENDER_EDGE_MIN, Math.ceil(visible * 0.35)));
  return Math.min(BACKTEST_ACTIVE_SERIES_CAP, target);
}

/** Bars a window of `target` may grow to by appends before it is moved. */
export const backtestAppendCapacity = (target) => target + Math.max(BACKTEST_RENDER_PAGE_MIN, Math.ceil(target * 0.35));

/** A window start kept inside the timeline. */
export const clampWindowStart = (start, length, target) => Math.max(0, Math.min(Math.floor(start), length - target));

/**
 * What rendering a timeline of `length` bars does with the current window `current` {start, end}
 * (end −1 when nothing is rendered): {action: "empty" | "window" | "update-last" | "append", start, from, to}.
 * `matchesAtEnds` says whether the rendered bars still equal the timeline's at both ends.
 */
export function planBacktestRender({ length, current, target, force = false, matchesAtEnds = true, requestedStart = null, viewStart = null }) {
  if (length === 0) return { action: 'empty' };
  const rendered = current.end - current.start + 1;
  if (force || !matchesAtEnds || current.end > length - 1 || (rendered <= 1 && length > rendered)) {
    const start = requestedStart ?? viewStart ?? length - target;
    return { action: 'window', start: clampWindowStart(start, length, target) };
  }
  if (current.end === length - 1) return { action: 'update-last' };
  if (rendered + (length - 1 - current.end) <= backtestAppendCapacity(target)) {
    return { action: 'append', from: current.end + 1, to: length - 1 };
  }
  return { action: 'window', start: clampWindowStart(length - target, length, target) };
}

/** The edge, in bars, at which the window is paged. */
export const backtestShiftEdge = (range) => Math.max(BACKTEST_RENDER_EDGE_MIN, Math.ceil((visibleWidth(range) ?? DEFAULT_VISIBLE) * 0.35));

/**
 * The page a visible range (logical, relative to the rendered series) asks for, or null:
 * {direction: "left", start} prepends older bars and keeps the right end (the present stays);
 * {direction: "right", start} moves a window of `target` bars to the right.
 */
export function planBacktestWindowShift(range, current, length, target) {
  const edge = backtestShiftEdge(range);
  const rendered = current.end - current.start + 1;
  if (range.from < edge && current.start > 0) {
    const page = Math.max(BACKTEST_RENDER_LEFT_PAGE, Math.ceil(edge - range.from));
    return { direction: 'left', start: Math.max(0, Math.min(current.start, current.start - page)), end: current.end };
  }
  if (range.to > rendered - 1 - edge && current.end < length - 1) {
    const page = Math.max(BACKTEST_RENDER_PAGE_MIN, Math.ceil(visibleWidth(range)));
    const start = clampWindowStart(current.start + page, length, target);
    return { direction: 'right', start, end: start + target - 1 };
  }
  return null;
}

/**
 * Where a timeframe change puts the window and view: the anchor bar keeps its relative position
 * `ratio` in a view of the same width. Without a snapshot the window starts 70% of a target back.
 */
export function planTimeframeChangeView({ length, anchorIndex, width = null, ratio = 0.5, target }) {
  if (width === null) {
    return { requestedStart: clampWindowStart(anchorIndex - target * 0.7, length, target), range: null };
  }
  const span = Math.max(MIN_VISIBLE, width);
  const from = anchorIndex - span * ratio;
  return { requestedStart: clampWindowStart(from, length, target), range: { from, to: from + span } };
}
