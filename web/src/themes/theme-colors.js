// Colour arithmetic of the themes: conversions, contrast, readable text colours and the custom theme's properties.
import { bestOnColor, contrastRatio, hexChannels, hexToHsv as hsvOf } from '../lib/index.js';

export const DEFAULT_CUSTOM_COLORS = Object.freeze({ bg: '#000000', panel: '#151515', ac: '#22c55e' });
const HEX6 = /^#[0-9a-fA-F]{6}$/;

/** Whether a value is "#" followed by six hexadecimal digits. */
export const isValidHex = (value) => typeof value === 'string' && HEX6.test(value);

/** The three custom colours, each kept only when it is a valid six-digit hex colour. */
export function normalizeCustomColors(colors) {
  const src = colors && typeof colors === 'object' ? colors : {};
  const out = {};
  for (const key of ['bg', 'panel', 'ac']) out[key] = isValidHex(src[key]) ? src[key] : DEFAULT_CUSTOM_COLORS[key];
  return out;
}

const toHex = (rgb) => `#${rgb.map((c) => Math.round(c).toString(16).padStart(2, '0')).join('')}`;

/** Per channel a × (1 − w) + b × w, with w clamped to 0..1. */
export function mixHex(a, b, amount) {
  const w = Math.min(1, Math.max(0, Number(amount) || 0));
  const [ca, cb] = [hexChannels(a), hexChannels(b)];
  return toHex(ca.map((v, i) => v * (1 - w) + cb[i] * w));
}

/** The foreground mixed towards the background as far as `from` allows while keeping a 4.5:1 contrast. */
export function themeMutedColor(foreground, background, from = 0.45) {
  for (let step = Math.round(from * 100); step >= 0; step -= 1) {
    const candidate = mixHex(foreground, background, step / 100);
    if (contrastRatio(candidate, background) >= 4.5) return candidate;
  }
  return foreground;
}

/** "rgba(r,g,b,alpha)" of a hex colour. */
export function hexRgba(hex, alpha) {
  return `rgba(${hexChannels(hex).join(',')},${alpha})`;
}

/** Hue (0..360), saturation and value (0..1) of a hex colour. */
export const hexToHsv = (hex) => hsvOf(isValidHex(hex) ? hex : '#000000');

/** The hex colour of a hue, saturation and value. */
export function hsvToHex(h, s, v) {
  const hue = ((Number(h) % 360) + 360) % 360;
  const c = v * s;
  const x = c * (1 - Math.abs(((hue / 60) % 2) - 1));
  const m = v - c;
  const [r, g, b] =
    hue < 60 ? [c, x, 0] : hue < 120 ? [x, c, 0] : hue < 180 ? [0, c, x] :
    hue < 240 ? [0, x, c] : hue < 300 ? [x, 0, c] : [c, 0, x];
  return toHex([r, g, b].map((ch) => (ch + m) * 255));
}

// Win, loss and break-even inks for light panels and for dark ones.
const RESULT_INKS = {
  light: { win: '#166534', loss: '#b91c1c', be: '#854d0e', warn: '#92400e' },
  dark: { win: '#4ade80', loss: '#f87171', be: '#facc15', warn: '#fbbf24' },
};

/** The ink mixed towards the text colour only as far as a 4.5:1 contrast on the background needs. */
function readableInk(ink, text, background) {
  for (let step = 0; step <= 100; step += 1) {
    const candidate = mixHex(ink, text, step / 100);
    if (contrastRatio(candidate, background) >= 4.5) return candidate;
  }
  return text;
}

/** Every theme property of the custom theme, computed from its three colours. */
export function customThemeProperties(colors) {
  const { bg, panel, ac } = normalizeCustomColors(colors);
  const text = bestOnColor(panel);
  const bgText = bestOnColor(bg);
  // Secondary text leans only slightly towards the panel and, like muted text, never below 4.5:1 on it.
  const secondary = themeMutedColor(text, panel, 0.2);
  const muted = themeMutedColor(text, panel);
  const raised = mixHex(panel, text, 0.06);
  // Fields lean towards the page, but only as far as the panel's ink, which they are written in, still reads at 4.5:1.
  const input = [0.5, 0.4, 0.3, 0.2, 0.1, 0].map((amount) => mixHex(panel, bg, amount)).find((mixed) => contrastRatio(text, mixed) >= 4.5) ?? panel;
  const bgSub = themeMutedColor(bgText, bg);
  const alertSurface = mixHex(panel, ac, 0.15);
  const breakEven = text;
  const results = RESULT_INKS[text === '#000000' ? 'light' : 'dark'];
  return {
    scheme: text === '#000000' ? 'light' : 'dark',
    vars: {
      '--bg': bg, '--bgtext': bgText, '--bgsub': bgSub, '--card': panel, '--sh': raised, '--ibg': input,
      '--cb': raised, '--cc': secondary, '--rh': mixHex(panel, text, 0.04), '--tp': text, '--ts': secondary,
      '--tm': muted, '--ac': ac, '--acink': readableInk(ac, text, panel), '--al': alertSurface, '--alerttext': bestOnColor(alertSurface),
      '--am': mixHex(ac, panel, 0.3), '--border': hexRgba(text, 0.09), '--ib': hexRgba(text, 0.13),
      '--dv': hexRgba(text, 0.07), '--pbg': raised, '--pc': themeMutedColor(text, raised, 0.2), '--bebg': breakEven,
      '--bec': bestOnColor(breakEven), '--sc': mixHex(panel, text, 0.2), '--warnbg': mixHex(panel, '#fbbf24', 0.15),
      '--btnbg': ac, '--aibar': ac, '--btnc': bestOnColor(ac), '--aibarc': bestOnColor(ac),
      '--win': readableInk(results.win, text, panel), '--loss': readableInk(results.loss, text, panel),
      '--be': readableInk(results.be, text, panel), '--warn': readableInk(results.warn, text, panel),
    },
  };
}

/** The custom theme's style rule: its properties, and the colour scheme the engine draws native controls in. */
export function customThemeCss(colors) {
  const { scheme, vars } = customThemeProperties(colors);
  const body = Object.entries(vars).map(([k, v]) => `${k}:${v};`).join('');
  return `.theme-custom{${body}color-scheme:${scheme};}`;
}
