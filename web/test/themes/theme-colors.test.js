import { test } from 'node:test';
import assert from 'node:assert/strict';
import { bestOnColor, contrastRatio } from '../../src/lib/colour.js';
import {
  customThemeCss, customThemeProperties, hexRgba, hexToHsv, hsvToHex, mixHex,
  normalizeCustomColors, themeMutedColor,
} from '../../src/themes/theme-colors.js';

test('unreadable custom colours fall back to the defaults one by one', () => {
  const cases = [
    [{ bg: 'red', panel: '#fff', ac: '#ABCDEF' }, { bg: '#000000', panel: '#151515', ac: '#ABCDEF' }],
    [null, { bg: '#000000', panel: '#151515', ac: '#22c55e' }],
    [{ bg: '#123456', panel: '#12345g', ac: 7 }, { bg: '#123456', panel: '#151515', ac: '#22c55e' }],
  ];
  for (const [input, expected] of cases) assert.deepEqual(normalizeCustomColors(input), expected);
  assert.equal(customThemeCss({ bg: 'red', panel: '#fff', ac: 'x' }), customThemeCss({}));
});

test('text on the custom theme surfaces keeps a 4.5:1 contrast for any panel and page colour', () => {
  const colours = ['#ffffff', '#000000', '#777777', '#808080', '#76767a', '#22c55e', '#ff0000', '#0000ff', '#ffff00', '#151515', '#5a5a5a', '#949494'];
  for (const panel of colours) {
    for (const bg of ['#000000', '#ffffff', '#777777', panel]) {
      const { vars } = customThemeProperties({ bg, panel, ac: '#22c55e' });
      for (const prop of ['--tp', '--ts', '--tm']) {
        assert.ok(contrastRatio(vars[prop], vars['--card']) >= 4.5, `${prop} on ${panel}: ${vars[prop]}`);
      }
      for (const prop of ['--bgtext', '--bgsub']) {
        assert.ok(contrastRatio(vars[prop], vars['--bg']) >= 4.5, `${prop} on ${bg}`);
      }
      assert.ok(contrastRatio(vars['--btnc'], vars['--btnbg']) >= 4.5);
      // Fields take the panel's ink on a background between panel and page.
      assert.ok(contrastRatio(vars['--tp'], vars['--ibg']) >= 4.5, `--tp on the field of ${panel} / ${bg}: ${vars['--ibg']}`);
      assert.ok(contrastRatio(vars['--acink'], vars['--card']) >= 4.5, `the accent as text on ${panel}`);
    }
  }
});

test('a white panel gives black text, a readable muted colour and the light date inputs', () => {
  const { scheme, vars } = customThemeProperties({ bg: '#000000', panel: '#ffffff', ac: '#22c55e' });
  assert.equal(vars['--tp'], '#000000');
  assert.ok(contrastRatio(vars['--tm'], '#ffffff') >= 4.5);
  assert.notEqual(vars['--tm'], '#000000');
  assert.equal(scheme, 'light');
  assert.match(customThemeCss({ panel: '#ffffff' }), /color-scheme:light/);
  assert.match(customThemeCss({}), /^\.theme-custom\{--bg:#000000;/);
});

test('colour helpers', () => {
  assert.equal(bestOnColor('#ffffff'), '#000000');
  assert.equal(bestOnColor('#151515'), '#ffffff');
  assert.equal(mixHex('#000000', '#ffffff', 0.5), '#808080');
  assert.equal(mixHex('#000000', '#ffffff', 7), '#ffffff');
  assert.equal(hexRgba('#22c55e', 0.09), 'rgba(34,197,94,0.09)');
  assert.equal(themeMutedColor('#ffffff', '#000000'), mixHex('#ffffff', '#000000', 0.45));
  for (const hex of ['#22c55e', '#000000', '#ffffff', '#ff0000', '#123456', '#abcdef']) {
    const { h, s, v } = hexToHsv(hex);
    assert.equal(hsvToHex(h, s, v), hex);
  }
  assert.deepEqual(hexToHsv('#ff0000'), { h: 0, s: 1, v: 1 });
  assert.equal(hsvToHex(120, 1, 1), '#00ff00');
});
