// The journal and analytics screens at the window sizes the app supports: a trade opened from lower
// in the list starts at its top, its screenshot slots work from the keyboard and a file picker, and
// no screen is wider than the window, and the journal's text reads at 4.5:1 in preset and custom themes.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';

import { FIRST_CARDS, LEAST_CARDS } from '../../web/src/journal/list.js';
import { openJournalProfile } from './profile_fixtures.mjs';

const trades = Array.from({ length: 40 }, (_, i) => ({
  id: `t${i}`, pair: i % 2 ? 'EURUSD' : 'GBPUSD', date: `2026-0${1 + (i % 9)}-1${i % 10}`, result: i % 3 ? 'Win' : 'Loss',
  percentGain: i % 3 ? '+1%' : '-0.5%', rMultiple: i % 3 ? '+2R' : '-1R', linkedIds: [], charts: {},
}));

// One host and page for the file: each test sets its window size and leaves the journal list on show.
let page;
before(async () => {
  page = await openJournalProfile(trades);
});

test('a trade opened from lower in the list opens at its top with the pair field in view', async () => {
  await page.setViewportSize({ width: 1000, height: 800 });
  const card = page.locator('.trade-card').nth(25);
  await card.scrollIntoViewIfNeeded();
  assert.ok(await page.evaluate(() => window.scrollY) > 400, 'the list was scrolled down');
  await card.click();
  await page.waitForSelector('#trade-pair');
  const top = await page.evaluate(() => document.getElementById('trade-pair').getBoundingClientRect().top);
  assert.ok(top >= 0 && top < 800, `the pair field at ${top}`);
});

test('a screenshot slot is chosen by keyboard and filled from a file picker', async () => {
  await page.focus('.pz[data-slot="executed"]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.pz.active[data-slot="executed"][aria-pressed="true"]');
  // A 1 × 1 PNG.
  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
  await page.setInputFiles('input[type="file"][data-slot="executed"]', { name: 'shot.png', mimeType: 'image/png', buffer: png });
  await page.waitForSelector('.slot[data-slot-id="executed"] img');
  await page.click('.save-bar [data-action="cancelTradeEdit"]');
  await page.click('#modal [data-action="discardTradeEdit"]');
  await page.waitForSelector('.trade-card');
});

test('no screen is wider than a 480 × 600 window', async () => {
  await page.setViewportSize({ width: 480, height: 600 });
  const overflow = () => page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  for (const view of ['journal', 'weekly', 'analytics']) {
    await page.click(`.tab[data-view="${view}"]`);
    await page.waitForFunction((v) => document.querySelector(`.tab.active[data-view="${v}"]`), view);
    assert.equal(await overflow(), 0, view);
  }
});

// Scrolls to the page's end until the list has drawn its last card (no end marker left); answers the cards' trade ids.
async function scrollListToEnd() {
  await page.waitForFunction(() => {
    window.scrollTo(0, document.documentElement.scrollHeight);
    return !document.querySelector('.journal-more');
  }, null, { polling: 100 });
  return page.$$eval('.trade-card', (cards) => cards.map((card) => card.dataset.tradeId));
}

const newestFirst = (list) => list.map((t) => t.id).reverse();

test('typing a search keeps the box\'s focus and text and the nodes of the cards still shown, the others taken over in place; every card stays reachable', async () => {
  await page.setViewportSize({ width: 1000, height: 800 });
  await page.click('.tab[data-view="journal"]');
  await page.waitForSelector('.trade-card');
  await page.evaluate(() => {
    window.cardsBefore = new Map([...document.querySelectorAll('.trade-card')].map((card) => [card.dataset.tradeId, card]));
  });
  await page.click('#fs');
  await page.keyboard.type('eur');
  await page.waitForFunction(() => [...document.querySelectorAll('.trade-card .tc-pair')].every((pair) => pair.textContent === 'EURUSD'));
  const shown = await page.evaluate(() => {
    const cards = [...document.querySelectorAll('.trade-card')];
    return {
      focus: document.activeElement?.id, text: document.getElementById('fs').value, count: cards.length,
      kept: cards.filter((card) => window.cardsBefore.get(card.dataset.tradeId) === card).length,
      drawnBefore: cards.filter((card) => window.cardsBefore.has(card.dataset.tradeId)).length,
      // The nodes of cards that left now show other trades, every button of a card naming the card's trade.
      reused: cards.filter((card) => [...window.cardsBefore.values()].includes(card)).length,
      mixed: cards.filter((card) => [...card.querySelectorAll('[data-trade-id]')].some((b) => b.dataset.tradeId !== card.dataset.tradeId)).length,
    };
  });
  assert.deepEqual({ focus: shown.focus, text: shown.text }, { focus: 'fs', text: 'eur' });
  assert.ok(shown.count >= LEAST_CARDS && shown.count <= 20, `${shown.count} cards drawn at once`);
  assert.ok(shown.drawnBefore > 0 && shown.kept === shown.drawnBefore, `${shown.kept} of ${shown.drawnBefore} cards kept`);
  assert.deepEqual({ reused: shown.reused, mixed: shown.mixed }, { reused: shown.count, mixed: 0 }, 'every card shown is a node drawn before');
  assert.deepEqual(await scrollListToEnd(), newestFirst(trades.filter((t) => t.pair === 'EURUSD')));
  const last = page.locator('.trade-card').last();
  await last.scrollIntoViewIfNeeded();
  const box = await last.boundingBox();
  assert.ok(box && box.height > 0 && box.y >= 0 && box.y + box.height <= 800, `the last card at ${JSON.stringify(box)}`);
  assert.match(await last.innerText(), /EURUSD[\s\S]*Edit[\s\S]*Delete/);

  await page.fill('#fs', '');
  await page.waitForFunction(() => document.querySelector('.trade-card')?.dataset.tradeId === 't39');
  // Scrolling to the end draws the rest of the list.
  assert.deepEqual(await scrollListToEnd(), newestFirst(trades));
  // The first cards, the ones in view when a list is drawn, are laid out in the frame that draws them; only the
  // cards drawn further down as the list scrolled wait until they come near the view.
  const visibility = await page.$$eval('.trade-card', (cards) => cards.map((card) => getComputedStyle(card).contentVisibility));
  assert.deepEqual(
    { first: [...new Set(visibility.slice(0, FIRST_CARDS))], later: [...new Set(visibility.slice(FIRST_CARDS))] },
    { first: ['visible'], later: ['auto'] },
  );
  await page.evaluate(() => window.scrollTo(0, 0));
});

