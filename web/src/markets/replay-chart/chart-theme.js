// The page theme's colours as the chart takes them: the card's background, the muted text, the
// divider lines and the border, read from the theme's custom properties where the chart sits.

const PROPERTIES = { background: '--card', text: '--ts', grid: '--dv', border: '--border' };
const FALLBACK = { background: '#ffffff', text: '#374151', grid: '#eef0f3', border: '#d1d5db' };

/** {background, text, grid, border} of the theme around `element`; each falls back to the light colours. */
export function chartThemeColours(element, style = globalThis.getComputedStyle) {
  const computed = element && style ? style(element) : null;
  return Object.fromEntries(Object.entries(PROPERTIES).map(([key, property]) =>
    [key, computed?.getPropertyValue(property).trim() || FALLBACK[key]]));
}
