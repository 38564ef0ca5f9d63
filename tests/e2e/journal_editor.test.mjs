// The trade editor and the journal list on the trader's path: drops on a full gallery, the keyboard focus
// through chip picks, the way back to where the trader left, the crash draft's offer, the save's answer as soon as
// the trade is written.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

const PIXEL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

const trade = (id, date, extra = {}) => ({
  id, pair: 'EURUSD', date, day: 'Monday', result: 'Win', direction: 'Long', linkedIds: [], charts: {}, ...extra,
});

async function journalWith(trades, more = {}) {
  const { open, app, host } = await startSeeded({
    'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades, ...more },
  });
  return { page: await open(), app, host };
}

async function openInEditor(page, id) {
  await page.click(`.trade-card[data-trade-id="${id}"]`);
  await page.waitForSelector(`.trade-editor[data-trade-id="${id}"]`);
}

// Drops a one-colour PNG on the element `selector` names, as a file dragged from the desktop.
const dropImageOn = (page, selector) => page.evaluate(async (target) => {
  const canvas = Object.assign(document.createElement('canvas'), { width: 4, height: 4 });
  canvas.getContext('2d').fillRect(0, 0, 4, 4);
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  const data = new DataTransfer();
  data.items.add(new File([blob], 'dropped.png', { type: 'image/png' }));
  document.querySelector(target).dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
}, selector);

test('an image dropped on a full five-image gallery asks to replace the oldest, as a paste does', async () => {
  const gallery = { imgs: [1, 2, 3, 4, 5].map(() => PIXEL), note: '', aiInclude: false };
  const { page } = await journalWith([trade('t1', '2026-03-02', { charts: { annotated: gallery } })]);
  await openInEditor(page, 't1');
  await dropImageOn(page, '.slot[data-slot-id="annotated"] .gallery');
  await page.waitForSelector('#modal h3:has-text("Screenshot already here (all slots full)")');
  await page.click('#modal [data-action="confirmImageOverwrite"]');
  await page.waitForFunction(() => {
    const shown = [...document.querySelectorAll('.slot[data-slot-id="annotated"] .gallery img')].map((img) => img.getAttribute('src'));
    return shown.length === 5 && shown.at(-1) !== shown[0];
  });
});

// Focuses `selector` and presses `key` on it, as a keyboard user does; answers whether the control that takes
// the same action on the same value has the focus after the redraw, and how it is marked.
const pressKeepsFocus = (page, selector, key) => page.focus(selector)
  .then(() => page.keyboard.press(key))
  .then(() => page.waitForFunction((s) => document.activeElement?.matches(s), selector, { timeout: 5000 }).then(() => true, () => false));

test('a chip, a filter or a week picked by keyboard keeps the focus through the redraw', async () => {
  const { page } = await journalWith(
    [trade('t1', '2026-03-02'), trade('t2', '2026-03-10', { result: 'Loss', session: 'London' })],
    { extraFields: { session: true, rMultiple: true, percentGain: true, newsImpact: true } },
  );
  await openInEditor(page, 't1');
  const chips = [
    ['result', 'Loss'], ['day', 'Tuesday'], ['direction', 'Short'], ['session', 'London'], ['rMultiple', '+2R'],
    ['percentGain', '+1%'], ['newsImpact', 'Red'],
  ];
  for (const [field, value] of chips) {
    const selector = `.trade-editor [data-field="${field}"][data-value="${value}"]`;
    assert.equal(await page.locator(selector).count(), 1, selector);
    assert.equal(await pressKeepsFocus(page, selector, 'Enter'), true, `${field} ${value}`);
    assert.equal(await page.getAttribute(selector, 'aria-pressed'), 'true', `${field} ${value} is picked`);
  }
  assert.ok(await page.locator('.trade-editor [data-field="result"][data-value="Loss"].on').count());
  await page.click('.ed-top [data-action="cancelTradeEdit"]');
  await page.click('#modal [data-action="discardTradeEdit"]');

  await page.click('[data-action="openJournalFiltersModal"]');
  assert.equal(await pressKeepsFocus(page, '#modal input[data-category="result"][data-value="Win"]', 'Space'), true, 'a filter box');
  await page.keyboard.press('Escape');

  await page.click('.tab[data-view="weekly"]');
  await page.click('[data-action="openCompareWeeksModal"]');
  const week = await page.getAttribute('#modal input[data-kind="weeks"]', 'data-key');
  assert.equal(await pressKeepsFocus(page, `#modal input[data-kind="weeks"][data-key="${week}"]`, 'Space'), true, 'a week to compare');
  assert.equal(await page.isChecked(`#modal input[data-kind="weeks"][data-key="${week}"]`), true);
});

