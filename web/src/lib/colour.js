// Colour arithmetic on six-digit hex colours ("#rrggbb") shared by every colour picker, and the
// contrast rules that choose a readable ink for a colour.

/** The red, green and blue channels (0..255) of a six-digit hex colour. */
export const hexChannels = (hex) => [1, 3, 5].map((i) => Number.parseInt(hex.slice(i, i + 2), 16));

/** Hue (degrees, 0 up to 360), saturation and value (0..1) of a six-digit hex colour. */
export function hexToHsv(hex) {
  const [r, g, b] = hexChannels(hex).map((n) => n / 255);
  const max = Math.max(r, g, b);
  const d = max - Math.min(r, g, b);
  let h = 0;
  if (d) {
    if (max === r) h = ((g - b) / d) % 6;
    else if (max === g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
  }
  return { h: (h * 60 + 360) % 360, s: max ? d / max : 0, v: max };
}

/** WCAG relative luminance of a hex colour. */
function relativeLuminance(hex) {
  const [r, g, b] = hexChannels(hex).map((v) => {
    const c = v / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** Contrast ratio of two hex colours, from 1 to 21. */
export function contrastRatio(a, b) {
  const [la, lb] = [relativeLuminance(a), relativeLuminance(b)];
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

/** Black or white, whichever reads better on the colour. */
export const bestOnColor = (hex) => (relativeLuminance(hex) > 0.179 ? '#000000' : '#ffffff');
