// A new drawing's default colours on the chart's background: a line or text colour that would
// not stand out from it (a dark ink on a dark theme) takes the chart's own ink, the colour of
// its scale texts. Colours a trader picks on a drawing are left as they are.
import { isHexColour } from '../engine/index.js';
import { contrastRatio, cssColourHex, readCssColour } from '../../lib/index.js';

// Below this contrast a one-pixel line or a small text is lost on the background.
export const MIN_DRAWING_CONTRAST = 2;
// A plain text stands on the background; other kinds' texts sit on plates of their own colour.
const membersOf = (kind) => (kind === 'text' ? ['color', 'textColor'] : ['color']);

/**
 * The chart's background and ink, written in any CSS colour form, as the six-digit hex colours
 * they show (a translucent ink over the background); null where a colour is not known.
 */
export function chartColours(options) {
  const layout = options?.layout ?? {};
  const background = cssColourHex(layout.background?.color ?? layout.background?.topColor);
  return { background, ink: background ? cssColourHex(layout.textColor, readCssColour(background)) : null };
}

/** `style` of a `kind` with each colour on the background too close to `background` replaced by `ink`. */
export function legibleStyle(kind, style, { background, ink }) {
  if (!background || !ink || contrastRatio(ink, background) < MIN_DRAWING_CONTRAST) return style;
  const unreadable = membersOf(kind).filter((m) => isHexColour(style[m]) && contrastRatio(style[m], background) < MIN_DRAWING_CONTRAST);
  return unreadable.length ? { ...style, ...Object.fromEntries(unreadable.map((m) => [m, ink])) } : style;
}
