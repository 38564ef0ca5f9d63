// The chart-wide appearance: its members and limits, defaults taken from the chart as first
// created, normalisation of a stored value (outside input) and the chart and series options it
// stands for. Colours are six-digit hex, each with a transparency of 0 to 100 beside it.
import { isHexColour, withTransparency } from '../engine/index.js';

const BOOLEANS = ['body', 'borders', 'wicks', 'verticalGrid', 'horizontalGrid', 'crosshair', 'scaleLines', 'lastPriceLine', 'lastPriceLabel'];
export const APPEARANCE_COLOURS = [
  'upColor', 'downColor', 'borderUpColor', 'borderDownColor', 'wickUpColor', 'wickDownColor', 'background', 'backgroundBottom',
  'verticalGridColor', 'horizontalGridColor', 'crosshairColor', 'textColor', 'scaleColor', 'seriesColor',
];
const NUMBERS = {
  verticalGridStyle: [0, 4], horizontalGridStyle: [0, 4], crosshairStyle: [0, 4], crosshairWidth: [1, 4], fontSize: [8, 32],
  topMargin: [0, 45], bottomMargin: [0, 45], rightOffset: [0, 100], seriesLineWidth: [1, 4], seriesLineStyle: [0, 4],
};
const BACKGROUND_TYPES = ['solid', 'gradient'];
export const SETTINGS_SAVE_FAILED = 'Could not save chart settings. Please retry.';

const RGBA = /^rgba?\(\s*(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)\s*(?:,\s*(\d*\.?\d+)\s*)?\)$/i;
const HEX8 = /^#([0-9a-f]{6})([0-9a-f]{2})$/i;
const HEX3 = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i;
const byte = (n) => Math.round(Math.max(0, Math.min(255, Number(n)))).toString(16).padStart(2, '0');

/** A library colour as {hex, transparency}: rgba alpha gives 100 − alpha·100, "transparent" 100, an 8-digit hex its last byte. */
export function splitColour(value, fallback = '#000000') {
  const text = typeof value === 'string' ? value.trim() : '';
  if (isHexColour(text)) return { hex: text.toLowerCase(), transparency: 0 };
  if (text.toLowerCase() === 'transparent') return { hex: fallback, transparency: 100 };
  const hex8 = HEX8.exec(text);
  if (hex8) return { hex: `#${hex8[1].toLowerCase()}`, transparency: Math.round(100 - (Number.parseInt(hex8[2], 16) / 255) * 100) };
  const hex3 = HEX3.exec(text);
  if (hex3) return { hex: `#${hex3.slice(1).map((c) => c + c).join('')}`.toLowerCase(), transparency: 0 };
  const rgba = RGBA.exec(text);
  if (rgba) {
    const alpha = rgba[4] === undefined ? 1 : Math.max(0, Math.min(1, Number(rgba[4])));
    return { hex: `#${byte(rgba[1])}${byte(rgba[2])}${byte(rgba[3])}`, transparency: Math.round(100 - alpha * 100) };
  }
  return { hex: fallback, transparency: 0 };
}

/** The defaults of the appearance from the chart's and the price series' options as first created. */
export function appearanceDefaults(chart, series, { timezone = null } = {}) {
  const out = {};
  const colour = (member, value, fallback) => {
    const { hex, transparency } = splitColour(value, fallback);
    out[member] = hex;
    out[`${member}Transparency`] = transparency;
  };
  const background = chart.layout?.background ?? {};
  colour('upColor', series.upColor, '#089981');
  colour('downColor', series.downColor, '#f23645');
  colour('borderUpColor', series.borderUpColor, out.upColor);
  colour('borderDownColor', series.borderDownColor, out.downColor);
  colour('wickUpColor', series.wickUpColor, out.upColor);
  colour('wickDownColor', series.wickDownColor, out.downColor);
  colour('background', background.color ?? background.topColor, '#ffffff');
  colour('backgroundBottom', '#f2f5fa');
  colour('verticalGridColor', chart.grid?.vertLines?.color, '#d6dcde');
  colour('horizontalGridColor', chart.grid?.horzLines?.color, '#d6dcde');
  colour('crosshairColor', chart.crosshair?.vertLine?.color, '#9598a1');
  colour('textColor', chart.layout?.textColor, '#191919');
  colour('scaleColor', chart.rightPriceScale?.borderColor, '#2b2b43');
  colour('seriesColor', '#2962ff');
  const margins = chart.rightPriceScale?.scaleMargins ?? {};
  Object.assign(out, {
    body: true,
    borders: series.borderVisible !== false,
    wicks: series.wickVisible !== false,
    backgroundType: 'solid',
    verticalGrid: chart.grid?.vertLines?.visible !== false,
    verticalGridStyle: chart.grid?.vertLines?.style ?? 0,
    horizontalGrid: chart.grid?.horzLines?.visible !== false,
    horizontalGridStyle: chart.grid?.horzLines?.style ?? 0,
    crosshair: chart.crosshair?.vertLine?.visible !== false,
    crosshairStyle: chart.crosshair?.vertLine?.style ?? 2,
    crosshairWidth: chart.crosshair?.vertLine?.width ?? 1,
    crosshairOpacity: 100,
    fontSize: chart.layout?.fontSize ?? 12,
    scaleLines: true,
    topMargin: Math.round((margins.top ?? 0.2) * 100),
    bottomMargin: Math.round((margins.bottom ?? 0.1) * 100),
    rightOffset: chart.timeScale?.rightOffset ?? 0,
    lastPriceLine: series.priceLineVisible !== false,
    lastPriceLabel: series.lastValueVisible !== false,
    seriesLineWidth: 2,
    seriesLineStyle: 0,
  });
  if (timezone) out.timezone = timezone;
  return out;
}