// Where the keyboard is: the id, or the action and the data it acts on, of the focused control.
const focusedControl = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return el?.id || [el?.dataset.action, el?.dataset.tradeId ?? el?.dataset.date ?? el?.dataset.delta].filter(Boolean).join(' ') || el?.tagName;
});

test('the keyboard stays where the trader was: a dialog or picker whose button was drawn again, a calendar day, a trade closed', async () => {
  const { page } = await journalWith([trade('t1', '2026-03-02'), trade('t2', '2026-03-10', { result: 'Loss' })]);
  const press = async (selector, key = 'Enter') => {
    await page.focus(selector);
    await page.keyboard.press(key);
  };
  // Ticking a filter changes the count on the Filters button, which is drawn again behind the dialog.
  await press('#journal-filters-btn');
  await press('#modal input[data-category="result"][data-value="Win"]', 'Space');
  await page.waitForSelector('#journal-filters-btn:has-text("(1)")');
  await page.keyboard.press('Escape');
  assert.equal(await focusedControl(page), 'journal-filters-btn', 'Escape from Filters');
  await page.click('[data-action="openJournalFiltersModal"]');
  await page.click('#modal [data-action="clearJournalFilters"]');
  await page.keyboard.press('Escape');

  const cases = [
    ['#journal-calendar-btn', 'journal-calendar-btn', 'the picker opened'],
    ['#journal-date-picker [data-delta="-1"]', 'moveJournalPickerMonth -1', 'the picker turned a month'],
    ['#journal-date-picker [data-delta="1"]', 'moveJournalPickerMonth 1', 'the picker turned back'],
    ['#journal-date-picker [data-date="2026-03-02"]', 'selectJournalPickerDate 2026-03-02', 'a first date picked'],
    ['#journal-date-picker [data-date="2026-03-02"]', 'journal-calendar-btn', 'the picker closed on its second date'],
    ['#journal-calendar [data-date="2026-03-02"]', 'selectTradeCalendarDate 2026-03-02', 'the picked day cleared on the calendar'],
    ['#journal-calendar [data-delta="-1"]', 'changeTradeCalendarMonth -1', 'the calendar turned a month'],
    // The Edit button goes with the list: the keyboard lands on the editor's heading, not the page body.
    ['[data-action="openTrade"][data-trade-id="t1"]', 'trade-editor-title', 'a trade opened'],
  ];
  for (const [selector, expected, what] of cases) {
    await press(selector);
    await page.waitForFunction((e) => {
      const el = document.activeElement;
      return (el?.id || [el?.dataset.action, el?.dataset.tradeId ?? el?.dataset.date ?? el?.dataset.delta].filter(Boolean).join(' ')) === e;
    }, expected, { timeout: 5000 }).catch(() => {});
    assert.equal(await focusedControl(page), expected, what);
  }
  await page.keyboard.press('Tab');
  assert.match(await page.evaluate(() => document.activeElement?.closest('.trade-editor') ? document.activeElement.tagName : 'outside'), /^(INPUT|BUTTON|SELECT|TEXTAREA)$/, 'Tab goes on into the editor');
  await page.focus('#trade-editor-title');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focusedControl(page), 'cancelTradeEdit', 'Shift+Tab from the heading reaches Back');
  // Back from the trade: the keyboard is on that trade's Edit button again.
  await page.keyboard.press('Enter');
  await page.waitForSelector('.trade-editor', { state: 'detached' });
  assert.equal(await focusedControl(page), 'openTrade t1', 'Back from the trade');
});

