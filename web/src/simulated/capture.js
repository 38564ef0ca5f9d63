// Pictures of a simulated execution: the backtest chart at the close with dashed entry and exit
// markers, and the evidence snapshot drawn from the first evidence timeframe's candles.
import { formatPrice } from '../markets/index.js';
import { backtestNyFacts } from './ny-facts.js';

const ENTRY_COLOUR = '#f59e0b';
const EXIT_COLOUR = '#2563eb';

function dashedMarker(ctx, x, top, bottom, colour, label, labelY) {
  ctx.save();
  ctx.strokeStyle = colour;
  ctx.fillStyle = colour;
  ctx.lineWidth = 2;
  ctx.setLineDash([6, 4]);
  ctx.beginPath();
  ctx.moveTo(x, top);
  ctx.lineTo(x, bottom);
  ctx.stroke();
  ctx.font = 'bold 13px Inter,Segoe UI,sans-serif';
  // The label stands right of the line, or left of it where it would leave the picture.
  const width = ctx.measureText(label).width;
  const left = x + 4 + width > ctx.canvas.width ? x - 4 - width : x + 4;
  ctx.fillText(label, left, Math.min(bottom - 4, Math.max(top + 14, labelY)));
  ctx.restore();
}

// The time of the last timeline bar starting at or before `time` (the chart knows bars by their start).
export function barTimeAtOrBefore(timeline, time) {
  // Bars are in time order: a binary search, reading times only (a timeline makes no bar for it).
  const timeAt = typeof timeline.time === 'function' ? (i) => timeline.time(i) : (i) => timeline[i].time;
  let low = 0;
  let high = timeline.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (timeAt(middle) > time) high = middle;
    else low = middle + 1;
  }
  return low === 0 ? null : timeAt(low - 1);
}

/**
 * The chart of `surface` ({chart}, a mounted lightweight chart) and `replay` ({timeline()}) as a JPEG data address
 * with the closed position's entry and exit marked, or null when anything fails. The size follows the device
 * pixel ratio (at most 2), at most 1600 × 900, at least 640 × 360.
 */
export function captureBacktestExecutedChart({ surface, replay }, closed, { devicePixelRatio = globalThis.devicePixelRatio || 1 } = {}) {
  try {
    const chart = surface?.chart;
    const shot = chart?.takeScreenshot?.();
    if (!shot?.width || !shot?.height) return null;
    const size = chart.options?.() ?? {};
    const cssWidth = Number(size.width) || shot.width / devicePixelRatio;
    const cssHeight = Number(size.height) || shot.height / devicePixelRatio;
    const scale = Math.max(0.5, Math.min(Math.min(devicePixelRatio, 2), 1600 / cssWidth, 900 / cssHeight));
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(640, Math.round(cssWidth * scale));
    canvas.height = Math.max(360, Math.round(cssHeight * scale));
    const ctx = canvas.getContext('2d');
    const background = getComputedStyle(surface.host ?? document.body).backgroundColor;
    ctx.fillStyle = !background || background === 'transparent' || background === 'rgba(0, 0, 0, 0)' ? '#ffffff' : background;
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.drawImage(shot, 0, 0, canvas.width, canvas.height);
    const k = canvas.width / cssWidth;
    const series = chart.panes?.()[0]?.getSeries?.()[0];
    const timeline = replay?.timeline?.() ?? [];
    const paneHeight = chart.panes?.()[0]?.getHeight?.() ?? cssHeight;
    for (const [time, price, colour, label] of [[closed.openedAt, closed.entry, ENTRY_COLOUR, 'Entry'], [closed.closedAt, closed.exit, EXIT_COLOUR, 'Exit']]) {
      const barTime = barTimeAtOrBefore(timeline, time);
      const x = barTime === null ? null : chart.timeScale().timeToCoordinate(barTime);
      if (x === null || x === undefined) continue;
      const y = series?.priceToCoordinate?.(price) ?? paneHeight / 2;
      dashedMarker(ctx, x * k, 0, paneHeight * k, colour, label, y * k);
    }
    return canvas.toDataURL('image/jpeg', 0.84);
  } catch {
    return null;
  }
}

