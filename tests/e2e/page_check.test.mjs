// Every screen and dialog of a journal profile, at 1000 × 800 and 480 × 600, in every preset
// theme: none is wider than the window, its text reads at 4.5:1, and each form control has a
// label and the theme's input style.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';

import { pageFaults } from './page-faults.mjs';
import { openJournalProfile } from './profile_fixtures.mjs';

// The presets, and custom themes whose page and panels contrast (text on either must follow its own background).
const THEMES = ['white', 'gray', 'black', 'green', { bg: '#ffffff', panel: '#1d4ed8', ac: '#facc15' }, { bg: '#0b0b0b', panel: '#f5f5f5', ac: '#15803d' }];
const themeName = (theme) => (typeof theme === 'string' ? theme : `custom ${theme.bg}/${theme.panel}`);
const SIZES = [[1000, 800], [480, 600]];

const trades = Array.from({ length: 12 }, (_, i) => ({
  id: `t${i}`, pair: i % 2 ? 'EURUSD' : 'GBPUSD', date: `2026-0${1 + (i % 6)}-1${i % 10}`, result: ['Win', 'Loss', 'BE'][i % 3],
  percentGain: i % 3 ? '+1%' : '-0.5%', rMultiple: i % 3 ? '+2R' : '-1R', linkedIds: [], charts: {}, starred: i % 4 === 0,
}));

let page;
before(async () => {
  page = await openJournalProfile(trades);
});

const action = (name, dataset = {}) => page.evaluate(([n, d]) => {
  const element = document.createElement('button');
  Object.assign(element.dataset, d);
  return window.qm.app.runAction(n, element);
}, [name, dataset]);

const showView = async (view) => {
  await action('switchView', { view });
  await page.waitForFunction((v) => window.qm.app.store.get('app').view === v, view);
};

// Each screen: how to get there from the journal list, and a selector that shows it is there.
const SCREENS = [
  ['journal list', () => showView('journal'), '.trade-card'],
  ['weekly review', () => showView('weekly'), '.tab.active[data-view="weekly"]'],
  ['analytics', () => showView('analytics'), '.tab.active[data-view="analytics"]'],
  ['settings', () => showView('settings'), '#quillmark-account-card'],
  ['trade editor', async () => { await showView('journal'); await action('openNewTrade'); }, '#trade-pair'],
  ['link picker', async () => { await showView('journal'); await action('openNewTrade'); await page.waitForSelector('#trade-pair'); await action('openLinkPicker'); }, '#modal'],
  ['filters dialog', async () => { await showView('journal'); await action('openJournalFiltersModal'); }, '#modal'],
  ['rules editor', async () => { await showView('settings'); await action('openTradingRulesEditor'); }, '.tr-label'],
  ['criterion dialog', async () => {
    await showView('settings');
    await action('openTradingRulesEditor');
    await action('openTradingCriterionDialog', { index: '0' });
  }, '#tr-dialog-label'],
  ['profile selector', () => page.evaluate(() => window.qm.profiles.renderProfileSelector()), '.profile-selector'],
];

async function leave() {
  await action('closeModal');
  await action('cancelTradingRulesEditor');
  await showView('journal');
  if (await page.$('#trade-pair')) await action('cancelTradeEdit');
  await page.waitForSelector('#trade-pair', { state: 'detached' });
}

test('every screen and dialog fits the window, reads at 4.5:1 and labels and styles its controls, in every preset theme and two custom ones', { timeout: 600_000 }, async () => {
  const faults = new Map(); // fault → where it was seen
  for (const theme of THEMES) {
    await page.evaluate((t) => {
      if (typeof t === 'string') return window.qm.themes.setTheme(t);
      window.qm.app.store.update('app', { customColors: t });
      return window.qm.themes.previewCustomThemeLive();
    }, theme);
    await page.evaluate(() => { document.body.style.transition = 'none'; });
    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      for (const [screen, open, ready] of SCREENS) {
        await open();
        await page.waitForSelector(ready);
        for (const fault of await page.evaluate(pageFaults)) {
          const key = `${themeName(theme)}: ${fault}`;
          faults.set(key, [...(faults.get(key) ?? []), `${width}×${height} ${screen}`]);
        }
        await leave();
      }
    }
  }
  const report = [...faults].map(([fault, where]) => `${fault} (${where.length}×, first at ${where[0]})`);
  assert.equal(report.length, 0, report.join('\n'));
  assert.deepEqual(page.pageErrors, []);
});

test('the check sees a bare control, faint text and a page wider than the window', async () => {
  await page.setViewportSize({ width: 480, height: 600 });
  await page.evaluate(() => {
    const box = document.createElement('div');
    box.id = 'planted';
    const bare = document.createElement('input');
    bare.id = 'bare';
    bare.style.background = '#fafafa';
    const faint = document.createElement('p');
    faint.id = 'faint';
    faint.textContent = 'faint';
    Object.assign(faint.style, { color: '#bbbbbb', background: '#ffffff' });
    const wide = document.createElement('div');
    Object.assign(wide.style, { width: '900px', height: '4px' });
    box.append(bare, faint, wide);
    document.body.append(box);
  });
  const faults = await page.evaluate(pageFaults);
  await page.evaluate(() => document.getElementById('planted').remove());
  for (const pattern of [/^the page is \d+ px wider/, /^no label: input#bare/, /^control not in the theme's input style: input#bare/, /^text at 1\.\d+:1: p#faint/]) {
    assert.ok(faults.some((fault) => pattern.test(fault)), `${pattern} in ${faults.join('\n')}`);
  }
});