test('Back or Save from a trade opened far down a long list returns to where the trader left, the card in view', async () => {
  const trades = Array.from({ length: 150 }, (_, i) => trade(`t${i}`, `2026-0${1 + Math.floor(i / 31) % 5}-${String(1 + (i % 28)).padStart(2, '0')}`));
  const { page } = await journalWith(trades);
  const cards = page.locator('.trade-card');
  // Scroll until the list has drawn far enough down, then pick a card well below the first screen.
  await page.waitForFunction(() => {
    window.scrollTo(0, document.body.scrollHeight);
    return document.querySelectorAll('.trade-card').length >= 90;
  });
  const target = cards.nth(80);
  const id = await target.getAttribute('data-trade-id');
  for (const close of ['back', 'save']) {
    await target.scrollIntoViewIfNeeded();
    const before = await page.evaluate(() => window.scrollY);
    assert.ok(before > 2000, `the list is scrolled down (${before})`);
    await target.click();
    await page.waitForSelector(`.trade-editor[data-trade-id="${id}"]`);
    if (close === 'back') {
      await page.click('.ed-top [data-action="cancelTradeEdit"]');
    } else {
      await page.fill('#f-les', 'saved from far down');
      await page.click('[data-action="saveTrade"]');
    }
    await page.waitForSelector('.trade-editor', { state: 'detached' });
    const where = await page.evaluate((cardId) => {
      const box = document.querySelector(`.trade-card[data-trade-id="${cardId}"]`).getBoundingClientRect();
      return { scrollY: window.scrollY, top: box.top, bottom: box.bottom, height: window.innerHeight };
    }, id);
    assert.ok(where.scrollY > 2000, `${close}: the list did not return to its top (${where.scrollY})`);
    assert.ok(where.top >= 0 && where.bottom <= where.height, `${close}: the opened card is in view (${JSON.stringify(where)})`);
  }
});

test('Back or Save from a trade opened in the weekly review returns to that week', async () => {
  const { page } = await journalWith([trade('t1', '2026-03-02'), trade('t2', '2026-03-10')]);
  await page.click('.tab[data-view="weekly"]');
  await page.selectOption('select.weekly-select', '2026-03-02');
  for (const close of ['back', 'save']) {
    await page.click('[data-action="editTrade"][data-trade-id="t1"]');
    await page.waitForSelector('.trade-editor[data-trade-id="t1"]');
    if (close === 'back') await page.click('.ed-top [data-action="cancelTradeEdit"]');
    else {
      await page.fill('#f-emo', 'patient');
      await page.click('[data-action="saveTrade"]');
    }
    await page.waitForSelector('select.weekly-select');
    assert.equal(await page.inputValue('select.weekly-select'), '2026-03-02', close);
    assert.ok(await page.locator('[data-action="editTrade"][data-trade-id="t1"]').count(), close);
  }
});

