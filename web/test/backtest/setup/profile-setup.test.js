import test from 'node:test';
import assert from 'node:assert/strict';
import {
  addMarket, assumptionsError, assumptionsValid, automaticEnd, createdBacktestFields, creationError, defaultBacktestDraft,
  draftChanged, draftSnapshot, editedBacktestFields, editError, editExtends, historyFromOf, legacyProfileSetup, periodNote,
  pickerFocusAfterKey, priceUnit, profileDraftKey, randomStart, rangeSummary, readDraft, restoredBacktestDraft,
  updatedAssumptionsFields,
  windowedBacktestState,
} from '../../../src/backtest/setup/profile-setup.js';
import { isWeekend } from '../../../src/backtest/setup/days.js';

const LATEST = '2026-12-13';

// A small deterministic generator, so a failing start can be reproduced.
function seeded(seed) {
  let x = seed >>> 0;
  return () => {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    return x / 2 ** 32;
  };
}

test('spread units per market', () => {
  const cases = [['EURUSD', 0.0001], ['EURJPY', 0.01], ['USDJPY', 0.01], ['XAUUSD', 0.01], ['XAGUSD', 0.001], ['BTCUSD', 1], ['US30', 0.1], ['GER40', 0.1]];
  for (const [symbol, unit] of cases) assert.equal(priceUnit(symbol), unit, symbol);
});

test('history starts 14 days early, never before 2012-01-01', () => {
  assert.equal(historyFromOf('2024-01-01'), '2023-12-18');
  assert.equal(historyFromOf('2012-01-10'), '2012-01-01');
});

test('the creator refuses what it cannot prepare, in order', () => {
  const ok = { name: 'Gold', startDate: '2024-01-01', endDate: '2024-06-30', periodMode: 'custom', markets: ['XAUUSD'], assumptions: {} };
  const cases = [
    ['valid', {}, {}, ''],
    ['negative spread', { assumptions: { XAUUSD: { spread: -1 } } }, {}, 'Enter valid non-negative costs and positive custom margin for XAUUSD.'],
    ['fixed margin 0', { assumptions: { XAUUSD: { marginMode: 'fixed', marginPerUnit: 0 } } }, {}, 'Enter valid non-negative costs and positive custom margin for XAUUSD.'],
    ['text commission', { assumptions: { XAUUSD: { commission: 'x' } } }, {}, 'Enter valid non-negative costs and positive custom margin for XAUUSD.'],
    ['end after the latest day', { endDate: '2026-12-14' }, {}, 'Choose an end date no later than the latest completed day.'],
    ['download running', {}, { downloadRunning: true }, 'Another market-data download is running. Pause it before creating a new backtesting profile.'],
    ['no name', { name: '  ' }, {}, 'Enter a profile name.'],
    ['no market', { markets: [] }, {}, 'Choose a permitted number of markets.'],
    ['six markets', { markets: ['XAUUSD', 'EURUSD', 'GBPUSD', 'US30', 'BTCUSD', 'USDJPY'] }, {}, 'Choose a permitted number of markets.'],
    ['end before start', { endDate: '2023-12-31' }, {}, 'Choose a valid backtest date range.'],
    ['no start', { startDate: '' }, {}, 'Choose a valid backtest date range.'],
    ['before 2012', { startDate: '2011-12-31' }, {}, 'Choose a backtest start date on or after January 1, 2012.'],
    ['more than ten years', { startDate: '2012-01-01', endDate: '2022-01-01' }, {}, 'Choose an end date within ten years of the start date.'],
    ['automatic from 2012', { startDate: '2012-01-01', periodMode: 'automatic', endDate: '' }, {}, ''],
  ];
  for (const [name, change, context, expected] of cases) {
    assert.equal(creationError({ ...ok, ...change }, { latestDay: LATEST, ...context }), expected, name);
  }
  assert.equal(addMarket(['A', 'B', 'C', 'D', 'E'], 'F').error, 'Remove a market before adding another.');
  assert.deepEqual(addMarket(['A'], 'B').markets, ['A', 'B']);
  assert.equal(assumptionsValid({ spread: Infinity }), false);
});

test('200 random starts with a non-crypto market: none on a weekend', () => {
  const random = seeded(42);
  for (let i = 0; i < 200; i += 1) {
    const day = randomStart(LATEST, ['BTCUSD', 'EURUSD'], random);
    assert.ok(!isWeekend(day), day);
    assert.ok(day >= '2012-01-01' && day <= '2026-11-29', day);
  }
  const edge = randomStart('2024-03-17', ['EURUSD'], () => 0.999999); // last allowed day is Sunday 2024-03-03
  assert.equal(edge, '2024-03-01');
  const crypto = Array.from({ length: 200 }, (_, i) => randomStart(LATEST, ['BTCUSD'], seeded(i)));
  assert.ok(crypto.some(isWeekend), 'crypto-only profiles may start on a weekend');
});

