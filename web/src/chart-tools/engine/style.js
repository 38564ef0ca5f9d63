// What a drawing's style may hold: the capabilities of each kind, validation of style changes
// (a change that is not allowed leaves the style as it was), the default style of a new drawing
// and the choices the settings window and the quick toolbar share.
import { isHexColour } from './colour.js';
import { ICON_GLYPHS } from './tool-groups.js';
import { factoryStyleFor, POSITION_DIRECTION, TEXT_KINDS } from './tools/index.js';

const isPosition = (kind) => POSITION_DIRECTION[kind] !== undefined;
const LINE_STYLES = new Set(['solid', 'dashed', 'dotted']);
const FREEHAND = new Set(['brush', 'highlighter']);
const RANGES = new Set(['price-range', 'date-range', 'date-and-price-range']);
const NO_STROKE = new Set(['font-icon', 'text', 'pin', 'signpost']);
const COLOURS = new Set([
  'color', 'borderColor', 'backgroundColor', 'textColor', 'stopColor', 'targetColor', 'plateColor', 'sectorColor1', 'sectorColor2',
  'sourceBackColor', 'targetBackColor', 'sourceStrokeColor', 'targetStrokeColor', 'fibMasterColor',
]);
const BOOLEANS = new Set([
  'fillBackground', 'extendLeft', 'extendRight', 'showLabels', 'showPrices', 'showCoeffs', 'showPriceLabels', 'compactStats', 'showStats', 'wordWrap',
  'fibReverse', 'fibOneColor',
]);
const ALIGNMENTS = { horzLabelsAlign: new Set(['left', 'center', 'right']), vertLabelsAlign: new Set(['top', 'middle', 'bottom']) };
const LEVEL_LISTS = new Set(['levels', 'vLevels', 'gannLevels', 'gannFans', 'gannArcs']);
const MAX_LEVELS = 32;
const MAX_STAT_CHOICES = 32;
const LEVEL_COLOUR = '#787b86';
const FONT_DEFAULT = 14;

const known = new Map();

/** What a kind's style offers, from its name and its default style. */
export function capabilities(kind) {
  if (!known.has(kind)) known.set(kind, Object.freeze(capabilitiesOf(kind)));
  return known.get(kind);
}

function capabilitiesOf(kind) {
  const style = factoryStyleFor(kind);
  const text = TEXT_KINDS.has(kind);
  const position = isPosition(kind);
  const glyph = kind === 'font-icon';
  return {
    text, position, glyph,
    fill: 'fillBackground' in style || kind === 'callout' || kind === 'comment',
    stroke: !position && !NO_STROKE.has(kind),
    lineStyle: !position && !text && !glyph && !FREEHAND.has(kind) && !RANGES.has(kind),
    fib: Array.isArray(style.levels),
    font: text || position || glyph || 'fontSize' in style,
  };
}

/** The thickness choices of a kind's `width`, shared by the settings window and the quick toolbar. */
export const THICKNESS_CHOICES = Object.freeze({
  highlighter: Object.freeze([4, 8, 12, 16, 20, 24, 32]),
  brush: Object.freeze([1, 2, 3, 4, 6, 8, 12, 20, 32]),
  other: Object.freeze([1, 2, 3, 4]),
});
export const thicknessChoices = (kind) => THICKNESS_CHOICES[kind] ?? THICKNESS_CHOICES.other;

/**
 * The one transparency member that goes with colour member `member` of a kind (its fill's
 * `transparency` for `backgroundColor`, `stopTransparency` for `stopColor`, `sector1Transparency`
 * for `sectorColor1`, …), or null when that colour has none. The settings window and the quick
 * toolbar both edit this member, so the two never compound. `style` is the kind's default style
 * (a tools variant's, whose members the kind's own may lack).
 */
export function transparencyMember(kind, member, style = factoryStyleFor(kind)) {
  let name = null;
  if (member === 'backgroundColor' || (member === 'color' && !('backgroundColor' in style))) name = 'transparency';
  else if (COLOURS.has(member) && /.Color\d?$/.test(member)) name = member.replace(/Color(\d?)$/, '$1Transparency');
  return name && name in style ? name : null;
}

/** The largest font size of a kind: an icon goes up to 128, any other text to 48. */
export const fontSizeMax = (kind) => (kind === 'font-icon' ? 128 : 48);

const clamp = (value, low, high, fallback) => (Number.isFinite(value) ? Math.min(high, Math.max(low, value)) : fallback);
const widthOf = (value, high = 4) => Math.round(clamp(value, 1, high, 1));
const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// One level of a level list, or null when its value is not a finite number.
function checkedLevel(level, ratio) {
  if (!isObject(level)) return null;
  const value = ratio ? Number.isFinite(level.x) && Number.isFinite(level.y) : Number.isFinite(level.coeff);
  if (!value) return null;
  const out = ratio ? { x: level.x, y: level.y } : { coeff: level.coeff };
  out.visible = level.visible !== false;
  out.color = isHexColour(level.color) ? level.color : LEVEL_COLOUR;
  out.width = widthOf(level.width);
  if (LINE_STYLES.has(level.style)) out.style = level.style;
  if (level.transparency !== undefined) out.transparency = clamp(level.transparency, 0, 100, 0);
  return out;
}