test('the chosen calendar day and range are ringed at 3:1 or more on the panel; the range picker has its weekday row', async () => {
  const { page } = await journalWith([trade('t1', '2026-03-02'), trade('t2', '2026-03-10')]);
  const ring = (selector) => page.evaluate((s) => {
    const cell = document.querySelector(s);
    const shadow = getComputedStyle(cell).boxShadow;
    const panel = getComputedStyle(cell.closest('.trade-calendar, .date-picker')).backgroundColor;
    return { shadow, panel, pressed: cell.getAttribute('aria-pressed') };
  }, selector);
  const { contrast } = await import('./contrast.mjs');
  await page.click('[data-action="selectTradeCalendarDate"][data-date="2026-03-10"]');
  const day = await ring('[data-action="selectTradeCalendarDate"][data-date="2026-03-10"]');
  assert.equal(day.pressed, 'true');
  assert.match(day.shadow, /rgb/, 'the chosen day has a ring');
  assert.ok(contrast(day.shadow, day.panel) >= 3, `${day.shadow} on ${day.panel}`);

  await page.click('#journal-calendar-btn');
  await page.waitForSelector('#journal-date-picker');
  assert.deepEqual(await page.$$eval('#journal-date-picker .cal-dow', (cells) => cells.map((c) => c.textContent)), ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat']);
  await page.click('[data-action="selectJournalPickerDate"][data-date="2026-03-03"]');
  await page.click('[data-action="selectJournalPickerDate"][data-date="2026-03-05"]');
  await page.click('#journal-calendar-btn');
  await page.waitForSelector('#journal-date-picker');
  const inRange = await ring('[data-action="selectJournalPickerDate"][data-date="2026-03-04"]');
  assert.equal(inRange.pressed, 'true');
  assert.ok(contrast(inRange.shadow, inRange.panel) >= 3, `${inRange.shadow} on ${inRange.panel}`);
});

test('in a custom theme whose page and panels contrast, every text of the journal, the weekly review and the editor reads at 4.5:1', async () => {
  const { pageFaults } = await import('./page-faults.mjs');
  const { page } = await journalWith([trade('t1', '2026-03-02', { emotion: 'calm' }), trade('t2', '2026-03-03', { result: 'Loss' })]);
  const screens = [
    ['journal', async () => page.click('.tab[data-view="journal"]'), '#journal-stats .stat-card'],
    ['weekly review', async () => page.click('.tab[data-view="weekly"]'), '.weekly-title h2'],
    ['editor', async () => {
      await page.click('.tab[data-view="journal"]');
      await page.click('.trade-card[data-trade-id="t1"]');
    }, '#trade-draft-status'],
  ];
  for (const colours of [{ bg: '#ffffff', panel: '#1d4ed8', ac: '#facc15' }, { bg: '#0b0b0b', panel: '#f5f5f5', ac: '#15803d' }]) {
    await page.evaluate((c) => {
      window.qm.app.store.update('app', { customColors: c });
      document.body.style.transition = 'none';
      return window.qm.themes.previewCustomThemeLive();
    }, colours);
    for (const [name, open, ready] of screens) {
      await open();
      await page.waitForSelector(ready);
      const faults = (await page.evaluate(pageFaults)).filter((fault) => fault.startsWith('text at'));
      assert.deepEqual(faults, [], `${JSON.stringify(colours)} ${name}`);
      if (name === 'editor') await page.click('.ed-top [data-action="cancelTradeEdit"]');
    }
  }
});

test('after "Update EURUSD market" in an open trade, "Test replay at this trade" is enabled at once', async () => {
  // A trade of a few days ago: the update fetches from its day through today.
  const day = new Date(Date.now() - 3 * 86_400_000).toISOString().slice(0, 10);
  const { open } = await startSeeded({
    'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1' },
    'data/profiles/p1.json': {
      trades: [trade('t1', day, { replay: { datasetId: '', entryAt: `${day}T09:30`, timeZone: 'America/New_York' } })],
    },
  }, undefined, { feed: { options: ['walk'] } });
  const page = await open();
  await openInEditor(page, 't1');
  assert.equal(await page.isDisabled('#trade-replay-open'), true, 'no market data yet');
  await page.click('[data-action="updateTradeMarket"]');
  await page.waitForFunction(() => /EURUSD updated/.test(document.getElementById('trade-market-status')?.textContent ?? ''), null, { timeout: 60_000 });
  await page.waitForFunction(() => document.getElementById('trade-replay-open')?.disabled === false);
  assert.notEqual(await page.textContent('#trade-replay-status'), 'No matching historical data downloaded');
});

test('at 480x600 a toast covers neither the follow-up box the trader is about to use nor the save bar', async () => {
  const aiAnalysis = { content: 'Entry was patient.', timestamp: '2026-03-02T10:00:00.000Z', requestId: 'r1', followUps: [] };
  const { page } = await journalWith([trade('t1', '2026-03-02', { aiAnalysis })]);
  await page.setViewportSize({ width: 480, height: 600 });
  await openInEditor(page, 't1');
  const covered = await page.evaluate(async () => {
    const box = document.getElementById('followup-input');
    const bar = document.querySelector('.save-bar').getBoundingClientRect();
    // The follow-up box just above the save bar, where a review that has just arrived leaves it.
    window.scrollBy(0, box.getBoundingClientRect().bottom - bar.top + 4);
    box.focus({ preventScroll: true });
    window.qm.app.toast('Quillmark AI analysis saved.');
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    const t = document.getElementById('toast').getBoundingClientRect();
    const hits = (r) => t.left < r.right && r.left < t.right && t.top < r.bottom && r.top < t.bottom;
    return [box, ...document.querySelectorAll('.save-bar button')].filter((el) => hits(el.getBoundingClientRect())).map((el) => el.id || el.textContent.trim());
  });
  assert.deepEqual(covered, []);
});

