import test from 'node:test';
import assert from 'node:assert/strict';

import { cssColourHex, readCssColour } from '../../src/lib/index.js';

// Each form a theme, a stylesheet or a saved chart look may write, with the colour it names.
const FORMS = [
  ['#bbb', '#bbbbbb'], ['#BBBF', '#bbbbbb'], ['#1a1a1a', '#1a1a1a'], ['#1a1a1aff', '#1a1a1a'],
  ['rgb(187, 187, 187)', '#bbbbbb'], ['rgba(187,187,187,1)', '#bbbbbb'], ['rgb(187 187 187)', '#bbbbbb'],
  ['rgb(100% 0% 50% / 1)', '#ff0080'], ['rgb(255 0 0 / 100%)', '#ff0000'], ['rgba(10.5, 20, 30)', '#0b141e'],
  ['hsl(0, 0%, 73.3%)', '#bbbbbb'], ['hsla(120deg 100% 25% / 1)', '#008000'], ['hsl(0.5turn 100 50)', '#00ffff'],
  ['hwb(0 0% 0%)', '#ff0000'], ['hwb(0 50% 50%)', '#808080'],
  ['lab(54.29 80.8 69.89)', '#ff0000'], ['lch(54.29% 106.84 40.85)', '#ff0000'],
  ['oklab(0.628 0.2249 0.1258)', '#ff0000'], ['oklch(62.8% 0.2577 29.23deg)', '#ff0000'],
  ['color(srgb 1 0 0)', '#ff0000'], ['color(srgb-linear 0.5 0.5 0.5)', '#bcbcbc'],
  ['silver', '#c0c0c0'], ['  WhiteSmoke ', '#f5f5f5'], ['rebeccapurple', '#663399'], ['grey', '#808080'],
];

test('every CSS colour form is read as the colour it names', () => {
  for (const [text, hex] of FORMS) assert.equal(cssColourHex(text), hex, text);
});

test('a translucent colour shows over what lies under it and is not known without it', () => {
  const under = readCssColour('#000000');
  for (const [text, hex] of [['rgba(255,255,255,0.5)', '#808080'], ['#ffffff80', '#808080'], ['transparent', '#000000'], ['hsl(0 0% 100% / 50%)', '#808080']]) {
    assert.equal(cssColourHex(text, under), hex, text);
    assert.equal(cssColourHex(text), null, `${text} alone`);
  }
});

test('texts that name no colour give null and never throw', () => {
  const wrong = ['', '#12345', '#ggg', 'rgb(1 2)', 'rgb(1, 2 3)', 'rgb(1 2 3 / 4 / 5)', 'hsl(1% 2% 3%)', 'rgb(1deg 2 3)',
    'currentcolor', 'var(--card)', 'color(display-p3 1 0 0)', 'notacolour', 'rgb((1 2 3))', `rgb(${'1 '.repeat(200)})`, null, 42, {}];
  for (const text of wrong) assert.equal(readCssColour(text), null, String(text));
  // Random texts over the characters colours are written with.
  const chars = '#0123456789abcdefrgbhslawnoktc(),/% .-+e';
  let seed = 7;
  const next = () => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return seed;
  };
  for (let i = 0; i < 5000; i += 1) {
    const text = Array.from({ length: next() % 24 }, () => chars[next() % chars.length]).join('');
    const c = readCssColour(text);
    if (c) assert.ok([c.r, c.g, c.b].every((v) => Number.isInteger(v) && v >= 0 && v <= 255) && c.a >= 0 && c.a <= 1, text);
  }
});