const clamp = (value, [low, high]) => Math.min(high, Math.max(low, value));

/**
 * A stored appearance (outside input) over `defaults`: booleans only as booleans, numbers only
 * finite and clamped, colours only six-digit hex, the background type one of its two values, the
 * zone one of `zones`; anything else takes the default. An older `crosshairOpacity` gives the
 * crosshair's transparency when none is stored.
 */
export function normaliseAppearance(stored, defaults, { zones = [] } = {}) {
  const s = stored && typeof stored === 'object' && !Array.isArray(stored) ? stored : {};
  const out = structuredClone(defaults);
  for (const member of BOOLEANS) if (typeof s[member] === 'boolean') out[member] = s[member];
  for (const [member, limits] of Object.entries(NUMBERS)) {
    if (Number.isFinite(s[member])) out[member] = clamp(s[member], limits);
  }
  for (const member of APPEARANCE_COLOURS) {
    if (isHexColour(s[member])) out[member] = s[member].toLowerCase();
    const t = `${member}Transparency`;
    if (Number.isFinite(s[t])) out[t] = clamp(s[t], [0, 100]);
  }
  if (Number.isFinite(s.crosshairOpacity)) {
    out.crosshairOpacity = clamp(s.crosshairOpacity, [0, 100]);
    if (!Number.isFinite(s.crosshairColorTransparency)) out.crosshairColorTransparency = 100 - out.crosshairOpacity;
  }
  if (BACKGROUND_TYPES.includes(s.backgroundType)) out.backgroundType = s.backgroundType;
  if (typeof s.timezone === 'string' && zones.includes(s.timezone)) out.timezone = s.timezone;
  return out;
}

/** A colour member of `a` with its transparency, as the chart takes it. */
export const paint = (a, member) => withTransparency(a[member], a[`${member}Transparency`]);
const TRANSPARENT = 'rgba(0,0,0,0)';

/** The chart options of an appearance (margins and right offset included; the caller sends them only when changed). */
export function chartOptionsOf(a) {
  const line = (visible, member, style, width) => ({ visible, color: paint(a, member), style, ...(width ? { width } : {}) });
  const crosshair = line(a.crosshair, 'crosshairColor', a.crosshairStyle, a.crosshairWidth);
  return {
    layout: {
      background: a.backgroundType === 'gradient'
        ? { type: 'gradient', topColor: paint(a, 'background'), bottomColor: paint(a, 'backgroundBottom') }
        : { type: 'solid', color: paint(a, 'background') },
      textColor: paint(a, 'textColor'),
      fontSize: a.fontSize,
    },
    grid: {
      vertLines: line(a.verticalGrid, 'verticalGridColor', a.verticalGridStyle),
      horzLines: line(a.horizontalGrid, 'horizontalGridColor', a.horizontalGridStyle),
    },
    crosshair: { vertLine: { ...crosshair, labelVisible: a.crosshair }, horzLine: { ...crosshair, labelVisible: a.crosshair } },
    rightPriceScale: { borderVisible: a.scaleLines, borderColor: paint(a, 'scaleColor'), scaleMargins: { top: a.topMargin / 100, bottom: a.bottomMargin / 100 } },
    timeScale: { borderVisible: a.scaleLines, borderColor: paint(a, 'scaleColor'), rightOffset: a.rightOffset },
  };
}

/** The candle series' options of an appearance. */
export function candleOptionsOf(a) {
  return {
    upColor: a.body ? paint(a, 'upColor') : TRANSPARENT,
    downColor: a.body ? paint(a, 'downColor') : TRANSPARENT,
    borderVisible: a.borders,
    borderUpColor: paint(a, 'borderUpColor'),
    borderDownColor: paint(a, 'borderDownColor'),
    wickVisible: a.wicks,
    wickUpColor: paint(a, 'wickUpColor'),
    wickDownColor: paint(a, 'wickDownColor'),
    priceLineVisible: a.lastPriceLine,
    lastValueVisible: a.lastPriceLabel,
  };
}