// The controls a toast shown now covers: every control with a box that the toast's box meets and that is
// topmost at its middle (the toast takes no pointer).
const toastCovers = (page, message) => page.evaluate(async (text) => {
  window.qm.app.toast(text);
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const t = document.getElementById('toast').getBoundingClientRect();
  const covered = [];
  for (const control of document.querySelectorAll('input:not([type="hidden"]), textarea, select, button, a[href], [tabindex]:not([tabindex="-1"])')) {
    const r = control.getBoundingClientRect();
    if (!r.width || !r.height || !(t.left < r.right && r.left < t.right && t.top < r.bottom && r.top < t.bottom)) continue;
    const at = document.elementFromPoint(Math.min((r.left + r.right) / 2, innerWidth - 1), Math.min(Math.max((r.top + r.bottom) / 2, 0), innerHeight - 1));
    if (at && control.contains(at)) covered.push(control.id || control.dataset.action || control.textContent.trim());
  }
  return covered;
}, message);

test('at 1000 × 800 and 480 × 600 a toast covers no control on any screen: not the tabs, the top bar, the calendar or the save bar', async () => {
  const trades = Array.from({ length: 12 }, (_, i) => trade(`t${i}`, `2026-03-${String(i + 1).padStart(2, '0')}`));
  const { page } = await journalWith(trades);
  for (const [width, height] of [[1000, 800], [480, 600]]) {
    await page.setViewportSize({ width, height });
    for (const view of ['journal', 'weekly', 'analytics', 'chat', 'settings']) {
      await page.evaluate((v) => {
        window.qm.app.navigate(v);
        window.scrollTo(0, 0);
      }, view);
      assert.deepEqual(await toastCovers(page, 'Trade saved! ✓'), [], `${view} at ${width} × ${height}`);
    }
    await page.evaluate(() => window.qm.app.navigate('journal'));
    await openInEditor(page, 't11');
    await page.evaluate(() => window.scrollTo(0, 0));
    assert.deepEqual(await toastCovers(page, 'Trade saved! ✓'), [], `the editor at ${width} × ${height}`);
    await page.click('.ed-top [data-action="cancelTradeEdit"]');
    await page.waitForSelector('.trade-editor', { state: 'detached' });
  }
  assert.deepEqual(page.pageErrors, []);
});

test('"Trade saved! ✓" comes once the trade is written, while the draft\'s cleanup still waits and before the list is drawn again', async () => {
  const { page, app } = await journalWith([trade('t1', '2026-03-02')]);
  await openInEditor(page, 't1');
  await page.fill('textarea[data-field="lessons"]', 'Held the runner to the target.');
  // A slow disk for the draft: its cleanup never answers. The toast, when it shows, finds the editor still drawn.
  await page.evaluate(() => {
    const send = window.fetch;
    window.fetch = (url, init = {}) => {
      const body = typeof init.body === 'string' ? init.body : '';
      return /"(read_json|delete_json)"/.test(body) && body.includes('trade_draft') ? new Promise(() => {}) : send(url, init);
    };
    new MutationObserver((changes, observer) => {
      if (document.getElementById('toast').textContent !== 'Trade saved! ✓') return;
      window.editorShownWithAnswer = document.querySelector('.trade-editor') !== null;
      observer.disconnect();
    }).observe(document.getElementById('toast'), { childList: true, characterData: true, subtree: true });
  });
  await page.click('[data-action="saveTrade"]');
  await page.waitForFunction(() => window.editorShownWithAnswer !== undefined);
  assert.equal(await page.evaluate(() => window.editorShownWithAnswer), true, 'the answer comes before the list is drawn again');
  await page.waitForSelector('.trade-card[data-trade-id="t1"]');
  assert.equal((await readJson(join(app, 'data/profiles/p1.json'))).trades[0].lessons, 'Held the runner to the target.');
});