// A level list checked as a whole: any bad level keeps the list as it was.
function checkedLevels(levels, current) {
  if (!Array.isArray(levels) || levels.length > MAX_LEVELS) return current;
  const ratio = Array.isArray(current) && current.length > 0 && current[0].coeff === undefined;
  const out = [];
  for (const level of levels) {
    const checked = checkedLevel(level, ratio);
    if (!checked) return current;
    out.push(checked);
  }
  return out;
}

// Members of a nested line ({visible, color, width, style or lineStyle}) that pass their checks.
function patchLine(current, value, styleKey) {
  const next = { ...(isObject(current) ? current : {}) };
  if (!isObject(value)) return next;
  if (typeof value.visible === 'boolean') next.visible = value.visible;
  if (isHexColour(value.color)) next.color = value.color;
  if (value.width !== undefined) next.width = widthOf(value.width);
  if (LINE_STYLES.has(value[styleKey])) next[styleKey] = value[styleKey];
  return next;
}

// A position's statistic choices: {statistic key: shown}; anything else keeps the choices as they were.
function checkedStatChoices(value, current) {
  if (!isObject(value)) return current;
  const entries = Object.entries(value);
  if (entries.length > MAX_STAT_CHOICES || entries.some(([key, shown]) => !/^[A-Za-z]{1,40}$/.test(key) || typeof shown !== 'boolean')) return current;
  return Object.fromEntries(entries);
}

/** A copy of `style` with `member` set to `value` when the kind allows it, else an unchanged copy. */
export function stylePatch(kind, style, member, value) {
  const next = structuredClone(isObject(style) ? style : {});
  const can = capabilities(kind);
  if (member === 'width') {
    if (can.stroke || can.position) next.width = widthOf(value, FREEHAND.has(kind) ? 32 : 4);
  } else if (member === 'lineStyle') {
    if (can.lineStyle && LINE_STYLES.has(value)) next.lineStyle = value;
  } else if (COLOURS.has(member)) {
    if (!isHexColour(value)) return next;
    next[member] = value;
    if (member === 'textColor' && kind === 'text') next.color = value;
    if (member === 'color' && isObject(next.fibTrendLine)) next.fibTrendLine.color = value;
  } else if (member === 'transparency' || member.endsWith('Transparency')) {
    next[member] = clamp(value, 0, 100, 0);
  } else if (member === 'fontSize' || member === 'labelFontSize') {
    next[member] = Math.round(clamp(value, 8, fontSizeMax(kind), FONT_DEFAULT));
  } else if (BOOLEANS.has(member)) {
    if (typeof value === 'boolean') next[member] = value;
  } else if (member === 'leftEnd' || member === 'rightEnd') {
    if (value === 0 || value === 1) next[member] = value;
  } else if (ALIGNMENTS[member]) {
    if (ALIGNMENTS[member].has(value)) next[member] = value;
  } else if (member === 'rectMiddleLine') {
    next.rectMiddleLine = patchLine(next.rectMiddleLine, value, 'style');
  } else if (member === 'fibTrendLine') {
    next.fibTrendLine = patchLine(next.fibTrendLine, value, 'lineStyle');
  } else if (LEVEL_LISTS.has(member)) {
    next[member] = checkedLevels(value, next[member]);
  } else if (member === 'stopLevel' || member === 'profitLevel') {
    if (Number.isFinite(value) && value > 0) next[member] = value;
  } else if (member === 'text') {
    if (typeof value === 'string') next.text = value.slice(0, 10_000);
  } else if (member === 'wordWrapWidth') {
    if (Number.isFinite(value) && value > 0) next.wordWrapWidth = Math.round(value);
  } else if (member === 'positionStats') {
    if (can.position) next.positionStats = checkedStatChoices(value, next.positionStats);
  } else if (member === 'glyph') {
    if (kind === 'font-icon' && ICON_GLYPHS.includes(value)) next.glyph = value;
  }
  return next;
}

/** `style` laid over the kind's default, member by member through `stylePatch`; unknown members are dropped. */
export function normaliseStyle(kind, style, base = factoryStyleFor(kind)) {
  let next = base;
  if (!isObject(style)) return next;
  for (const [member, value] of Object.entries(style)) next = stylePatch(kind, next, member, value);
  return next;
}

// Every numeric `width` at any depth set to 1.
function thinned(value) {
  if (Array.isArray(value)) return value.map(thinned);
  if (!isObject(value)) return value;
  return Object.fromEntries(Object.entries(value).map(([key, member]) => [key, key === 'width' && typeof member === 'number' ? 1 : thinned(member)]));
}

/**
 * The style of a new drawing of `kind`: the engine's default with every width 1 (a highlighter
 * keeps its own) and fills at transparency 80, the kind's saved default laid over it; positions
 * always start with both zones at transparency 80.
 */
export function drawingDefaults(kind, saved) {
  let style = factoryStyleFor(kind);
  if (kind !== 'highlighter') style = thinned(style);
  if ('fillBackground' in style) {
    style.transparency = 80;
    if ('vertTransparency' in style) style.vertTransparency = 80;
  }
  style = normaliseStyle(kind, saved, style);
  if (isPosition(kind)) Object.assign(style, { targetTransparency: 80, stopTransparency: 80 });
  return style;
}