test('a created profile: session, balance, strategy, replay start, preparation and set-up', () => {
  const form = {
    name: 'Gold', startDate: '2024-01-01', periodMode: 'automatic', markets: ['XAUUSD', 'EURUSD'], startingBalance: '',
    strategyDefinition: `  ${'x'.repeat(7000)}`, costs: true, assumptions: { EURUSD: { spread: '1.2', hedging: false } },
  };
  const f = createdBacktestFields(form, { latestDay: LATEST, recentMarkets: ['EURUSD'] });
  assert.equal(f.symbol, 'EURUSD');
  assert.equal(f.endDate, LATEST);
  assert.equal(f.balance, 10000);
  assert.equal(f.strategyDefinition.length, 6000);
  assert.equal(f.replayCursorTime, Date.UTC(2024, 0, 1, 5) / 1000, 'midnight in New York');
  assert.deepEqual(f.dataPreparation, { status: 'preparing', symbols: { XAUUSD: 'pending', EURUSD: 'pending' }, errors: {} });
  assert.equal(f.profileSetup.costs, true);
  assert.equal(f.profileSetup.markets.EURUSD.spread, 1.2);
  assert.equal(f.profileSetup.markets.EURUSD.hedging, false);
  assert.equal(f.profileSetup.markets.XAUUSD.leverage, 100);
  assert.equal(f.historyFrom, '2023-12-18');
});

test('a profile created from 2012-01-01 with an automatic end can still be renamed and edited', () => {
  const form = { name: 'Long run', startDate: '2012-01-01', periodMode: 'automatic', markets: ['XAUUSD'] };
  assert.equal(creationError(form, { latestDay: LATEST }), '');
  const saved = createdBacktestFields(form, { latestDay: LATEST });
  assert.equal(saved.endDate, '2021-12-31');
  assert.equal(automaticEnd('2012-01-01', LATEST), '2021-12-31');
  const edit = (change, context = {}) => editError(saved, { name: 'Renamed', periodMode: 'automatic', markets: ['XAUUSD'], ...change },
    { otherProfileNames: ['Other'], latestDay: LATEST, ...context });
  const cases = [
    ['rename', {}, {}, ''],
    ['add a market', { markets: ['XAUUSD', 'EURUSD'] }, {}, ''],
    ['custom end kept', { periodMode: 'custom', endDate: '2021-12-31' }, {}, ''],
    ['end past ten years', { periodMode: 'custom', endDate: '2022-01-02' }, {}, 'Choose an end date at or after the saved end, within ten years and no later than the latest completed day.'],
    ['end earlier', { periodMode: 'custom', endDate: '2021-06-30' }, {}, 'Choose an end date at or after the saved end, within ten years and no later than the latest completed day.'],
    ['remove a market', { markets: ['EURUSD'] }, {}, 'Keep all existing markets and choose at most five.'],
    ['name taken', { name: 'Other' }, {}, 'Enter a unique profile name.'],
    ['bad assumptions', { assumptions: { XAUUSD: { leverage: -5 } } }, {}, 'Check the execution assumptions for XAUUSD.'],
    ['adding while a download runs', { markets: ['XAUUSD', 'EURUSD'] }, { downloadRunning: true }, 'Pause or finish the current download in the main window before extending or adding markets.'],
    ['renaming while a download runs', {}, { downloadRunning: true }, ''],
    ['renaming in a chart window', {}, { secondaryWindow: true }, ''],
  ];
  for (const [name, change, context, expected] of cases) assert.equal(edit(change, context), expected, name);
});

test('an edit keeps stored hedging and marks added markets pending', () => {
  const saved = createdBacktestFields({ name: 'A', startDate: '2024-01-01', periodMode: 'custom', endDate: '2024-03-01', markets: ['XAUUSD'],
    assumptions: { XAUUSD: { hedging: false } } }, { latestDay: LATEST });
  saved.dataPreparation.symbols.XAUUSD = 'ready';
  const f = editedBacktestFields(saved, { name: 'A', periodMode: 'custom', endDate: '2024-04-01', markets: ['EURUSD', 'XAUUSD'],
    assumptions: { XAUUSD: { hedging: true } } }, { latestDay: LATEST });
  assert.deepEqual(f.symbols, ['XAUUSD', 'EURUSD']);
  assert.equal(f.profileSetup.markets.XAUUSD.hedging, false);
  assert.deepEqual(f.dataPreparation.symbols, { XAUUSD: 'ready', EURUSD: 'pending' });
  assert.deepEqual(f.added, ['EURUSD']);
});

