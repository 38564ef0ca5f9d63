import test from 'node:test';
import assert from 'node:assert/strict';
import {
  backtestDownloadLabel, backtestDownloadStatusText, creationRowText, downloadDetailsLines, downloadIndicatorLabel,
} from '../../../src/backtest/setup/status-text.js';
import { createWindowedStatus } from '../../../src/backtest/setup/download-status.js';

const status = (phase, currentSymbol = '') => {
  const s = createWindowedStatus({ profileId: 'p', historyFrom: '2023-12-18', endDate: '2024-06-30', requestedEnd: '2024-02-29', symbols: ['XAUUSD', 'EURUSD'] });
  s.markets.XAUUSD.ranges = [{ from: '2023-12-18', to: '2024-02-29' }];
  s.markets.XAUUSD.through = '2024-02-29';
  return Object.assign(s, { phase, currentSymbol });
};

test('market labels', () => {
  const cases = [['complete', 'Complete'], ['needs-attention', 'Needs attention'], ['paused', 'Paused—resume download'],
    ['retrying', 'Retrying automatically'], ['downloading', 'Downloading'], ['ready', 'Ready'], ['waiting', 'Waiting'], [undefined, 'Waiting']];
  for (const [phase, label] of cases) assert.equal(backtestDownloadLabel({ phase }), label, phase);
});

test('windowed summaries and toolbar labels', () => {
  const cases = [
    [status('downloading', 'EURUSD'), '1 / 2 markets ready · Preparing EURUSD', 'Downloading…'],
    [status('needs-attention'), '1 / 2 markets ready · Download needs attention', 'Interrupted · Retry'],
    [status('paused'), '1 / 2 markets ready · Paused', 'Paused · Resume'],
    [status('queued'), '1 / 2 markets ready · Queued', 'Queued…'],
  ];
  for (const [s, summary, label] of cases) {
    assert.equal(backtestDownloadStatusText(s), summary);
    assert.equal(downloadIndicatorLabel(s), label);
  }
  const all = status('ready');
  all.markets.EURUSD.ranges = [{ from: '2023-12-18', to: '2024-03-05' }];
  assert.equal(backtestDownloadStatusText(all), 'All 2 markets ready through 2024-02-29');
  assert.equal(downloadIndicatorLabel(all), null);
  assert.equal(downloadIndicatorLabel(null), 'Status unavailable');
});

test('creation rows and details', () => {
  const s = status('downloading', 'EURUSD');
  s.markets.EURUSD.segmentFrom = '2023-12-18';
  s.markets.EURUSD.segmentTo = '2023-12-24';
  assert.equal(creationRowText(s, 'XAUUSD'), 'Ready');
  assert.equal(creationRowText(s, 'EURUSD'), 'Preparing 2023-12-18 – 2023-12-24');
  s.markets.EURUSD.error = 'Market data server timeout';
  assert.equal(creationRowText(s, 'EURUSD'), 'Market data server timeout');
  const details = downloadDetailsLines(s);
  assert.equal(details.lines[0].text, 'XAUUSD · Waiting · available through 2024-02-29');
  assert.equal(details.target, 'Background preparation target: 2023-12-18 – 2024-02-29. Saved data beyond this target is retained. Session end: 2024-06-30.');
});

test('older statuses summarise their share of covered days', () => {
  const legacy = { startDate: '2024-01-01', endDate: '2024-01-10', symbols: ['A', 'B'], phase: 'downloading', currentSymbol: 'B',
    markets: { A: { phase: 'complete', through: '2024-01-10' }, B: { phase: 'downloading', through: '2024-01-05' } } };
  assert.equal(backtestDownloadStatusText(legacy), '75% complete · downloading B');
  legacy.markets.B.phase = 'needs-attention';
  assert.equal(backtestDownloadStatusText(legacy), '75% complete · 1 market needs attention');
});

test('the replay status names the shown market\'s download until it completes', async () => {
  const { replayDownloadLabel } = await import('../../../src/backtest/setup/status-text.js');
  const status = (phase, ranges) => ({ windowed: true, historyFrom: '2024-01-01', markets: { EURUSD: { phase, ranges } } });
  const through = [{ from: '2024-01-01', to: '2024-02-29' }];
  const cases = [
    [status('downloading', through), { atLastBar: true, endDate: '2024-06-30' }, 'Waiting for more market data · available through 2024-02-29'],
    [status('downloading', through), { atLastBar: false, endDate: '2024-06-30' }, 'Downloading · available through 2024-02-29'],
    [status('paused', []), { atLastBar: true, endDate: '2024-06-30' }, 'Paused—resume download'],
    [status('complete', through), { atLastBar: true, endDate: '2024-06-30' }, ''],
    [null, {}, ''],
  ];
  for (const [s, where, text] of cases) assert.equal(replayDownloadLabel(s, 'EURUSD', where), text, JSON.stringify(where));
});

test('the Historical data row and the market picker name each market\'s download label and its last day', async () => {
  const { historicalDataText, marketPickerText } = await import('../../../src/backtest/setup/status-text.js');
  const s = status('downloading', 'EURUSD');
  s.markets.EURUSD.phase = 'downloading';
  s.markets.XAUUSD.phase = 'complete';
  const cases = [
    [s, 'XAUUSD', 'Complete · available through 2024-02-29', 'XAUUSD · Complete · through 2024-02-29'],
    [s, 'EURUSD', 'Downloading', 'EURUSD · Downloading'],
    [s, 'GER40', '', 'GER40'],
    [{ ...s, phase: 'complete' }, 'XAUUSD', '', 'XAUUSD · Complete · through 2024-02-29'],
    [null, 'EURUSD', '', 'EURUSD'],
  ];
  for (const [st, symbol, row, picker] of cases) {
    assert.equal(historicalDataText(st, symbol), row, `${symbol} row`);
    assert.equal(marketPickerText(st, symbol), picker, `${symbol} picker`);
  }
});

test('the profile selector shows a backtest profile\'s summary only while its download is not complete', async () => {
  const { profileDownloadSummary } = await import('../../../src/backtest/setup/status-text.js');
  const cases = [
    [status('downloading', 'EURUSD'), '1 / 2 markets ready · Preparing EURUSD'],
    [status('paused'), '1 / 2 markets ready · Paused'],
    [status('complete'), ''],
    [null, ''],
  ];
  for (const [s, want] of cases) assert.equal(profileDownloadSummary(s), want, String(s?.phase));
});
