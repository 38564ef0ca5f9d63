// Colours of the drawing styles: six-digit hex colours with a transparency of 0 to 100.

const HEX = /^#[0-9a-f]{6}$/i;

export const isHexColour = (value) => typeof value === 'string' && HEX.test(value);

/**
 * `colour` at `transparency` percent as an rgba() text, or the hex colour itself when opaque (a
 * canvas reads a hex colour several times faster, and drawings set colours thousands of times a
 * frame); anything but a hex colour passes through.
 */
export function withTransparency(colour, transparency = 0) {
  if (!isHexColour(colour)) return colour;
  const alpha = 1 - Math.max(0, Math.min(100, Number(transparency) || 0)) / 100;
  if (alpha === 1) return colour;
  const n = Number.parseInt(colour.slice(1), 16);
  return `rgba(${n >> 16},${(n >> 8) & 255},${n & 255},${Number(alpha.toFixed(3))})`;
}
