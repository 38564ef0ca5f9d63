// New drawings stand out on the chart in every theme: the backtest chart takes the theme's card
// and muted text as written in app.css (three-digit hex and all) or computed for a custom theme,
// the journal trade's chart keeps its own light look.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';

import { creationStyle } from '../../src/chart-tools/engine/index.js';
import { chartColours, legibleStyle, MIN_DRAWING_CONTRAST } from '../../src/chart-tools/surface/legible.js';
import { contrastRatio, cssColourHex } from '../../src/lib/index.js';
import { defaultReplayChartSettings, replayChartAppearance } from '../../src/markets/index.js';
import { customThemeProperties } from '../../src/themes/theme-colors.js';

const app = await readFile(new URL('../../styles/app.css', import.meta.url), 'utf8');
// A theme's properties as the page reads them (computed styles keep the written text).
function themeProperties(theme) {
  const block = app.match(new RegExp(`\\.theme-${theme} \\{([^}]*)\\}`))[1];
  return Object.fromEntries([...block.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
}
const THEMES = {
  black: themeProperties('black'),
  white: themeProperties('white'),
  green: themeProperties('green'),
  custom: customThemeProperties({ bg: '#0b1020', panel: '#101a33', ac: '#f59e0b' }).vars,
};
// The chart's colours from a theme, as chartThemeColours hands them to the backtest chart.
const backtestOptions = (p) => replayChartAppearance(defaultReplayChartSettings, {
  background: p['--card'], text: p['--ts'], grid: p['--dv'], border: p['--border'],
}).chart;
const journalOptions = { layout: { background: { color: '#ffffff' }, textColor: '#374151' } };
// The kinds a trader draws first, with the members whose colour must stand on the background.
const KINDS = { 'trend-line': ['color'], 'horizontal-line': ['color'], text: ['color', 'textColor'] };

test('new lines and texts stand out on both charts in every theme', () => {
  for (const [theme, properties] of Object.entries(THEMES)) {
    for (const [chart, options, variant] of [['backtest', backtestOptions(properties), 'replay'], ['journal', journalOptions, null]]) {
      const colours = chartColours(options);
      assert.ok(colours.background && colours.ink, `${theme} ${chart}: the chart's colours are read (${JSON.stringify(options.layout)})`);
      for (const [kind, members] of Object.entries(KINDS)) {
        const style = legibleStyle(kind, creationStyle(kind, undefined, variant), colours);
        for (const member of members) {
          const ratio = contrastRatio(style[member], colours.background);
          assert.ok(ratio >= MIN_DRAWING_CONTRAST, `${theme} ${chart} ${kind}.${member}: ${style[member]} on ${colours.background} (${ratio.toFixed(2)})`);
        }
      }
    }
  }
});

test('the chart\'s colours are read in any CSS form; a translucent ink is taken as it shows', () => {
  const cases = [
    [{ background: { color: '#1a1a1a' }, textColor: '#bbb' }, { background: '#1a1a1a', ink: '#bbbbbb' }],
    [{ background: { color: 'rgb(26 26 26)' }, textColor: 'hsl(0 0% 73.3%)' }, { background: '#1a1a1a', ink: '#bbbbbb' }],
    [{ background: { type: 'gradient', topColor: 'black', bottomColor: '#111' }, textColor: 'rgba(255,255,255,0.5)' }, { background: '#000000', ink: '#808080' }],
    [{ background: { color: 'transparent' }, textColor: '#bbb' }, { background: null, ink: null }],
    [{ background: { color: 'var(--card)' }, textColor: '#bbb' }, { background: null, ink: null }],
  ];
  for (const [layout, expected] of cases) assert.deepEqual(chartColours({ layout }), expected, JSON.stringify(layout));
  // A colour the trader picked stays, however it reads.
  const dark = chartColours({ layout: { background: { color: '#1a1a1a' }, textColor: '#bbb' } });
  assert.equal(legibleStyle('trend-line', { color: '#f23645' }, dark).color, '#f23645');
  assert.equal(cssColourHex(legibleStyle('trend-line', { color: '#131722' }, dark).color), '#bbbbbb');
});
