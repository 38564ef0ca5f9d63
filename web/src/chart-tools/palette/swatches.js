// The colours of the drawing palette and the arithmetic behind the custom colour form: 80
// swatches (greys, ten base colours, then the bases lightened and darkened), hex and HSV.
import { hexChannels, hexToHsv as hsvOf } from '../../lib/index.js';

const GREYS = ['#ffffff', '#eeeeee', '#d6d6d6', '#bdbdbd', '#9e9e9e', '#787b86', '#5d606b', '#434651', '#202124', '#000000'];
const BASES = ['#f23645', '#ff9800', '#fdd835', '#4caf50', '#089981', '#00bcd4', '#2962ff', '#673ab7', '#9c27b0', '#e91e63'];
const SHIFTS = [0.82, 0.65, 0.45, 0.2, -0.2, -0.45];
export const SWATCHES_PER_ROW = 10;

const HEX = /^#[0-9a-f]{6}$/i;
export const isPaletteHex = (value) => typeof value === 'string' && HEX.test(value);

const hexOf = (rgb) => `#${rgb.map((n) => Math.round(Math.max(0, Math.min(255, n))).toString(16).padStart(2, '0')).join('')}`;

/** `hex` moved towards white (positive `amount`) or black (negative): each channel n becomes n + (255 − n)·a or n·(1 + a). */
export const shiftColour = (hex, amount) => hexOf(hexChannels(hex).map((n) => (amount >= 0 ? n + (255 - n) * amount : n * (1 + amount))));

/** The 80 swatches in grid order, ten a row. */
export const PALETTE_COLOURS = Object.freeze([...GREYS, ...BASES, ...SHIFTS.flatMap((a) => BASES.map((hex) => shiftColour(hex, a)))]);

/** Hue 0..359, saturation and value 0..1 of a six-digit hex colour. */
export function hexToHsv(hex) {
  const hsv = hsvOf(hex);
  return { ...hsv, h: Math.round(hsv.h) };
}

/** The hex colour of hue `h` (degrees), saturation `s` and value `v` (0..1). */
export function hsvToHex({ h, s, v }) {
  const f = (n) => {
    const k = (n + h / 60) % 6;
    return v - v * s * Math.max(0, Math.min(k, 4 - k, 1));
  };
  return hexOf([f(5), f(3), f(1)].map((x) => x * 255));
}

const ZONE_TRANSPARENCY = { targetColor: 'targetTransparency', stopColor: 'stopTransparency' };
const FILL_MEMBERS = new Set(['backgroundColor', 'fillColor']);

/**
 * The style member holding the transparency of colour `member`, or null when it has none: the
 * member named with the suffix Transparency; outside the quick toolbar also the zone
 * transparencies of positions and `transparency` for fills.
 */
export function transparencyMemberOf(member, style, { quick = false } = {}) {
  const own = `${member}Transparency`;
  if (style && Object.hasOwn(style, own)) return own;
  if (quick || !style) return null;
  const zone = ZONE_TRANSPARENCY[member];
  if (zone && Object.hasOwn(style, zone)) return zone;
  if (FILL_MEMBERS.has(member) && Object.hasOwn(style, 'transparency')) return 'transparency';
  return null;
}
