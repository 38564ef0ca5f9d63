// The stylesheets colour themselves through the theme properties only, and every preset theme
// defines each property a stylesheet reads, with readable result colours.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { contrastRatio } from '../../src/lib/colour.js';
import { customThemeProperties } from '../../src/themes/theme-colors.js';

const styles = fileURLToPath(new URL('../../styles/', import.meta.url));
const PRESETS = ['white', 'gray', 'black', 'green', 'custom'];
// Lengths the page sets while it runs (never a colour: the room of the bottom bars, the toast's place), read with a fallback.
const LAYOUT_PROPERTIES = new Set(['--bottom-bar-room', '--toast-top']);

async function sheets() {
  const names = (await readdir(styles)).filter((n) => n.endsWith('.css'));
  return Promise.all(names.map(async (name) => ({ name, text: await readFile(join(styles, name), 'utf8') })));
}

// "#abc" → "#aabbcc"; other values stay.
const sixDigits = (value) => value.replace(/^#(\w)(\w)(\w)$/, '#$1$1$2$2$3$3');

/** The properties a preset theme's block in app.css sets: { '--bg': '#fff', … }. */
async function presetProperties(theme) {
  const app = await readFile(join(styles, 'app.css'), 'utf8');
  const block = app.match(new RegExp(`\\.theme-${theme} \\{([^}]*)\\}`))?.[1] ?? '';
  return Object.fromEntries([...block.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1], sixDigits(m[2].trim())]));
}

test('every property a stylesheet reads is set by every preset theme or the custom one', async () => {
  const custom = Object.keys(customThemeProperties({}).vars);
  for (const theme of PRESETS) {
    const defined = new Set([...Object.keys(await presetProperties(theme)), ...(theme === 'custom' ? custom : [])]);
    for (const { name, text } of await sheets()) {
      // A property read with a fallback that is itself a theme property (var(--bgtext, var(--tp))) may stay unset.
      const reads = [...text.matchAll(/var\((--[\w-]+)(?![\w-])(?!,\s*var\()/g)].map((m) => m[1]);
      const missing = [...new Set(reads)].filter((p) => !defined.has(p) && !LAYOUT_PROPERTIES.has(p));
      assert.deepEqual(missing, [], `${name} in the ${theme} theme`);
    }
  }
});

test('result colours, warnings and secondary text read at 4.5:1 on the panels of every preset theme', async () => {
  for (const theme of PRESETS) {
    const p = await presetProperties(theme);
    for (const ink of ['--win', '--loss', '--be', '--warn', '--tp', '--ts', '--tm']) {
      assert.ok(contrastRatio(p[ink], p['--card']) >= 4.5, `${ink} ${p[ink]} on ${p['--card']} in ${theme}`);
    }
  }
});

test('the custom theme picks result and warning colours readable on its panel', () => {
  for (const panel of ['#ffffff', '#151515', '#1e293b', '#777777', '#fef3c7']) {
    const { vars } = customThemeProperties({ bg: '#0f172a', panel, ac: '#22c55e' });
    for (const ink of ['--win', '--loss', '--be', '--warn']) {
      assert.ok(contrastRatio(vars[ink], vars['--card']) >= 4.5, `${ink} ${vars[ink]} on ${panel}`);
    }
  }
});
