// The chart surface made while its candles are read. Making a chart (its canvases and their first
// paint) costs about as much as handing it a year of bars, and reading the bars leaves the page
// waiting on the host: done side by side, the chart is ready when the bars come. The surface stays
// hidden (over its host, so the host keeps its layout) until the bars are in.
import { mountChartSurface } from './chart-surface.js';

const HIDDEN = { visibility: 'hidden', position: 'absolute', inset: '0' };

function setStyle(element, style) {
  for (const [name, value] of Object.entries(style)) element.style[name] = value;
}

/**
 * Reads bars with `read()` (a promise) while a surface is mounted into `host` with `options` (as
 * mountChartSurface takes them). Answers {bars, surface}: `surface` shown, or null when the chart
 * library could not start (its error in `surfaceError`; the caller mounts or reports as before).
 * A failed read removes the surface and throws the read's error. The caller owns the surface from
 * here: it removes it when it does not use it.
 */
export async function readWithSurface(host, read, options) {
  const reading = read();
  let surface = null;
  let surfaceError = null;
  try {
    surface = mountChartSurface(host, options);
    setStyle(surface.chart.chartElement(), HIDDEN);
  } catch (error) {
    surfaceError = error;
  }
  let bars;
  try {
    bars = await reading;
  } catch (error) {
    surface?.remove();
    throw error;
  }
  if (surface) setStyle(surface.chart.chartElement(), Object.fromEntries(Object.keys(HIDDEN).map((name) => [name, ''])));
  return { bars, surface, surfaceError };
}