test('an older profile gets assumptions from its flat fees', () => {
  const state = { symbols: ['EURUSD', 'XAUUSD'], startDate: '2024-01-01', fees: { spread: 0.0002, commission: 5, slippage: 0 }, execution: { leverage: 30 } };
  const setup = legacyProfileSetup(state);
  assert.equal(setup.costs, true);
  assert.ok(Math.abs(setup.markets.EURUSD.spread - 2) < 1e-9);
  assert.ok(Math.abs(setup.markets.XAUUSD.spread - 0.02) < 1e-9);
  assert.deepEqual([setup.markets.EURUSD.commission, setup.markets.EURUSD.commissionBasis], [5, 'flat']);
  assert.equal(setup.markets.EURUSD.slippageMode, 'off');
  assert.equal(setup.markets.EURUSD.leverage, 30);
  assert.equal(setup.markets.XAUUSD.legacyContractSize, 100);
  const converted = windowedBacktestState(state);
  assert.equal(converted.periodMode, 'custom');
  assert.equal(converted.historyFrom, '2023-12-18');
  assert.equal(legacyProfileSetup({ symbols: ['EURUSD'], fees: { slippage: 0.5 } }).markets.EURUSD.slippageMode, 'fixed');
  assert.equal(windowedBacktestState(converted), converted, 'a set-up state is left as it is');
});

test('creator texts and drafts', () => {
  assert.equal(rangeSummary('2024-01-01', '2024-01-01'), 'Selected range: 2024-01-01 → 2024-01-01 · 1 calendar day');
  assert.equal(rangeSummary('2024-01-01', '2024-01-31'), 'Selected range: 2024-01-01 → 2024-01-31 · 31 calendar days');
  assert.equal(rangeSummary('2024-01-31', '2024-01-01'), 'Choose a valid start and end date.');
  assert.match(periodNote('automatic'), /^Automatic: prepares 60 replay days/);
  assert.equal(profileDraftKey('acc1', 'backtest'), 'quillmark.profileDraft.v1.acc1.backtest');
  const opening = draftSnapshot({ name: '' }, defaultBacktestDraft());
  const typed = draftSnapshot({ name: 'Gold' }, defaultBacktestDraft());
  assert.equal(draftChanged(opening, draftSnapshot({ name: '' }, defaultBacktestDraft())), false);
  assert.equal(draftChanged(opening, typed), true);
  assert.deepEqual(readDraft(JSON.stringify(typed)), typed);
  for (const bad of ['', '{', '[1]', 'null', '"x"']) assert.equal(readDraft(bad), null, bad);
  assert.deepEqual(readDraft('{"fields":{"a":"1","b":{"x":1}},"extra":5}'), { fields: { a: '1' }, extra: null });
});

test('a stored creator draft object is read back with only supported, well-formed values', () => {
  const base = defaultBacktestDraft();
  for (const bad of [null, 5, 'x', [], {}]) assert.deepEqual(restoredBacktestDraft(bad), base, JSON.stringify(bad));
  const stored = {
    markets: ['EURUSD', 'NOPE', 'EURUSD', 'XAUUSD', 7, 'GBPUSD', 'USDJPY', 'AUDUSD', 'USDCAD'],
    category: 'Forex', costs: true, periodMode: 'custom', customEnd: '2024-03-01',
    assumptions: { EURUSD: { spread: '1.5' }, NOPE: { spread: 9 }, XAUUSD: 'bad' },
  };
  const restored = restoredBacktestDraft(stored);
  assert.deepEqual(restored.markets, ['EURUSD', 'XAUUSD', 'GBPUSD', 'USDJPY', 'AUDUSD']);
  assert.deepEqual(Object.keys(restored.assumptions), ['EURUSD']);
  assert.equal(restored.assumptions.EURUSD.spread, '1.5');
  assert.equal(restored.assumptions.EURUSD.leverage, 100);
  assert.deepEqual([restored.category, restored.costs, restored.periodMode, restored.customEnd], ['Forex', true, 'custom', '2024-03-01']);
  const odd = restoredBacktestDraft({ markets: ['NOPE'], costs: 'yes', periodMode: 'weekly', customEnd: 'soon' });
  assert.deepEqual(odd, base);
});