const SNAPSHOT = { width: 1200, height: 650, left: 55, right: 85, top: 35, bottom: 45 };

/** A 1200 × 650 JPEG data address of the first evidence timeframe with entry, exit, stop and target, or null. */
export function renderBacktestEvidenceSnapshot(evidence) {
  try {
    const pkg = evidence?.timeframes?.[0];
    const candles = pkg?.candles ?? [];
    if (!candles.length) return null;
    const { width, height, left, right, top, bottom } = SNAPSHOT;
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, width, height);
    let low = Math.min(...candles.map((c) => c.l));
    let high = Math.max(...candles.map((c) => c.h));
    const pad = high > low ? (high - low) * 0.08 : 1;
    low -= pad;
    high += pad;
    const plotW = width - left - right;
    const plotH = height - top - bottom;
    const y = (p) => top + ((high - p) / (high - low)) * plotH;
    const slot = plotW / candles.length;
    const x = (i) => left + slot * (i + 0.5);
    ctx.font = '12px Inter,Segoe UI,sans-serif';
    for (let i = 0; i <= 5; i += 1) {
      const price = high - ((high - low) * i) / 5;
      ctx.strokeStyle = '#eef0f3';
      ctx.beginPath();
      ctx.moveTo(left, y(price));
      ctx.lineTo(width - right, y(price));
      ctx.stroke();
      ctx.fillStyle = '#374151';
      ctx.fillText(formatPrice(price, evidence.symbol), width - right + 6, y(price) + 4);
    }
    const body = Math.max(2, Math.min(8, slot * 0.65));
    candles.forEach((c, i) => {
      const colour = c.c >= c.o ? '#14b8a6' : '#ef4444';
      ctx.strokeStyle = colour;
      ctx.fillStyle = colour;
      ctx.beginPath();
      ctx.moveTo(x(i), y(c.h));
      ctx.lineTo(x(i), y(c.l));
      ctx.stroke();
      ctx.fillRect(x(i) - body / 2, Math.min(y(c.o), y(c.c)), body, Math.max(1, Math.abs(y(c.o) - y(c.c))));
    });
    const execution = evidence.execution ?? {};
    const indexAt = (time) => Math.max(0, candles.reduce((found, c, i) => (c.t <= time ? i : found), -1));
    for (const [time, price, colour, label] of [[evidence.entryTime, execution.entry, ENTRY_COLOUR, 'Entry'], [evidence.exitTime, execution.exit, EXIT_COLOUR, 'Exit']]) {
      const priceText = Number.isFinite(price) ? ` ${formatPrice(price, evidence.symbol)}` : '';
      dashedMarker(ctx, x(indexAt(time)), top, height - bottom, colour, `${label}${priceText}`, Number.isFinite(price) ? y(price) : top + 14);
    }
    for (const [price, colour] of [[execution.finalSl, '#ef4444'], [execution.tp, '#16a34a']]) {
      if (!Number.isFinite(price)) continue;
      ctx.save();
      ctx.strokeStyle = colour;
      ctx.setLineDash([6, 4]);
      ctx.beginPath();
      ctx.moveTo(left, y(price));
      ctx.lineTo(width - right, y(price));
      ctx.stroke();
      ctx.restore();
    }
    ctx.fillStyle = '#111827';
    ctx.font = 'bold 15px Inter,Segoe UI,sans-serif';
    ctx.fillText(`${evidence.symbol} · ${pkg.timeframe} · simulated execution`, left, 22);
    ctx.font = '12px Inter,Segoe UI,sans-serif';
    ctx.fillText(backtestNyFacts(candles[0].t)?.label ?? '', left, height - 16);
    const last = backtestNyFacts(candles[candles.length - 1].t)?.label ?? '';
    ctx.fillText(last, width - right - ctx.measureText(last).width, height - 16);
    return canvas.toDataURL('image/jpeg', 0.9);
  } catch {
    return null;
  }
}
