// Any CSS colour text as the channels it names: hex (3, 4, 6 or 8 digits), rgb() and rgba(),
// hsl() and hsla(), hwb(), lab(), lch(), oklab(), oklch(), color() in srgb or srgb-linear, the
// named colours and transparent, in the comma and the space syntax. Colours outside sRGB are
// brought inside it channel by channel.

const NAMED = new Map((
  'aliceblue:f0f8ff antiquewhite:faebd7 aqua:00ffff aquamarine:7fffd4 azure:f0ffff beige:f5f5dc bisque:ffe4c4 '
  + 'black:000000 blanchedalmond:ffebcd blue:0000ff blueviolet:8a2be2 brown:a52a2a burlywood:deb887 '
  + 'cadetblue:5f9ea0 chartreuse:7fff00 chocolate:d2691e coral:ff7f50 cornflowerblue:6495ed cornsilk:fff8dc '
  + 'crimson:dc143c cyan:00ffff darkblue:00008b darkcyan:008b8b darkgoldenrod:b8860b darkgray:a9a9a9 '
  + 'darkgreen:006400 darkgrey:a9a9a9 darkkhaki:bdb76b darkmagenta:8b008b darkolivegreen:556b2f darkorange:ff8c00 '
  + 'darkorchid:9932cc darkred:8b0000 darksalmon:e9967a darkseagreen:8fbc8f darkslateblue:483d8b '
  + 'darkslategray:2f4f4f darkslategrey:2f4f4f darkturquoise:00ced1 darkviolet:9400d3 deeppink:ff1493 '
  + 'deepskyblue:00bfff dimgray:696969 dimgrey:696969 dodgerblue:1e90ff firebrick:b22222 floralwhite:fffaf0 '
  + 'forestgreen:228b22 fuchsia:ff00ff gainsboro:dcdcdc ghostwhite:f8f8ff gold:ffd700 goldenrod:daa520 gray:808080 '
  + 'green:008000 greenyellow:adff2f grey:808080 honeydew:f0fff0 hotpink:ff69b4 indianred:cd5c5c indigo:4b0082 '
  + 'ivory:fffff0 khaki:f0e68c lavender:e6e6fa lavenderblush:fff0f5 lawngreen:7cfc00 lemonchiffon:fffacd '
  + 'lightblue:add8e6 lightcoral:f08080 lightcyan:e0ffff lightgoldenrodyellow:fafad2 lightgray:d3d3d3 '
  + 'lightgreen:90ee90 lightgrey:d3d3d3 lightpink:ffb6c1 lightsalmon:ffa07a lightseagreen:20b2aa '
  + 'lightskyblue:87cefa lightslategray:778899 lightslategrey:778899 lightsteelblue:b0c4de lightyellow:ffffe0 '
  + 'lime:00ff00 limegreen:32cd32 linen:faf0e6 magenta:ff00ff maroon:800000 mediumaquamarine:66cdaa '
  + 'mediumblue:0000cd mediumorchid:ba55d3 mediumpurple:9370db mediumseagreen:3cb371 mediumslateblue:7b68ee '
  + 'mediumspringgreen:00fa9a mediumturquoise:48d1cc mediumvioletred:c71585 midnightblue:191970 mintcream:f5fffa '
  + 'mistyrose:ffe4e1 moccasin:ffe4b5 navajowhite:ffdead navy:000080 oldlace:fdf5e6 olive:808000 olivedrab:6b8e23 '
  + 'orange:ffa500 orangered:ff4500 orchid:da70d6 palegoldenrod:eee8aa palegreen:98fb98 paleturquoise:afeeee '
  + 'palevioletred:db7093 papayawhip:ffefd5 peachpuff:ffdab9 peru:cd853f pink:ffc0cb plum:dda0dd powderblue:b0e0e6 '
  + 'purple:800080 rebeccapurple:663399 red:ff0000 rosybrown:bc8f8f royalblue:4169e1 saddlebrown:8b4513 '
  + 'salmon:fa8072 sandybrown:f4a460 seagreen:2e8b57 seashell:fff5ee sienna:a0522d silver:c0c0c0 skyblue:87ceeb '
  + 'slateblue:6a5acd slategray:708090 slategrey:708090 snow:fffafa springgreen:00ff7f steelblue:4682b4 tan:d2b48c '
  + 'teal:008080 thistle:d8bfd8 tomato:ff6347 turquoise:40e0d0 violet:ee82ee wheat:f5deb3 white:ffffff '
  + 'whitesmoke:f5f5f5 yellow:ffff00 yellowgreen:9acd32 '
).trim().split(' ').map((pair) => pair.split(':')));

