// Variants of the tools: a chart may ask for a named variant of its tools (the replay chart asks for
// 'replay'), and a tool's own declaration may give, under `variants[name]`, its hit tolerances
// (`hit` {handle, stroke, inside}), its handles, the style a new drawing starts from, its
// creation gesture (`create`), its settings window (`settings` {title, fields, levelEdits}) and
// the style members its selection toolbar offers (`controls`). A tool without the variant keeps
// its plain declaration.
import { drawingDefaults, normaliseStyle } from './style.js';
import { factoryStyleFor, TOOLS } from './tools/index.js';

/**
 * The hit tolerances of a tool without its own, in CSS pixels: the radius of a handle; the reach
 * of a stroke beyond half its width (from its middle with `fromCentre`), and of a straight line
 * (`segment`, null: as any stroke); `inside` (null: only a filled area is hit inside; a number:
 * anywhere within the drawing's body grown by that margin).
 */
export const HIT_TOLERANCE = Object.freeze({ handle: 8, stroke: 6, segment: null, inside: null, fromCentre: false });

/** The declaration of `kind`'s variant `variant`, or null. */
export const variantOf = (kind, variant) => (variant ? TOOLS[kind]?.variants?.[variant] ?? null : null);

const tolerances = new Map();

/** The hit tolerances {handle, stroke, inside} of `kind` in variant `variant` (null: the plain tool). */
export function hitTolerance(kind, variant = null) {
  const key = `${variant ?? ''}|${kind}`;
  let found = tolerances.get(key);
  if (!found) {
    found = Object.freeze({ ...HIT_TOLERANCE, ...TOOLS[kind]?.hit, ...variantOf(kind, variant)?.hit });
    tolerances.set(key, found);
  }
  return found;
}

/**
 * The style a new drawing of `kind` starts from: in a variant that declares a style, the kind's
 * own default with the variant's style laid over it, then the saved default of the kind;
 * otherwise the plain `drawingDefaults`.
 */
export function creationStyle(kind, saved, variant = null) {
  if (!variantOf(kind, variant)?.style) return drawingDefaults(kind, saved);
  return normaliseStyle(kind, saved, variantFactoryStyle(kind, variant));
}

/** The factory style of `kind` in `variant`: the kind's own default with the variant's style laid over it. */
export function variantFactoryStyle(kind, variant = null) {
  const own = variantOf(kind, variant)?.style;
  return own ? normaliseStyle(kind, own, factoryStyleFor(kind)) : factoryStyleFor(kind);
}

/**
 * The settings window of `kind` in `variant`, or null for the plain one: {title?, fields? (the
 * setting keys it shows, in window order), levelEdits? (levels can be moved, removed and added)}.
 */
export const settingsOf = (kind, variant = null) => variantOf(kind, variant)?.settings ?? null;

/** The style members the selection toolbar offers for `kind` in `variant`, or null for all its style holds. */
export const toolbarControlsOf = (kind, variant = null) => variantOf(kind, variant)?.controls ?? null;

/**
 * The creation gesture of `kind` in `variant`, or null: `create(press, release, c)` turns a press
 * and a release ({x, y, t, p}: plot pixels, time and price) into {anchors: [{t, p}], style?};
 * `c` = {interval, price(y), after(t, bars)} (the time `bars` bars after `t`).
 */
export const creatorOf = (kind, variant) => variantOf(kind, variant)?.create ?? null;
