// The fields of a drawing's settings window, as plain descriptors from its kind and style. Each
// names the style member it edits in `key` ("levels:2:color", "rectMiddleLine:width" for nested
// members); the markup and the reader of changes share these keys.
import { capabilities, settingsOf, THICKNESS_CHOICES, thicknessChoices, transparencyMember, variantFactoryStyle } from '../engine/index.js';

export const SETTINGS_TEXTS = {
  levelColors: 'Fill colors follow the individual level colors.',
  resizeHint: 'Drag the circular resize handle on the selected object, or use this slider.',
  levelNote: 'Visibility · value · color · thickness',
  levelEditNote: 'Visibility · value · color · move up or down · remove',
};
export const LINE_STYLES = [['solid', 'Solid'], ['dashed', 'Dashed'], ['dotted', 'Dotted']];
const ENDS = [[0, 'None'], [1, 'Arrow']];
const HORIZONTAL = [['left', 'Left'], ['center', 'Center'], ['right', 'Right']];
const VERTICAL = [['top', 'Top'], ['middle', 'Middle'], ['bottom', 'Bottom']];
const LEVEL_LISTS = [['levels', 'Levels'], ['vLevels', 'Time levels'], ['gannLevels', 'Gann levels'], ['gannFans', 'Gann fans'], ['gannArcs', 'Gann arcs']];
const ARROW_KINDS = new Set(['trend-line', 'ray', 'extended-line', 'arrow']);
const FLAGS = [['showLabels', 'Show labels'], ['showPrices', 'Show prices'], ['showCoeffs', 'Show level values']];
const LEVEL_COLOUR = '#787b86';
const has = (style, member) => Object.hasOwn(style, member);

const colour = (key, label, value) => ({ type: 'color', key, label, value });
const select = (key, label, value, choices) => ({ type: 'select', key, label, value, choices });
const check = (key, label, value) => ({ type: 'check', key, label, value });
const widths = (choices) => choices.map((w) => [w, `${w} px`]);

function mainColourLabel(can) {
  if (can.text) return 'Text color';
  if (can.fib) return 'Trend line color';
  return can.fill ? 'Border color' : 'Line color';
}

function thicknessLabel(kind, can) {
  if (can.fib) return 'Default level thickness';
  if (can.fill) return 'Border / line thickness';
  return kind === 'brush' || kind === 'highlighter' ? 'Stroke size' : 'Line thickness';
}

function colourFields(kind, s, can) {
  const fields = [colour(can.text ? 'textColor' : 'color', mainColourLabel(can), can.text ? s.textColor ?? (kind === 'callout' ? '#ffffff' : s.color) : s.color)];
  if (can.text && can.stroke) fields.push(colour('color', 'Border / leader color', s.color));
  if (kind === 'comment' || kind === 'callout') fields.push(colour('borderColor', 'Border color', s.borderColor ?? s.color));
  if (kind === 'signpost') fields.push(colour('plateColor', 'Signpost color', s.plateColor ?? '#2962ff'));
  if (kind === 'sector') fields.push(colour('sectorColor1', 'Projection zone 1', s.sectorColor1), colour('sectorColor2', 'Projection zone 2', s.sectorColor2));
  if (kind === 'position-forecast') fields.push(colour('sourceBackColor', 'Start background', s.sourceBackColor), colour('targetBackColor', 'Target background', s.targetBackColor));
  return fields;
}

// The settings the palette edits beside a colour: its one transparency member (by the kind's
// default style `base`), and for the line colour of a kind with the plain thickness list and line
// styles, thickness and style as well.
function companionsOf(kind, key, can, base) {
  if (key === 'rectMiddleLine:color') return { width: 'rectMiddleLine:width', lineStyle: 'rectMiddleLine:style' };
  const transparency = transparencyMember(kind, key, base) ?? undefined;
  if (key === 'color' && can.stroke && can.lineStyle && thicknessChoices(kind) === THICKNESS_CHOICES.other) return { transparency, width: 'width', lineStyle: 'lineStyle' };
  return { transparency };
}

function fillFields(kind, s) {
  const on = kind === 'text' ? s.fillBackground === true : s.fillBackground !== false;
  return [
    check('fillBackground', 'Fill', on),
    has(s, 'backgroundColor') ? colour('backgroundColor', 'Fill color', s.backgroundColor) : { type: 'note', text: SETTINGS_TEXTS.levelColors },
    { type: 'number', key: 'transparency', label: 'Fill transparency', value: s.transparency ?? 85, min: 0, max: 100, step: 1 },
  ];
}