test('only added markets, a new period mode or a new custom end make an edit extend the downloads', () => {
  const saved = createdBacktestFields({ name: 'A', startDate: '2024-01-01', periodMode: 'automatic', markets: ['XAUUSD'] }, { latestDay: '2024-05-01' });
  const edit = { name: 'A', periodMode: 'automatic', markets: ['XAUUSD'] };
  const cases = [
    ['rename', edit, '2024-05-01', false],
    ['automatic end followed a later latest day', edit, '2024-09-01', false],
    ['market added', { ...edit, markets: ['XAUUSD', 'EURUSD'] }, '2024-05-01', true],
    ['to custom', { ...edit, periodMode: 'custom', endDate: '2024-05-01' }, '2024-05-01', true],
  ];
  for (const [name, edited, latestDay, expected] of cases) assert.equal(editExtends(saved, edited, latestDay), expected, name);
  const custom = { ...saved, periodMode: 'custom' };
  assert.equal(editExtends(custom, { ...edit, periodMode: 'custom', endDate: saved.endDate }, '2024-09-01'), false);
  assert.equal(editExtends(custom, { ...edit, periodMode: 'custom', endDate: '2024-06-01' }, '2024-09-01'), true);
  assert.equal(editError(saved, { ...edit, markets: ['XAUUSD', 'EURUSD'] }, { latestDay: '2024-09-01', downloadRunning: true }),
    'Pause or finish the current download in the main window before extending or adding markets.');
  assert.equal(editError(saved, edit, { latestDay: '2024-09-01', downloadRunning: true }), '');
});

test('execution assumptions: checked per market, stored with hedging and older bases kept, recorded in the ledger', () => {
  assert.equal(assumptionsError(['XAUUSD', 'EURUSD'], { EURUSD: { spread: -1 } }), 'Check the costs and margin for EURUSD.');
  assert.equal(assumptionsError(['XAUUSD'], { XAUUSD: { marginMode: 'fixed', marginPerUnit: 0 } }), 'Check the costs and margin for XAUUSD.');
  assert.equal(assumptionsError(['XAUUSD'], { XAUUSD: { spread: '20' } }), '');
  const state = windowedBacktestState({ symbols: ['EURUSD'], startDate: '2024-01-01', fees: { commission: 5 }, ledger: [{ id: 'old' }] });
  state.profileSetup.markets.EURUSD.hedging = false;
  const entry = { id: 'evt_1', recordedAt: '2024-02-01T00:00:00.000Z', replayTime: 1700000000 };
  const fields = updatedAssumptionsFields(state, {
    costs: true, assumptions: { EURUSD: { spread: '1.5', commission: '3', hedging: true, commissionBasis: undefined } },
  }, entry);
  assert.deepEqual(
    [fields.profileSetup.costs, fields.profileSetup.markets.EURUSD.spread, fields.profileSetup.markets.EURUSD.commission],
    [true, 1.5, 3],
  );
  assert.equal(fields.profileSetup.markets.EURUSD.hedging, false, 'hedging is fixed once the profile exists');
  assert.equal(fields.profileSetup.markets.EURUSD.commissionBasis, 'flat');
  assert.equal(fields.profileSetup.markets.EURUSD.legacyContractSize, 100000);
  assert.deepEqual(fields.ledger, [{ id: 'old' }, {
    ...entry, type: 'execution-assumptions-updated', detail: 'Per-market costs and margin updated; hedging unchanged.',
  }]);
  assert.deepEqual(state.ledger, [{ id: 'old' }], 'the state is not changed');
});

test('market picker keys: down and up through the results, Escape back to the search', () => {
  const cases = [
    ['ArrowDown', -1, 3, 0], ['ArrowDown', 0, 3, 1], ['ArrowDown', 2, 3, 2], ['ArrowDown', -1, 0, null],
    ['ArrowUp', 2, 3, 1], ['ArrowUp', 0, 3, -1], ['ArrowUp', -1, 3, null],
    ['Escape', 1, 3, -1], ['Escape', -1, 3, null], ['Enter', 1, 3, null], ['a', -1, 3, null],
  ];
  for (const [key, index, count, expected] of cases) assert.equal(pickerFocusAfterKey(key, index, count), expected, `${key} from ${index}`);
});

test('the execution assumptions say what one quantity unit is', async () => {
  const { quantityUnitLine } = await import('../../../src/backtest/setup/profile-setup.js');
  const cases = [['EURUSD', '100000'], ['XAUUSD', '100'], ['XAGUSD', '5000'], ['GER40', '1'], ['BTCUSD', '1']];
  for (const [symbol, units] of cases) assert.equal(quantityUnitLine(symbol), `One quantity unit = ${units} underlying units.`, symbol);
});
