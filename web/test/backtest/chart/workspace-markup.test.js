import test from 'node:test';
import assert from 'node:assert/strict';
import { accountMarkup, gotoMarkup, NO_LEDGER_TEXT, panelsMarkup } from '../../../src/backtest/workspace/workspace-markup.js';
import { backtestState } from '../fixtures.js';

const quickJumps = (markup) => [...String(markup).matchAll(/bt-quick-jump" data-action="backtestJump" data-kind="(\w+)"/g)].map((m) => m[1]);

test('only starred jumps stand beside Go to; unstarring one takes its button away', () => {
  const cases = [[['asian', 'day'], ['asian', 'day']], [['day'], ['day']], [[], []], [['day', 'london'], ['london', 'day']]];
  for (const [favorites, shown] of cases) assert.deepEqual(quickJumps(gotoMarkup(favorites)), shown, favorites.join());
  const markup = String(gotoMarkup(['london']));
  assert.match(markup, /data-key="london"\s+title="Remove quick button" aria-pressed="true">★/);
  assert.match(markup, /data-key="asian"\s+title="Show beside Go to" aria-pressed="false">☆/);
  assert.match(markup, /data-kind="session" title="Jump to next session \(Z\)"/);
  assert.match(markup, /data-action="openReplayJumpSettings">Session Settings/);
});

test('the panels write prices at the market\'s precision', () => {
  const state = backtestState({ symbols: ['EURUSD', 'GER40'] });
  state.positions.push({ id: 'p1', symbol: 'EURUSD', side: 'buy', quantity: 1, entry: 1.09654, sl: 1.0985800000000001, tp: 1.1 });
  const markup = String(panelsMarkup(state, { formatDateTime: String }));
  for (const text of ['<td>1.09654</td>', '<td>1.09858</td>', '<td>1.10000</td>']) assert.ok(markup.includes(text), text);
});

test('the panels show used margin and open risk, each position\'s side, remaining quantity and P&L, each order\'s expiry and the ledger\'s New York times', () => {
  const state = backtestState({ symbols: ['EURUSD'] });
  assert.ok(String(panelsMarkup(state, { formatDateTime: String })).includes(`<li class="bt-ledger-empty">${NO_LEDGER_TEXT}</li>`));
  const account = String(accountMarkup(state, { equity: 10012.5, margin: 1096.54, freeMargin: 8915.96, openRisk: 204 })).replace(/\s+/g, ' ');
  assert.match(account, /Balance 10000\.00 USD.*Equity 10012\.50.*Used margin 1096\.54.*Free margin 8915\.96.*Open risk 204\.00/);
  state.positions.push(
    { id: 'p1', symbol: 'EURUSD', side: 'sell', quantity: 0.5, initialQuantity: 1, entry: 1.09654, sl: 1.1, tp: 1.09 },
    { id: 'p2', symbol: 'EURUSD', side: 'buy', quantity: 1, initialQuantity: 1, entry: 1.09654, sl: 1.09, tp: 1.1 },
  );
  // 10:00 New York on 8 January 2024 is 15:00 UTC; the order expires at 16:30 New York.
  const at = Date.UTC(2024, 0, 8, 15) / 1000;
  state.orders.push(
    { id: 'o1', symbol: 'EURUSD', side: 'buy', type: 'limit', status: 'pending', quantity: 1, entry: 1.09, sl: 1.08, tp: 1.1, expiresAt: at + 6.5 * 3600 },
    { id: 'o2', symbol: 'EURUSD', side: 'sell', type: 'stop', status: 'pending', quantity: 1, entry: 1.08, sl: 1.09, tp: 1.07, expiresAt: null },
  );
  state.ledger.push({ id: 'e1', type: 'position-opened', recordedAt: '2026-01-01T00:00:00Z', replayTime: at, symbol: 'EURUSD', detail: 'Buy 1 @ 1.09654' });
  const markup = String(panelsMarkup(state, { formatDateTime: String, pnlOf: (p) => (p.id === 'p1' ? 12.5 : -3) }));
  const cells = (cls) => [...markup.matchAll(new RegExp(`<tr class="${cls}"[^>]*>([\\s\\S]*?)</tr>`, 'g'))]
    .map((m) => [...m[1].matchAll(/<td[^>]*>([^<]*)</g)].map((c) => c[1].trim()));
  assert.deepEqual(cells('bt-position').map((r) => [r[1], r[2], r[6]]), [['Short', '0.5 of 1', '+12.50'], ['Long', '1', '-3.00']]);
  assert.deepEqual(cells('bt-order').map((r) => [r[1], r[6]]), [['Long limit', 'Mon 08 Jan &#39;24 16:30 NY'], ['Short stop', 'GTC']]);
  assert.match(markup, /<time class="bt-ledger-time">Mon 08 Jan &#39;24 10:00<\/time> <b>/);
});

test('the shown market waits for its replay day before its chart loads', async () => {
  const { shownMarketPreparation } = await import('../../../src/backtest/replay-model/replay-gating.js');
  const at = (day) => Date.parse(`${day}T12:00:00Z`) / 1000;
  const status = { windowed: true, historyFrom: '2024-01-01', requestedEnd: '2024-02-29', markets: { EURUSD: { ranges: [{ from: '2024-01-01', to: '2024-01-31' }] } } };
  const cases = [
    [status, 'EURUSD', at('2024-01-15'), null],
    [status, 'EURUSD', at('2024-02-10'), { requestedEnd: '2024-02-29' }],
    [status, 'EURUSD', at('2024-03-10'), { requestedEnd: '2024-03-10' }],
    [status, 'GER40', at('2024-02-10'), null],
    [{ ...status, windowed: false }, 'EURUSD', at('2024-02-10'), null],
    [null, 'EURUSD', at('2024-02-10'), null],
  ];
  for (const [s, symbol, seconds, want] of cases) assert.deepEqual(shownMarketPreparation(s, symbol, seconds), want, `${symbol} ${seconds}`);
});

test('the session card shows the Historical data row with Details until the download completes; the picker lists download labels', async () => {
  const { workspaceMarkup } = await import('../../../src/backtest/workspace/workspace-markup.js');
  const state = backtestState({ symbols: ['EURUSD', 'GER40'] });
  const downloadStatus = {
    windowed: true, phase: 'downloading', historyFrom: '2024-01-01',
    markets: { EURUSD: { phase: 'ready', ranges: [{ from: '2024-01-01', to: '2024-01-31' }] }, GER40: { phase: 'waiting', ranges: [] } },
  };
  const args = { profileName: 'P', state, symbol: 'EURUSD', timeframe: '5m', playback: { timeframe: '1m', speed: '1' }, inWindow: false };
  const markup = String(workspaceMarkup({ ...args, downloadStatus }));
  assert.match(markup, /Historical data<\/span> <span class="bt-history-text">Ready · available through 2024-01-31<\/span>\s*<button class="btn btn-sm" data-action="showBacktestDownloadDetails">Details/);
  assert.match(markup, />EURUSD · Ready · through 2024-01-31<\/option>/);
  assert.match(markup, />GER40 · Waiting<\/option>/);
  const complete = String(workspaceMarkup({ ...args, downloadStatus: { ...downloadStatus, phase: 'complete' } }));
  assert.doesNotMatch(complete, /Historical data/);
  assert.doesNotMatch(String(workspaceMarkup(args)), /Historical data/);
});