function fontFields(kind, s, can) {
  const icon = kind === 'font-icon';
  const fields = [{ type: 'range', key: 'fontSize', label: icon ? 'Icon size' : 'Font size', value: s.fontSize ?? 14, min: 8, max: icon ? 128 : 48, hint: can.text || icon ? SETTINGS_TEXTS.resizeHint : '' }];
  if (!can.text && !can.position && !can.glyph) fields.push(colour('textColor', 'Label color', s.textColor ?? s.color));
  return fields;
}

function levelFields(s, edits) {
  return LEVEL_LISTS.filter(([list]) => Array.isArray(s[list])).map(([list, label]) => ({
    type: 'levels', key: list, label, open: list === 'levels', note: edits ? SETTINGS_TEXTS.levelEditNote : SETTINGS_TEXTS.levelNote, edits,
    levels: s[list].map((level) => ({
      visible: level.visible !== false,
      value: Number.isFinite(level.coeff) ? level.coeff : null,
      ratio: Number.isFinite(level.coeff) ? null : `${level.x}:${level.y}`,
      color: level.color ?? LEVEL_COLOUR, transparency: level.transparency ?? 0, style: level.style ?? 'solid', width: level.width ?? 1,
    })),
  }));
}

// One colour for every level, and the levels turned round.
function levelColourFields(s) {
  const fields = [];
  if (has(s, 'fibOneColor')) fields.push(check('fibOneColor', 'One color for all levels', !!s.fibOneColor), colour('fibMasterColor', 'Levels color', s.fibMasterColor ?? LEVEL_COLOUR));
  if (has(s, 'fibReverse')) fields.push(check('fibReverse', 'Reverse', !!s.fibReverse));
  return fields;
}

/**
 * The fields of the settings window of a drawing of `kind` with style `style`, in window order;
 * in a tools variant that names its window's settings, those in the variant's order.
 */
export function drawingFields(kind, style, variant = null) {
  const base = variantFactoryStyle(kind, variant);
  const own = settingsOf(kind, variant);
  const s = { ...base, ...style };
  const can = capabilities(kind);
  const fields = colourFields(kind, s, can);
  if (can.stroke) fields.push(select('width', thicknessLabel(kind, can), s.width ?? 1, widths(thicknessChoices(kind))));
  if (can.lineStyle) fields.push(select('lineStyle', 'Line style', s.lineStyle ?? 'solid', LINE_STYLES));
  if (can.fill || has(base, 'fillBackground')) fields.push(...fillFields(kind, s));
  if (can.font) fields.push(...fontFields(kind, s, can));
  if (can.text) fields.push({ type: 'textarea', key: 'text', label: 'Text', value: s.text ?? '' });
  fields.push(...levelFields(s, own?.levelEdits === true), ...levelColourFields(s));
  if (kind === 'rectangle' || has(s, 'extendLeft')) fields.push(check('extendLeft', 'Extend left', !!s.extendLeft));
  if (kind === 'rectangle' || has(s, 'extendRight')) fields.push(check('extendRight', 'Extend right', !!s.extendRight));
  if (kind === 'rectangle') {
    const m = s.rectMiddleLine ?? {};
    fields.push(
      check('rectMiddleLine:visible', 'Middle line', !!m.visible),
      colour('rectMiddleLine:color', 'Middle line color', m.color ?? s.color),
      select('rectMiddleLine:width', 'Middle line thickness', m.width ?? 1, widths(thicknessChoices('rectangle'))),
      select('rectMiddleLine:style', 'Middle line style', m.style ?? 'dashed', LINE_STYLES),
    );
  }
  if (has(s, 'leftEnd') || has(s, 'rightEnd') || ARROW_KINDS.has(kind)) {
    fields.push(select('leftEnd', 'Start end', s.leftEnd ?? 0, ENDS), select('rightEnd', 'End', s.rightEnd ?? 0, ENDS));
  }
  if (has(s, 'horzLabelsAlign')) fields.push(select('horzLabelsAlign', 'Horizontal label position', s.horzLabelsAlign, HORIZONTAL));
  if (has(s, 'vertLabelsAlign')) fields.push(select('vertLabelsAlign', 'Vertical label position', s.vertLabelsAlign, VERTICAL));
  for (const [member, label] of FLAGS) if (has(s, member)) fields.push(check(member, label, !!s[member]));
  const all = fields.map((field) => (field.type === 'color' ? { ...field, with: companionsOf(kind, field.key, can, base) } : field));
  return own?.fields ? own.fields.flatMap((key) => all.filter((field) => field.key === key)) : all;
}
