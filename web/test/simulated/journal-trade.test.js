// Journal trades made from closed simulated positions: New York facts around daylight-saving changes,
// labels and percentages, and the reconciliation that keeps positions and trades matched.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  backtestClosedToJournalTrade, backtestEvidenceDefaults, backtestJournalFacts, backtestNyFacts, reconcileBacktestJournalTrades,
  repairBacktestEntrySessions,
} from '../../src/simulated/index.js';
import { DEFAULT_SECTIONS } from '../../src/lib/index.js';

const at = (iso) => Date.parse(iso) / 1000;

test('New York facts: date, weekday, session and label of an instant, in winter and summer time', () => {
  const cases = [
    // [instant, date, day, session, label]
    ['2024-01-10T12:59:00Z', '2024-01-10', 'Wednesday', 'London', '01/10/2024 07:59 NY'],
    ['2024-01-10T13:00:00Z', '2024-01-10', 'Wednesday', 'New York', '01/10/2024 08:00 NY'],
    ['2024-01-10T21:59:00Z', '2024-01-10', 'Wednesday', 'New York', '01/10/2024 16:59 NY'],
    ['2024-01-10T22:00:00Z', '2024-01-10', 'Wednesday', 'Asian', '01/10/2024 17:00 NY'],
    ['2024-07-10T07:00:00Z', '2024-07-10', 'Wednesday', 'London', '07/10/2024 03:00 NY'],
    ['2024-07-10T06:59:00Z', '2024-07-10', 'Wednesday', 'Asian', '07/10/2024 02:59 NY'],
    ['2024-07-11T03:30:00Z', '2024-07-10', 'Wednesday', 'Asian', '07/10/2024 23:30 NY'],
  ];
  for (const [iso, date, day, session, label] of cases) {
    const facts = backtestNyFacts(at(iso));
    assert.deepEqual([facts.date, facts.day, facts.session, facts.label], [date, day, session, label], iso);
  }
  assert.equal(backtestNyFacts(null), null);
  assert.equal(backtestNyFacts('x'), null);
});

test('a close at 07:59 New York after an entry at 16:59 the day before: the close\'s date and weekday, the entry\'s session, across daylight changes', () => {
  const cases = [
    // [entry, close, date, day] — plain winter, the spring change night, plain summer, the autumn change night
    ['2024-01-09T21:59:00Z', '2024-01-10T12:59:00Z', '2024-01-10', 'Wednesday'],
    ['2024-03-08T21:59:00Z', '2024-03-11T11:59:00Z', '2024-03-11', 'Monday'], // Friday 16:59 EST → Monday 07:59 EDT
    ['2024-07-09T20:59:00Z', '2024-07-10T11:59:00Z', '2024-07-10', 'Wednesday'],
    ['2024-11-01T20:59:00Z', '2024-11-04T12:59:00Z', '2024-11-04', 'Monday'], // Friday 16:59 EDT → Monday 07:59 EST
  ];
  for (const [entry, close, date, day] of cases) {
    assert.equal(backtestNyFacts(at(entry)).label.slice(-8), '16:59 NY', entry);
    assert.equal(backtestNyFacts(at(close)).label.slice(-8), '07:59 NY', close);
    assert.deepEqual(backtestJournalFacts(at(entry), at(close)), { date, day, session: 'New York' }, close);
  }
});

const closed = (over = {}) => ({
  id: 'pos_1', symbol: 'EURUSD', side: 'buy', quantity: 1, initialQuantity: 1, entry: 1.1, exit: 1.102, sl: 1.099, initialSl: 1.098, tp: 1.102,
  openedAt: at('2024-01-09T21:59:00Z'), closedAt: at('2024-01-10T12:59:00Z'), grossPnl: 200, totalFees: 10, netPnl: 190, initialRisk: 200,
  rMultiple: 0.95, closeReason: 'take-profit', timeframe: '5m', partialCloses: [{ quantity: 1, exit: 1.102 }], executionCosts: { commission: 5 },
  orderId: null, balanceBeforeEntry: 10000, balanceAfter: 10190, ambiguous: false, ambiguityRule: '', journalTradeId: null, journalDetached: false,
  ...over,
});

