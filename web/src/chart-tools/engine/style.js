// Validation of style changes, shared by the settings controls and by imported drawings: a change
// that is not allowed leaves the style as it was.
import { isHexColour } from './colour.js';
import { factoryStyleFor, TEXT_KINDS } from './tools/index.js';

const POSITIONS = new Set(['long-position', 'short-position']);
const LINE_STYLES = new Set(['solid', 'dashed', 'dotted']);
const BOOLEANS = new Set(['fillBackground', 'extendLeft', 'extendRight', 'showLabels', 'showPrices', 'showCoeffs', 'showPriceLabels', 'compactStats', 'showStats']);
const clamp = (value, low, high, fallback) => (Number.isFinite(value) ? Math.min(high, Math.max(low, value)) : fallback);

const hasStroke = (kind) => !POSITIONS.has(kind) && kind !== 'text';
const hasLineStyle = (kind) => !POSITIONS.has(kind) && !TEXT_KINDS.has(kind) && kind !== 'brush';

/** A copy of `style` with `member` set to `value` when the kind allows it, else an unchanged copy. */
export function stylePatch(kind, style, member, value) {
  const next = structuredClone(style ?? {});
  if (member === 'width') {
    if (!hasStroke(kind)) return next;
    next.width = Math.round(clamp(value, 1, kind === 'brush' ? 32 : 4, 1));
  } else if (member === 'lineStyle') {
    if (hasLineStyle(kind) && LINE_STYLES.has(value)) next.lineStyle = value;
  } else if (member.endsWith('Color')) {
    if (!isHexColour(value)) return next;
    next[member] = value;
    if (member === 'textColor' && TEXT_KINDS.has(kind) && kind === 'text') next.color = value;
  } else if (member === 'color') {
    if (!isHexColour(value)) return next;
    next.color = value;
    if (next.fibTrendLine) next.fibTrendLine.color = value;
  } else if (member === 'transparency' || member.endsWith('Transparency')) {
    next[member] = clamp(value, 0, 100, 0);
  } else if (member === 'fontSize' || member === 'labelFontSize') {
    next[member] = Math.round(clamp(value, 8, 48, 14));
  } else if (BOOLEANS.has(member)) {
    if (typeof value === 'boolean') next[member] = value;
  } else if (member === 'stopLevel' || member === 'profitLevel') {
    if (Number.isFinite(value) && value > 0) next[member] = value;
  } else if (member === 'text') {
    if (typeof value === 'string') next.text = value.slice(0, 10_000);
  } else if (member === 'levels') {
    if (Array.isArray(value)) next.levels = normaliseLevels(value, next.levels);
  }
  return next;
}

function normaliseLevels(levels, fallback) {
  const out = [];
  for (const level of levels.slice(0, 32)) {
    if (!level || !Number.isFinite(level.coeff)) return fallback;
    out.push({
      coeff: level.coeff,
      visible: level.visible !== false,
      color: isHexColour(level.color) ? level.color : '#787b86',
      width: Math.round(clamp(level.width, 1, 4, 1)),
    });
  }
  return out;
}

/** `style` laid over the kind's default, member by member through `stylePatch`; unknown members are dropped. */
export function normaliseStyle(kind, style) {
  let next = factoryStyleFor(kind);
  if (!style || typeof style !== 'object' || Array.isArray(style)) return next;
  for (const [member, value] of Object.entries(style)) next = stylePatch(kind, next, member, value);
  return next;
}
