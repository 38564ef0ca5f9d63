// Markup of simulated trades: the closed-trades list, the locked summary, the deletion question and the
// evidence panel, whose error text (it may hold paths) is escaped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  backtestAiFrames, backtestEvidencePanelMarkup, closedTradesMarkup, deleteClosedQuestionMarkup, simulatedSummaryMarkup,
} from '../../src/simulated/index.js';

const closedAt = Date.UTC(2024, 0, 10, 12, 59) / 1000;
const position = (i, over = {}) => ({ id: `c${i}`, symbol: 'GER40', side: 'sell', quantity: 0, initialQuantity: 1, entry: 16754.3, exit: 16700, netPnl: 54.3, rMultiple: 1.5, closeReason: 'take-profit', closedAt, ...over });

test('the closed-trades list: newest first, at most 20, prices at the market\'s precision, journal state and delete', () => {
  const state = { currency: 'EUR', closedPositions: Array.from({ length: 22 }, (_, i) => position(i)) };
  state.closedPositions[21] = position(21, { journalDetached: true, side: 'buy', netPnl: -3 });
  const markup = String(closedTradesMarkup(state, { open: true, linkedIds: new Set(['c20', 'c21']) }));
  const rows = [...markup.matchAll(/data-position-id="(c\d+)">\s*<td>/g)].map((m) => m[1]);
  assert.equal(rows.length, 20);
  assert.deepEqual(rows.slice(0, 3), ['c21', 'c20', 'c19']);
  for (const text of ['<td>16754.30</td>', '<td>16700.00</td>', 'Long · take-profit', '<td>1.50R</td>', 'EUR 54.30', 'Showing the 20 most recent trades', '>22<', ' open']) {
    assert.ok(markup.includes(text), text);
  }
  assert.match(markup, /data-position-id="c21">.*?<td>Detached<\/td>/s);
  assert.match(markup, /data-position-id="c20">.*?<td>Journaled<\/td>/s);
  assert.match(markup, /data-position-id="c19">.*?<td>Detached<\/td>/s, 'a position without a journal trade is detached');
  assert.match(markup, /class="loss">EUR -3\.00/);
  const empty = String(closedTradesMarkup({ closedPositions: [] }, { open: false, linkedIds: new Set() }));
  assert.ok(empty.includes('No closed simulated trades') && !empty.includes(' open'));
});

test('the summary card and the deletion question', () => {
  const trade = { id: 't', simulation: { source: 'simulated-backtest', executionId: 'c1', symbol: 'EURUSD', entry: 1.1, exit: 1.10234, netPnl: 23.4, rMultipleLabel: '+1.17R', closeReason: 'take-profit', closedAt } };
  const summary = String(simulatedSummaryMarkup(trade, { currency: 'USD' }));
  for (const text of ['Simulated backtest', 'Execution fields are locked', '1.10000 → 1.10234', 'USD 23.40', '+1.17R', 'take-profit · 01/10/2024 07:59 NY']) assert.ok(summary.includes(text), text);
  assert.equal(String(simulatedSummaryMarkup({ id: 'x' })), '');
  const question = String(deleteClosedQuestionMarkup(position(1), 'USD'));
  assert.ok(question.includes('Delete this simulated trade?'));
  assert.ok(question.includes('The closed trade and its journal entry will be removed, and USD 54.30 in net P&amp;L will be reversed from the simulated balance. This cannot be undone.'));
  assert.ok(question.includes('GER40</b> · Short · 01/10/2024 07:59 NY'));
});

test('the evidence panel escapes its error, marks pending frames and offers the add list', () => {
  const trade = {
    id: 't', simulation: { source: 'simulated-backtest', executionId: 'c1' },
    backtestEvidence: { status: 'unavailable', error: 'Could not read <b>/data/"x"</b>', snapshotAvailable: false, timeframes: [{ timeframe: '5m', candles: [{}, {}], omittedCandles: 0, derived: { trend: 'up' } }], aiIncludedTimeframes: [] },
  };
  const markup = String(backtestEvidencePanelMarkup(trade, { draft: ['5m', '1h'], canChange: true, addable: ['4h'] }));
  assert.ok(markup.includes('Could not read &lt;b&gt;/data/&quot;x&quot;&lt;/b&gt;'));
  assert.ok(!markup.includes('<b>/data'));
  assert.ok(markup.includes('2 candles stored · Profile OHLC · Journal chart capture: unavailable'));
  assert.match(markup, /data-timeframe="5m">/, 'a stored frame has its box, unchecked when AI may not read it');
  assert.match(markup, /1h <span class="hint">pending<\/span>/);
  assert.ok(markup.includes('<option value="4h">4h</option>'));
  assert.ok(markup.includes('2/6 selected timeframes'));
  const locked = String(backtestEvidencePanelMarkup(trade, { draft: ['5m'], canChange: false, addable: [] }));
  assert.ok(locked.includes('The original execution is unavailable.') && !locked.includes('Update evidence'));
  const none = String(backtestEvidencePanelMarkup({ ...trade, backtestEvidence: null }, { draft: [], canChange: true, addable: [] }));
  assert.ok(none.includes('No structured evidence has been generated for this simulated trade.') && none.includes('>Generate<'));
  assert.deepEqual(backtestAiFrames({ timeframes: [{ timeframe: '5m' }, { timeframe: '1h' }] }), ['5m', '1h']);
  assert.deepEqual(backtestAiFrames({ timeframes: [{ timeframe: '5m' }, { timeframe: '1h' }], aiIncludedTimeframes: ['1h', '4h'] }), ['1h']);
});
