// Themes: switching sets the body class and background and is saved; custom colours are validated;
// every theme keeps card text at 4.5:1 or better.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { openAppPage, sharedHostAndBrowser } from './harness.mjs';
import { contrast } from './contrast.mjs';

let page;
const shared = sharedHostAndBrowser(async ({ host, browser }) => {
  page = await openAppPage(browser, host);
  await page.waitForFunction(() => window.__quillmarkStartupComplete === true);
  // The theme switches live in the journal frame; with no profile the first screen may be another.
  await page.evaluate(() => window.qm.app.render());
});

// The computed text and card colours of a sample card, without the body's colour transition.
const cardColours = () =>
  page.evaluate(() => {
    document.body.style.transition = 'none';
    const card = document.createElement('div');
    card.style.background = 'var(--card)';
    card.innerHTML = ['--tp', '--ts', '--tm'].map((p) => `<span style="color:var(${p})">x</span>`).join('');
    document.body.append(card);
    const out = {
      card: getComputedStyle(card).backgroundColor,
      text: [...card.children].map((s) => getComputedStyle(s).color),
      body: getComputedStyle(document.body).backgroundColor,
    };
    card.remove();
    return out;
  });

test("setTheme('white') sets the class, the background and the active switch, and is saved", async () => {
  await page.evaluate(() => window.qm.themes.setTheme('white'));
  const { body } = await cardColours();
  assert.equal(await page.evaluate(() => document.body.classList.contains('theme-white')), true);
  assert.equal(body, 'rgb(255, 255, 255)');
  assert.equal(await page.evaluate(() => document.querySelector('.tbtn.active')?.dataset.t), 'white');
  // The active switch's ring shows against the page it stands on (3:1, as any control's edge).
  for (const theme of ['white', 'gray', 'black', 'green']) {
    await page.evaluate((t) => window.qm.themes.setTheme(t), theme);
    const ring = await page.evaluate(() => getComputedStyle(document.querySelector('.tbtn.active')).borderTopColor);
    const { body: ground } = await cardColours();
    assert.ok(contrast(ring, ground) >= 3, `${theme}: the active ring ${ring} on ${ground}`);
  }
  await page.evaluate(() => window.qm.themes.setTheme('white'));
  assert.equal((await shared.host.call('read_json', { key: 'global' }))?.theme, 'white');
});

test('card text keeps 4.5:1 in every preset theme and in custom themes', async () => {
  const customs = [
    { bg: '#000000', panel: '#ffffff', ac: '#22c55e' },
    { bg: '#777777', panel: '#777777', ac: '#ff0000' },
    { bg: '#ffffff', panel: '#1d4ed8', ac: '#facc15' },
  ];
  const themes = ['white', 'gray', 'black', 'green', ...customs.map((c) => ({ custom: c }))];
  for (const theme of themes) {
    await page.evaluate((t) => {
      if (typeof t === 'string') return window.qm.themes.setTheme(t);
      window.qm.app.store.update('app', { customColors: t.custom });
      return window.qm.themes.previewCustomThemeLive();
    }, theme);
    const { card, text } = await cardColours();
    for (const colour of text) {
      assert.ok(contrast(colour, card) >= 4.5, `${JSON.stringify(theme)}: ${colour} on ${card}`);
    }
  }
});

test('unreadable custom colours fall back to the defaults', async () => {
  const vars = await page.evaluate(() => {
    window.qm.app.store.update('app', { customColors: { bg: 'red', panel: '#fff', ac: 'url(x)' } });
    window.qm.themes.setTheme('custom');
    const style = getComputedStyle(document.body);
    return ['--bg', '--card', '--ac'].map((p) => style.getPropertyValue(p).trim());
  });
  assert.deepEqual(vars, ['#000000', '#151515', '#22c55e']);
  assert.equal(await page.evaluate(() => document.getElementById('custom-theme-vars').textContent.includes('url(')), false);
});

test('a theme chosen with the keyboard keeps the focus on its switch, drawn again with the top bar', async () => {
  await page.evaluate(() => {
    window.qm.themes.setTheme('black');
    document.activeElement?.blur();
  });
  await page.bringToFront();
  for (let i = 0; i < 10 && !(await page.evaluate(() => document.activeElement?.dataset.t === 'gray')); i += 1) await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.body.classList.contains('theme-gray') && document.querySelector('.tbtn.active')?.dataset.t === 'gray');
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.t ?? document.activeElement?.localName), 'gray');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.t), 'black');
});