test('the journal trade of a closed position: results, labels, percentages, slots and its first evidence', () => {
  const trade = backtestClosedToJournalTrade(closed(), { sections: DEFAULT_SECTIONS, profileId: 'p1', startingBalance: 10000, now: Date.UTC(2024, 0, 11) });
  assert.equal(trade.id, 'btj_pos_1');
  assert.deepEqual([trade.pair, trade.result, trade.date, trade.day, trade.session, trade.direction], ['EURUSD', 'Win', '2024-01-10', 'Wednesday', 'New York', 'Long']);
  assert.deepEqual([trade.rMultiple, trade.percentGain], ['+0.95R', '+1.90%']);
  assert.deepEqual(trade.replay, { datasetId: '', entryAt: '2024-01-09T16:59', timeZone: 'America/New_York' });
  assert.deepEqual(trade.charts.annotated.imgs, []);
  assert.equal(trade.charts.executed.img, null);
  assert.equal(trade.simulation.executionId, 'pos_1');
  assert.equal(trade.simulation.initialSl, 1.098);
  assert.equal(trade.simulation.finalSl, 1.099);
  assert.equal(trade.simulation.createdAt, '2024-01-11T00:00:00.000Z');
  assert.deepEqual(trade.backtestEvidence.requestedTimeframes, ['5m', '15m', '1h', '4h']);
  assert.equal(trade.backtestEvidence.status, 'preparing');
  assert.equal(trade.backtestEvidence.snapshotAvailable, false);

  const rows = [
    // [closed fields, result, R label, percent label]
    [{ netPnl: 1e-10, rMultiple: 0 }, 'Break even', '+0.00R', '+0.00%'],
    [{ netPnl: -1e-10, rMultiple: 0 }, 'Break even', '+0.00R', '-0.00%'],
    [{ netPnl: -50, rMultiple: -0.25, balanceBeforeEntry: 0 }, 'Loss', '-0.25R', '-0.25%'], // falls back to the starting balance of 20000
    [{ netPnl: 100, rMultiple: 1.255, balanceBeforeEntry: undefined }, 'Win', '+1.25R', '+0.50%'],
  ];
  for (const [fields, result, r, percent] of rows) {
    const t = backtestClosedToJournalTrade(closed(fields), { sections: [], profileId: 'p1', startingBalance: 20000 });
    assert.deepEqual([t.result, t.rMultiple, t.percentGain], [result, r, percent], JSON.stringify(fields));
  }
  const noBalance = backtestClosedToJournalTrade(closed({ netPnl: 100, balanceBeforeEntry: null }), { sections: [], profileId: 'p1' });
  assert.equal(noBalance.percentGain, '+1.00%', 'without any balance 10000 is used');

  const captured = backtestClosedToJournalTrade(closed({ side: 'sell', journalTradeId: 'kept' }), { sections: DEFAULT_SECTIONS, profileId: 'p1', capture: 'data:image/jpeg;base64,AA' });
  assert.equal(captured.id, 'kept');
  assert.equal(captured.direction, 'Short');
  assert.deepEqual(
    { ...captured.charts.executed },
    { img: 'data:image/jpeg;base64,AA', note: 'Automatically captured simulated execution chart with entry and exit markers.', aiInclude: true, source: 'auto-backtest-capture' },
  );
  assert.equal(captured.backtestEvidence.snapshotAvailable, true);
});

test('default evidence timeframes', () => {
  assert.deepEqual(backtestEvidenceDefaults('1m'), ['1m', '5m', '15m', '1h']);
  assert.deepEqual(backtestEvidenceDefaults('3m'), ['3m', '15m', '1h', '4h']);
  assert.deepEqual(backtestEvidenceDefaults('15m'), ['15m', '1h', '4h', '1D']);
  assert.deepEqual(backtestEvidenceDefaults('1h'), ['1h', '4h', '1D']);
  assert.deepEqual(backtestEvidenceDefaults('2h'), ['2h', '1h', '4h', '1D']);
});

test('reconciliation: a trade deleted by hand comes back once with the same id; a detached position stays out; links are written back', () => {
  const state = { startingBalance: 10000, closedPositions: [closed({ journalTradeId: 'old' }), closed({ id: 'pos_2', journalDetached: true }), closed({ id: 'pos_3', journalDetached: undefined })] };
  const linked = { id: 'mine', session: 'New York', simulation: { source: 'simulated-backtest', executionId: 'pos_3', session: 'New York' } };
  const first = reconcileBacktestJournalTrades([linked], state, { sections: DEFAULT_SECTIONS, profileId: 'p1' });
  assert.equal(first.changed, true);
  assert.deepEqual(first.trades.map((t) => t.id), ['mine', 'old']);
  assert.equal(state.closedPositions[2].journalTradeId, 'mine');
  assert.deepEqual(state.closedPositions.map((p) => p.journalDetached), [false, true, false], 'both link fields are set; a detached one stays detached');
  const again = reconcileBacktestJournalTrades(first.trades, state, { sections: DEFAULT_SECTIONS, profileId: 'p1' });
  assert.equal(again.changed, false, 'nothing is made twice');
  assert.equal(again.trades.length, 2);
});

test('session repair takes the session of the execution\'s entry', () => {
  const trade = { id: 't', session: 'Asian', simulation: { source: 'simulated-backtest', executionId: 'pos_1', session: 'Asian', openedAt: at('2024-01-10T02:00:00Z') } };
  const byPosition = repairBacktestEntrySessions([trade], [closed()]);
  assert.equal(byPosition.changed, true);
  assert.deepEqual([byPosition.trades[0].session, byPosition.trades[0].simulation.session], ['New York', 'New York']);
  const byOwnTime = repairBacktestEntrySessions([trade], []);
  assert.equal(byOwnTime.changed, false, 'its own opening (21:00 New York) is Asian');
});

test('two windows that reconcile the same deleted trade at once save it once', async () => {
  const { mergeProfileSaveSnapshots } = await import('../../src/profiles/profile-merge.js');
  const stored = { trades: [], backtest: { startingBalance: 10000, closedPositions: [closed({ journalTradeId: 'btj_pos_1' })] } };
  const inWindow = () => {
    const doc = structuredClone(stored);
    doc.trades = reconcileBacktestJournalTrades(doc.trades, doc.backtest, { sections: [], profileId: 'p1', now: 0 }).trades;
    return doc;
  };
  const first = inWindow();
  const merged = mergeProfileSaveSnapshots(stored, first, inWindow());
  assert.deepEqual(merged.trades.map((t) => t.id), ['btj_pos_1']);
});
