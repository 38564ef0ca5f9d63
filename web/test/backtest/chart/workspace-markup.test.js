import test from 'node:test';
import assert from 'node:assert/strict';
import { gotoMarkup, panelsMarkup } from '../../../src/backtest/chart/workspace-markup.js';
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

test('the shown market waits for its replay day before its chart loads', async () => {
  const { shownMarketPreparation } = await import('../../../src/backtest/chart/replay-gating.js');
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
  const { workspaceMarkup } = await import('../../../src/backtest/chart/workspace-markup.js');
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