const clamp01 = (v) => Math.min(1, Math.max(0, v));
const gamma = (c) => (Math.abs(c) <= 0.0031308 ? 12.92 * c : Math.sign(c) * (1.055 * Math.abs(c) ** (1 / 2.4) - 0.055));
const ANGLE = { deg: 1, grad: 0.9, rad: 180 / Math.PI, turn: 360, '': 1 };

// One component: a number, a percentage of `percent` or, for a hue, an angle in degrees; "none" is 0.
function component(text, percent = 1, hue = false) {
  if (text === 'none') return 0;
  const m = /^([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)(%|deg|grad|rad|turn)?$/i.exec(text);
  if (!m) return NaN;
  const value = Number(m[1]);
  const unit = (m[2] ?? '').toLowerCase();
  if (unit === '%') return hue ? NaN : (value / 100) * percent;
  if (unit && !hue) return NaN;
  return value * ANGLE[unit];
}

// The arguments of a colour function: three components and an optional alpha.
function argumentsOf(inside) {
  const legacy = inside.includes(',');
  const [main, alpha, extra] = legacy ? [inside, undefined] : inside.split('/');
  if (extra !== undefined) return null;
  const parts = main.trim().split(legacy ? /\s*,\s*/ : /\s+/);
  if (legacy && parts.length === 4) return { parts: parts.slice(0, 3), alpha: parts[3] };
  return parts.length === 3 ? { parts, alpha: alpha?.trim() } : null;
}

function hslToRgb(h, s, l) {
  const f = (n) => {
    const k = (n + h / 30) % 12;
    return l - s * Math.min(l, 1 - l) * Math.max(-1, Math.min(k - 3, 9 - k, 1));
  };
  return [f(0), f(8), f(4)];
}

function hwbToRgb(h, w, b) {
  if (w + b >= 1) return [w / (w + b), w / (w + b), w / (w + b)];
  return hslToRgb(h, 1, 0.5).map((c) => c * (1 - w - b) + w);
}

function oklabToRgb(L, a, b) {
  const l = (L + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m = (L - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s = (L - 0.0894841775 * a - 1.291485548 * b) ** 3;
  return [
    4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
    -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s,
  ].map(gamma);
}

// CIE Lab under the D50 white, through XYZ and the Bradford adaptation to linear sRGB.
function labToRgb(L, a, b) {
  const k = 24389 / 27;
  const e = 216 / 24389;
  const fy = (L + 16) / 116;
  const fx = fy + a / 500;
  const fz = fy - b / 200;
  const x = (fx ** 3 > e ? fx ** 3 : (116 * fx - 16) / k) * 0.3457 / 0.3585;
  const y = L > k * e ? fy ** 3 : L / k;
  const z = (fz ** 3 > e ? fz ** 3 : (116 * fz - 16) / k) * (1 - 0.3457 - 0.3585) / 0.3585;
  return [
    3.1341359569958707 * x - 1.6173863321612538 * y - 0.4906619460083532 * z,
    -0.978795502912089 * x + 1.916254567259524 * y + 0.03344273116131949 * z,
    0.07195537988411677 * x - 0.2289768264158322 * y + 1.405386058324125 * z,
  ].map(gamma);
}

const polar = (c, h) => [c * Math.cos((h * Math.PI) / 180), c * Math.sin((h * Math.PI) / 180)];

// Each function: the percentage base of its components and whether one is a hue, then the sRGB channels (0..1).
const FUNCTIONS = {
  rgb: { percent: [255, 255, 255], to: (r, g, b) => [r / 255, g / 255, b / 255] },
  hsl: { percent: [1, 1, 1], hue: 0, to: (h, s, l) => hslToRgb(((h % 360) + 360) % 360, s, l), scale: [1, 0.01, 0.01] },
  hwb: { percent: [1, 1, 1], hue: 0, to: (h, w, b) => hwbToRgb(((h % 360) + 360) % 360, w, b), scale: [1, 0.01, 0.01] },
  lab: { percent: [100, 125, 125], to: labToRgb },
  lch: { percent: [100, 150, 1], hue: 2, to: (l, c, h) => labToRgb(l, ...polar(c, h)) },
  oklab: { percent: [1, 0.4, 0.4], to: oklabToRgb },
  oklch: { percent: [1, 0.4, 1], hue: 2, to: (l, c, h) => oklabToRgb(l, ...polar(c, h)) },
};
FUNCTIONS.rgba = FUNCTIONS.rgb;
FUNCTIONS.hsla = FUNCTIONS.hsl;
const SPACES = { srgb: (r, g, b) => [r, g, b], 'srgb-linear': (r, g, b) => [r, g, b].map(gamma) };

function hexColour(digits) {
  if (![3, 4, 6, 8].includes(digits.length) || !/^[0-9a-f]+$/i.test(digits)) return null;
  const full = digits.length <= 4 ? [...digits].map((d) => d + d).join('') : digits;
  const n = (i) => Number.parseInt(full.slice(i, i + 2), 16);
  return { r: n(0), g: n(2), b: n(4), a: full.length === 8 ? n(6) / 255 : 1 };
}

function functionColour(name, inside) {
  let fn = FUNCTIONS[name];
  let args = argumentsOf(inside);
  if (name === 'color') {
    const [space, ...rest] = inside.trim().split(/\s+/);
    const to = SPACES[space?.toLowerCase()];
    if (!to) return null;
    fn = { percent: [1, 1, 1], to };
    args = argumentsOf(rest.join(' '));
  }
  if (!fn || !args) return null;
  // hsl() and hwb() read plain numbers as percentages in the space syntax.
  const values = args.parts.map((part, i) => component(part, fn.percent[i], fn.hue === i) * (fn.scale && !part.endsWith('%') ? fn.scale[i] : 1));
  const alpha = args.alpha === undefined ? 1 : component(args.alpha, 1);
  if (![...values, alpha].every(Number.isFinite)) return null;
  const [r, g, b] = fn.to(...values).map((c) => Math.round(clamp01(c) * 255));
  return { r, g, b, a: clamp01(alpha) };
}

/** {r, g, b (0..255), a (0..1)} of a CSS colour text, or null when it names no colour this reads. */
export function readCssColour(text) {
  if (typeof text !== 'string' || text.length > 200) return null;
  const value = text.trim().toLowerCase();
  if (value.startsWith('#')) return hexColour(value.slice(1));
  if (value === 'transparent') return { r: 0, g: 0, b: 0, a: 0 };
  if (NAMED.has(value)) return hexColour(NAMED.get(value));
  const m = /^([a-z-]+)\(([^()]*)\)$/.exec(value);
  return m ? functionColour(m[1], m[2]) : null;
}

const hex2 = (n) => n.toString(16).padStart(2, '0');

/**
 * The six-digit hex colour a CSS colour text shows over `under` (a colour {r, g, b}; a
 * translucent colour without one is not known), or null.
 */
export function cssColourHex(text, under = null) {
  const c = readCssColour(text);
  if (!c || (c.a < 1 && !under)) return null;
  const mix = (v, w) => Math.round(v * c.a + (under ? w * (1 - c.a) : 0));
  return `#${hex2(mix(c.r, under?.r))}${hex2(mix(c.g, under?.g))}${hex2(mix(c.b, under?.b))}`;
}
