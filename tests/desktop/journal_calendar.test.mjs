// The journal's trade calendar in WebKitGTK at the smallest window, after the window narrows from
// 1000 to 480 px: a backtest day's net P&L wraps after its currency in its narrow cell, which grows
// to hold it, and a number too wide for the cell is shown short ("EUR -1.23M") rather than cut. (While the number itself could break anywhere, its line count changed with every
// width, and WebKitGTK at times kept a day button's height from the wider window, cutting it off.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';

import { probeBinary, seedOneProfile, startDesktop, visibleWindows, waitFor } from './desktop-harness.mjs';

// Set to a folder to keep pictures of the window for a look by eye.
const pictures = process.env.QUILLMARK_SCREENSHOT_DIR;

// A backtest profile in euros with one large loss on 2024-01-08, the calendar's P&L switched on. It
// holds EURUSD, the conversion market its gold needs, so opening it stages no download.
async function seed(dataHome) {
  const closed = {
    id: 'pos_1', symbol: 'XAUUSD', side: 'sell', status: 'closed', quantity: 1, initialQuantity: 1, entry: 2000, exit: 2100, orderId: 'ord_1',
    openedAt: 1000, closedAt: 2000, netPnl: -1234567.89, balanceBeforeEntry: 100000, balanceAfter: -1134567.89, journalTradeId: 'btj_pos_1', journalDetached: false,
  };
  await seedOneProfile(dataHome, { id: 'b1', name: 'Euro test', type: 'backtest' }, {
    trades: [{
      id: 'btj_pos_1', pair: 'XAUUSD', date: '2024-01-08', result: 'Loss', percentGain: '-12.35%', linkedIds: [], charts: {},
      simulation: {
        source: 'simulated-backtest', executionId: 'pos_1', symbol: 'XAUUSD', nyDate: '2024-01-08', result: 'Loss', direction: 'Short',
        netPnl: -1234567.89, balanceBeforeEntry: 100000, balanceAfter: -1134567.89, percentGain: -12.35, percentGainLabel: '-12.35%', openedAt: 1000, closedAt: 2000,
      },
    }],
    backtest: {
      version: 4, symbol: 'XAUUSD', symbols: ['XAUUSD', 'EURUSD'], startDate: '2024-01-01', endDate: '2024-12-31', startingBalance: 100000, balance: -1134567.89,
      currency: 'EUR', replayCursorTime: 2600, chartTimeframe: '5m', calendarShowPnl: true,
      orders: [{ id: 'ord_1', status: 'filled', symbol: 'XAUUSD' }], positions: [], closedPositions: [closed],
      ledger: [{ id: 'evt_0', type: 'position-closed', positionId: 'pos_1', orderId: 'ord_1' }],
    },
  }, { onboardingSeen: true });
}

test('at 480x600 a calendar day whose net P&L wraps after its currency grows to hold it, a number too wide shown short, never cut', async (t) => {
  const desktop = await startDesktop({ windowManager: true });
  t.after(desktop.stop);
  await seed(desktop.dataHome);
  const host = desktop.launch(probeBinary);
  await host.waitForBridge();
  const [id] = await waitFor('the main window', async () => {
    const windows = await visibleWindows(desktop, host.pid);
    return windows.length > 0 && windows;
  });
  await desktop.x(['wmctrl', '-i', '-r', id, '-b', 'remove,maximized_vert,maximized_horz']).catch(() => {});
  await desktop.x(['xdotool', 'windowsize', '--sync', id, '480', '600']);
  await waitFor('the small window', () => host.page('return window.innerWidth === 480;'));
  await waitFor('the day\'s P&L', () => host.page(`return Boolean(document.querySelector('.cal-cell[data-date="2024-01-08"] .cal-pnl'));`));
  const cell = await host.page(`const cell = document.querySelector('.cal-cell[data-date="2024-01-08"]');
    cell.scrollIntoView({ block: 'center' });
    const pnl = cell.querySelector('.cal-pnl');
    const box = cell.getBoundingClientRect();
    const text = pnl.getBoundingClientRect();
    const lineHeight = parseFloat(getComputedStyle(pnl).lineHeight) || parseFloat(getComputedStyle(pnl).fontSize) * 1.2;
    return { text: pnl.textContent, title: pnl.title, cut: pnl.scrollWidth > pnl.clientWidth, lines: Math.round(text.height / lineHeight), inside: text.bottom <= box.bottom + 0.5 && text.right <= box.right + 0.5,
      clipped: cell.scrollHeight > cell.clientHeight + 1 || cell.scrollWidth > cell.clientWidth + 1 };`);
  if (pictures) {
    await mkdir(pictures, { recursive: true });
    await host.snapshot('main', join(pictures, 'journal-calendar-pnl-480x600.png'));
  }
  assert.match(cell.title, /^EUR -1.?234.?567.89$/, 'the whole amount in its title');
  assert.match(cell.text, /^EUR -1.?234.?567.89$|^EUR -1.23?M$/, 'the amount as money, whole or short');
  assert.equal(cell.cut, false, `the amount is not cut (${cell.text})`);
  assert.ok(cell.lines >= 2, `the amount wraps in the narrow cell (${cell.lines} line)`);
  assert.deepEqual([cell.inside, cell.clipped], [true, false], 'the cell holds the amount');

  // The analytics page's calendar has less room in a day: the amount there is shown short enough to fit.
  await host.page(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Analytics').click(); return true;`);
  await waitFor('the analytics calendar', () => host.page(`return Boolean(document.querySelector('.an-cal-value[title]:not([title=""])'));`));
  const figure = await host.page(`const value = document.querySelector('.an-cal-value[title]:not([title=""])');
    value.scrollIntoView({ block: 'center' });
    return { text: value.textContent, title: value.title, cut: value.scrollWidth > value.clientWidth };`);
  if (pictures) await host.snapshot('main', join(pictures, 'analytics-calendar-480x600.png'));
  assert.match(figure.title, /^EUR -1.?234.?567.89$/);
  assert.match(figure.text, /^EUR -1.?234.?567.89$|^EUR -1.23?M$/);
  assert.equal(figure.cut, false, `the analytics amount is not cut (${figure.text})`);
});
