// Colour arithmetic on six-digit hex colours ("#rrggbb") shared by every colour picker.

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
