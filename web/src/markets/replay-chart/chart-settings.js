// The replay chart's settings: the defaults, the scope they are stored under in the shared UI
// settings, loading (stored values over the defaults), storing (a deep copy), the display zones
// offered, and the chart library options the settings stand for.
import { NEW_YORK_ZONE } from './jumps.js';
import { zoneLabel } from './time-labels.js';

export const defaultReplayChartSettings = Object.freeze({
  bodyUp: '#26a69a', borderUp: '#26a69a', wickUp: '#26a69a',
  bodyDown: '#ef5350', borderDown: '#ef5350', wickDown: '#ef5350',
  timezone: NEW_YORK_ZONE,
  background: '#ffffff',
  vertGridVisible: true, horzGridVisible: true,
  vertGridColor: '#eef0f3', horzGridColor: '#eef0f3',
  vertGridWidth: 1, horzGridWidth: 1,
  vertGridStyle: 'solid', horzGridStyle: 'solid',
  vertGridOpacity: 100, horzGridOpacity: 100,
  crosshairColor: '#758696', crosshairWidth: 1, crosshairStyle: 'dashed', crosshairOpacity: 100,
  asianJump: '20:00', londonJump: '02:00', newYorkJump: '08:30', nextDayJump: '19:00',
  jumpFavorites: Object.freeze(['asian', 'day']),
});

export const LINE_STYLES = ['solid', 'dashed', 'dotted'];
// The chart library's line style numbers.
const LINE_STYLE_CODES = { solid: 0, dotted: 1, dashed: 2 };

/** "New York (automatic DST)" first, then UTC-12 … UTC+14 as {value, label}. */
export const REPLAY_TIMEZONES = [NEW_YORK_ZONE, ...Array.from({ length: 27 }, (_, i) => `UTC:${i - 12}`)]
  .map((value) => ({ value, label: zoneLabel(value) }));

const ZONES = new Set(REPLAY_TIMEZONES.map((zone) => zone.value));

/** The scope of a chart's settings: "backtest_" + the profile id for a backtest chart of a profile, else "reference". */
export const replayChartSettingsScope = (backtest, profileId) => (backtest && profileId ? `backtest_${profileId}` : 'reference');

const deepCopy = (value) => JSON.parse(JSON.stringify(value));
const isPlainObject = (value) => Boolean(value) && typeof value === 'object' && !Array.isArray(value);

/** A scope's settings: what is stored for it over the defaults (a fresh copy every time). */
export function loadReplayChartSettings(sharedUiSettings, scope) {
  const stored = sharedUiSettings?.replayChartSettingsByScope?.[scope];
  return { ...deepCopy(defaultReplayChartSettings), ...(isPlainObject(stored) ? deepCopy(stored) : {}) };
}

/** New shared UI settings holding a deep copy of `settings` for the scope (the caller writes the document). */
export const storeReplayChartSettings = (sharedUiSettings, scope, settings) => ({
  ...sharedUiSettings,
  replayChartSettingsByScope: { ...(sharedUiSettings?.replayChartSettingsByScope ?? {}), [scope]: deepCopy(settings) },
});

/** The display zone of settings: a known zone, else New York. */
export const displayZoneOf = (settings) => (ZONES.has(settings?.timezone) ? settings.timezone : NEW_YORK_ZONE);

const clamp = (value, low, high, fallback) => {
  const n = Number(value);
  return Number.isFinite(n) ? Math.min(high, Math.max(low, Math.round(n))) : fallback;
};
const HEX = /^#([0-9a-f]{6})$/i;
const colourOf = (value, fallback) => (HEX.test(String(value ?? '')) ? String(value) : fallback);

/** A #rrggbb colour at an opacity in percent, as the chart takes it ("rgba(…)" below 100 %). */
export function colourWithOpacity(hex, opacity) {
  const percent = clamp(opacity, 0, 100, 100);
  if (percent === 100) return hex;
  const n = Number.parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${percent / 100})`;
}

const styleCode = (style, fallback) => LINE_STYLE_CODES[LINE_STYLES.includes(style) ? style : fallback];

function gridLine(settings, side) {
  const d = defaultReplayChartSettings;
  return {
    visible: settings[`${side}GridVisible`] !== false,
    color: colourWithOpacity(colourOf(settings[`${side}GridColor`], d[`${side}GridColor`]), settings[`${side}GridOpacity`]),
    style: styleCode(settings[`${side}GridStyle`], d[`${side}GridStyle`]),
  };
}

/** The chart's grid options of the settings (grid line widths are the library's own). */
export const replayGridOptions = (settings) => ({ grid: { vertLines: gridLine(settings, 'vert'), horzLines: gridLine(settings, 'horz') } });

/**
 * The chart options (background, grid, crosshair lines) and candle series options of the settings.
 * With `theme` ({background, text, grid, border}), colours the trader left at their defaults take
 * the theme's instead, so the chart sits in the page's colours.
 */
export function replayChartAppearance(settings, theme = null) {
  const d = defaultReplayChartSettings;
  const crosshair = {
    color: colourWithOpacity(colourOf(settings.crosshairColor, d.crosshairColor), settings.crosshairOpacity),
    width: clamp(settings.crosshairWidth, 1, 4, 1),
    style: styleCode(settings.crosshairStyle, d.crosshairStyle),
  };
  const colour = (key) => colourOf(settings[key], d[key]);
  const themed = (key, value) => (theme && colour(key).toLowerCase() === d[key] ? value : null);
  const grid = replayGridOptions(settings);
  for (const side of ['vert', 'horz']) grid.grid[`${side}Lines`].color = themed(`${side}GridColor`, theme?.grid) ?? grid.grid[`${side}Lines`].color;
  return {
    chart: {
      layout: { background: { color: themed('background', theme?.background) ?? colour('background') }, ...(theme ? { textColor: theme.text } : {}) },
      ...grid,
      ...(theme ? { rightPriceScale: { borderColor: theme.border }, timeScale: { borderColor: theme.border } } : {}),
      crosshair: { vertLine: { ...crosshair }, horzLine: { ...crosshair } },
    },
    series: {
      upColor: colour('bodyUp'), downColor: colour('bodyDown'),
      borderUpColor: colour('borderUp'), borderDownColor: colour('borderDown'),
      wickUpColor: colour('wickUp'), wickDownColor: colour('wickDown'),
    },
  };
}

const GRID_KEY = /^(vert|horz)Grid/;

/** Whether two settings differ only in grid keys (then only the grid is applied again). */
export function onlyGridChanged(before, after) {
  const keys = new Set([...Object.keys(before), ...Object.keys(after)]);
  let changed = false;
  for (const key of keys) {
    if (JSON.stringify(before[key]) === JSON.stringify(after[key])) continue;
    if (!GRID_KEY.test(key)) return false;
    changed = true;
  }
  return changed;
}