test('in a small window the filtered list draws its first cards, and scrolling or tabbing on reaches the last one', async () => {
  await page.setViewportSize({ width: 480, height: 600 });
  await page.fill('#fs', 'gbp');
  await page.waitForFunction(() => document.querySelector('.journal-more')
    && [...document.querySelectorAll('.trade-card .tc-pair')].every((pair) => pair.textContent === 'GBPUSD'));
  const drawn = await page.$$eval('.trade-card', (cards) => cards.length);
  assert.ok(drawn >= LEAST_CARDS && drawn < 20, `${drawn} of 20 cards drawn at once`);
  // Keyboard focus moving down the list draws the cards after the last one drawn before it leaves it.
  await page.evaluate(() => [...document.querySelectorAll('.trade-card .btn-danger')].at(-1).focus());
  await page.waitForFunction((n) => document.querySelectorAll('.trade-card').length > n, drawn);
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement?.closest('.trade-card')?.dataset.tradeId), newestFirst(trades.filter((t) => t.pair === 'GBPUSD'))[drawn]);
  const ids = await scrollListToEnd();
  assert.deepEqual(ids, newestFirst(trades.filter((t) => t.pair === 'GBPUSD')));
  const last = await page.evaluate(() => [...document.querySelectorAll('.trade-card')].at(-1).getBoundingClientRect().bottom);
  assert.ok(last <= 600, `the last filtered card in view at ${last}`);
  await page.fill('#fs', '');
  await page.setViewportSize({ width: 1000, height: 800 });
  await page.evaluate(() => window.scrollTo(0, 0));
});

// Each listed element's text colour against the first opaque background behind it: [selector, ratio].
function journalContrasts(selectors) {
  const rgb = (text) => (text.match(/[\d.]+/g) ?? []).map(Number);
  const luminance = ([r, g, b]) => {
    const lin = (v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4);
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  const backgroundOf = (element) => {
    for (let at = element; at; at = at.parentElement) {
      const colour = rgb(getComputedStyle(at).backgroundColor);
      if (colour.length === 3 || colour[3] === 1) return colour.slice(0, 3);
    }
    return rgb(getComputedStyle(document.body).backgroundColor);
  };
  return selectors.map((selector) => {
    const element = document.querySelector(selector);
    if (!element) return [selector, 0];
    const [a, b] = [luminance(rgb(getComputedStyle(element).color)), luminance(backgroundOf(element))];
    return [selector, Math.round(((Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)) * 100) / 100];
  });
}

test('the journal list, calendar and statistics read at 4.5:1 in the white preset and a dark-page, white-panel custom theme', async () => {
  await page.setViewportSize({ width: 1000, height: 800 });
  await page.click('.tab[data-view="journal"]');
  await page.waitForSelector('.trade-card');
  const selectors = ['.trade-card', '.cal-cell:not(.empty)', '.stat-big .profit', '.stat-big .loss', '.trade-card .btn-danger'];
  for (const theme of ['white', { bg: '#0f172a', panel: '#ffffff', ac: '#22c55e' }]) {
    await page.evaluate((t) => {
      if (typeof t === 'string') return window.qm.themes.setTheme(t);
      window.qm.app.store.update('app', { customColors: t });
      return window.qm.themes.previewCustomThemeLive();
    }, theme);
    const ratios = await page.evaluate(journalContrasts, selectors);
    for (const [selector, ratio] of ratios) assert.ok(ratio >= 4.5, `${JSON.stringify(theme)} ${selector}: ${ratio}`);
  }
});
