// The appearance of a drawing style: the members a template carries and "Reset defaults" restores.
// Geometry, text and level values are never part of it.

const MEMBERS = [
  'color', 'borderColor', 'backgroundColor', 'textColor', 'plateColor', 'sectorColor1', 'sectorColor2', 'sourceBackColor',
  'targetBackColor', 'sourceStrokeColor', 'targetStrokeColor', 'width', 'lineStyle', 'transparency', 'vertTransparency',
  'fillBackground', 'fontSize', 'labelFontSize', 'stopColor', 'stopTransparency', 'targetColor', 'targetTransparency',
  'showPriceLabels', 'compactStats', 'showStats', 'positionStats', 'extendLeft', 'extendRight', 'rectMiddleLine', 'leftEnd',
  'rightEnd', 'horzLabelsAlign', 'vertLabelsAlign', 'showLabels', 'showPrices', 'showCoeffs', 'fibReverse', 'fibOneColor', 'fibMasterColor',
];
export const LEVEL_LISTS = ['levels', 'vLevels', 'gannLevels', 'gannFans', 'gannArcs'];
const LEVEL_MEMBERS = ['color', 'width', 'visible', 'style', 'transparency'];
const TREND_LINE_MEMBERS = ['color', 'width', 'visible', 'lineStyle'];

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const own = (object, key) => isObject(object) && Object.hasOwn(object, key);
const copy = (value) => (value === undefined ? undefined : structuredClone(value));
const transparencies = (style) => (isObject(style) ? Object.keys(style).filter((key) => key.endsWith('Transparency')) : []);

// The appearance members of a style, with every member ending in Transparency it holds.
const membersOf = (...styles) => [...new Set([...MEMBERS, ...styles.flatMap(transparencies)])];
const pick = (object, members) => Object.fromEntries(members.filter((m) => own(object, m)).map((m) => [m, copy(object[m])]));

/** The appearance of `style`: its appearance members, the level lists' looks and the Fibonacci trend line's. */
export function appearanceOf(style) {
  const s = isObject(style) ? style : {};
  const out = pick(s, membersOf(s));
  for (const list of LEVEL_LISTS) {
    if (Array.isArray(s[list])) out[list] = s[list].map((level) => pick(level, LEVEL_MEMBERS));
  }
  if (isObject(s.fibTrendLine)) out.fibTrendLine = pick(s.fibTrendLine, TREND_LINE_MEMBERS);
  return out;
}

// `members` of `target` taken from the first of `sources` that holds each; `drop` says which
// members found in none are removed (the others stay as they are).
function takeMembers(target, members, sources, drop) {
  const next = { ...target };
  for (const member of members) {
    const source = sources.find((s) => own(s, member));
    if (source) next[member] = copy(source[member]);
    else if (drop(member)) delete next[member];
  }
  return next;
}

/**
 * `current` with the appearance of `saved` laid over it: each appearance member from `saved`, else
 * from `defaults` (the kind's default style), else removed. Level lists keep their levels and
 * values and take each level's look from the saved level, else the default level, else keep it
 * (a transparency found in neither goes); the Fibonacci trend line likewise.
 */
export function applyAppearance(current, saved, defaults) {
  const s = isObject(saved) ? saved : {};
  const d = isObject(defaults) ? defaults : {};
  const next = takeMembers(copy(isObject(current) ? current : {}), membersOf(current, s, d), [s, d], () => true);
  for (const list of LEVEL_LISTS) {
    if (!Array.isArray(next[list])) continue;
    next[list] = next[list].map((level, i) => takeMembers(level, LEVEL_MEMBERS, [s[list]?.[i], d[list]?.[i]], (m) => m === 'transparency'));
  }
  if (isObject(next.fibTrendLine)) next.fibTrendLine = takeMembers(next.fibTrendLine, TREND_LINE_MEMBERS, [s.fibTrendLine, d.fibTrendLine], () => false);
  return next;
}
