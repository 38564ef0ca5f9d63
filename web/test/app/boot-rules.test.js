import { test } from 'node:test';
import assert from 'node:assert/strict';
import { windowRoute } from '../../src/app/boot-rules.js';
import { downloadStatusWins, settleInterruptedDownload } from '../../src/market/download-rules.js';
import { blankTrade, newTradeId } from '../../src/lib/blank-trade.js';
import { createInitialState } from '../../src/profiles/state.js';

test('a window routes by its query or, when the query was dropped, by its label, to a registered kind', () => {
  const kinds = ['backtest-charts', 'trading-rules'];
  const cases = [
    [{ search: '?window=trading-rules', label: 'trading-rules' }, 'trading-rules'],
    [{ search: '', label: 'trading-rules' }, 'trading-rules'],
    [{ search: '?backtest-charts=1', label: 'main' }, 'backtest-charts'],
    [{ search: '', label: 'backtest-charts' }, 'backtest-charts'],
    [{ search: '?token=abc', label: 'main' }, 'main'],
    [{}, 'main'],
  ];
  for (const [input, route] of cases) assert.equal(windowRoute(input, kinds), route, JSON.stringify(input));
  assert.equal(windowRoute({ label: 'trading-rules' }), 'main', 'a kind nobody registered is the main window');
});

test('download status events replace older or equal statuses only', () => {
  const cases = [
    [null, { revision: 1 }, true],
    [{ revision: 3 }, { revision: 2 }, false],
    [{ revision: 2 }, { revision: 3 }, true],
    [{ revision: 2, updatedAt: '2024-01-02' }, { revision: 2, updatedAt: '2024-01-01' }, false],
    [{ revision: 2, updatedAt: '2024-01-02' }, { revision: 2, updatedAt: '2024-01-02' }, true],
    [{}, { revision: 0 }, true],
  ];
  for (const [held, incoming, wins] of cases) assert.equal(downloadStatusWins(held, incoming), wins, JSON.stringify([held, incoming]));
});

test('interrupted downloads settle at start', () => {
  const cases = [
    [{ phase: 'downloading', markets: { XAUUSD: { phase: 'downloading' }, EURUSD: { phase: 'complete' } } },
      { phase: 'paused', markets: { XAUUSD: { phase: 'paused' }, EURUSD: { phase: 'complete' } } }],
    [{ windowed: true, phase: 'downloading' }, { windowed: true, phase: 'queued' }],
    [{ windowed: true, phase: 'ready' }, { windowed: true, phase: 'ready' }],
    [{ windowed: true, phase: 'paused' }, { windowed: true, phase: 'paused' }],
    [{ phase: 'complete' }, null],
    [{ phase: 'needs-attention' }, null],
    [null, null],
  ];
  for (const [input, expected] of cases) assert.deepEqual(settleInterruptedDownload(input), expected, JSON.stringify(input));
});

test('a blank trade carries one slot per section and the profile defaults', () => {
  const s = createInitialState();
  s.lastJournalPair = 'EURUSD';
  s.profiles = [{ id: 'p', type: 'journal' }];
  s.activeProfileId = 'p';
  const t = blankTrade(s, new Date(2024, 6, 1, 9, 0));
  assert.equal(t.pair, 'EURUSD');
  assert.equal(t.date, '2024-07-01');
  assert.deepEqual(t.replay, { datasetId: '', entryAt: '2024-07-01T12:00', timeZone: 'America/New_York' });
  assert.deepEqual(t.charts.annotated, { imgs: [], note: '', aiInclude: true });
  assert.deepEqual(t.charts.m1, { img: null, note: '', aiInclude: false });
  assert.equal(Object.keys(t.charts).length, s.sections.length);
  assert.equal(t.newsImpact, 'None');
  s.profiles[0].type = 'backtest';
  assert.equal(blankTrade(s).pair, '');
  assert.match(newTradeId(1700000000000, 0.5), /^[0-9a-z]+$/);
});
