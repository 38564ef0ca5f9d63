import test from 'node:test';
import assert from 'node:assert/strict';
import {
  BACKTEST_STRATEGY_TEMPLATE,
  backtestNeedsMigrationBackup,
  genProfileId,
  globalDocumentOf,
  hasCompletedBacktestStrategy,
  legacySingleDocumentProfile,
  migrateLegacySharedUiSettings,
  newProfileDocument,
  normalizeBacktestSymbols,
  readBacktestState,
  readGlobalDocument,
  readProfileDocument,
} from '../../src/profiles/profile-documents.js';

const NOW = Date.UTC(2026, 0, 15, 12);

test('global document read rules', () => {
  const cases = [
    ['unknown theme reads black', { theme: 'blue' }, 'theme', 'black'],
    ['known theme stays', { theme: 'green' }, 'theme', 'green'],
    ['unknown effort reads low', { orvoEffort: 'medium' }, 'orvoEffort', 'low'],
    ['max effort stays', { orvoEffort: 'max' }, 'orvoEffort', 'max'],
    ['empty active profile reads null', { activeProfileId: '' }, 'activeProfileId', null],
    ['stored models are ignored', { selectedModels: { openai: 'x' } }, 'selectedModels', { openai: 'Quillmark AI' }],
    ['provider is always openai', { chatProvider: 'other' }, 'chatProvider', 'openai'],
    ['token count must be a number', { totalTokensUsedGlobal: '12' }, 'totalTokensUsedGlobal', 0],
    ['credit confirmations must be an object', { aiCreditConfirmByAccount: [1] }, 'aiCreditConfirmByAccount', {}],
    ['onboarding flag by truthiness', { onboardingSeen: 1 }, 'onboardingSeen', true],
    ['api keys are dropped', { apiKeys: { openai: 'sk-secret' } }, 'apiKeys', {}],
  ];
  for (const [name, doc, member, expected] of cases) {
    assert.deepEqual(readGlobalDocument(doc)[member], expected, name);
  }
});

test('profile entries keep their fields and read any type but backtest as journal', () => {
  const read = readGlobalDocument({
    profiles: [
      { id: 'a', name: 'A', type: 'Backtest', createdAt: 'x' },
      { id: 'b', name: 'B', type: 'backtest' },
      { id: 'c', name: 'C' },
    ],
  });
  assert.deepEqual(read.profiles.map((p) => p.type), ['journal', 'backtest', 'journal']);
  assert.equal(read.profiles[0].createdAt, 'x');
});

test('the global document is written with its members in order', () => {
  const doc = globalDocumentOf({ ...readGlobalDocument({}), customColors: { bg: '#000000' } });
  assert.deepEqual(Object.keys(doc), [
    'theme', 'orvoEffort', 'selectedModels', 'chatProvider', 'customColors', 'profiles', 'activeProfileId',
    'onboardingSeen', 'tourPendingAfterProfileCreate', 'totalTokensUsedGlobal', 'aiCreditConfirmByAccount',
  ]);
});

test('profile ids are p_, base-36 time and five random digits', () => {
  const id = genProfileId(NOW, () => 0.5);
  assert.equal(id, `p_${NOW.toString(36)}iiiii`);
});

test('markets: upper-cased, no repeats, own market first, at most five', () => {
  const cases = [
    ['repeats in other case', { symbol: 'XAUUSD', symbols: ['xauusd', 'XAUUSD', 'eurusd'] }, 'XAUUSD', ['XAUUSD', 'EURUSD']],
    ['seven keep five', { symbol: 'A1', symbols: ['a1', 'a2', 'a3', 'a4', 'a5', 'a6', 'a7'] }, 'A1', ['A1', 'A2', 'A3', 'A4', 'A5']],
    ['the named seventh stays first', { symbol: 'a7', symbols: ['a1', 'a2', 'a3', 'a4', 'a5', 'a6', 'a7'] }, 'A7', ['A7', 'A1', 'A2', 'A3', 'A4']],
    ['own market put first before the cap', { symbol: 'GBPUSD', symbols: ['a1', 'a2', 'a3', 'a4', 'a5'] }, 'GBPUSD', ['GBPUSD', 'A1', 'A2', 'A3', 'A4']],
    ['no list keeps its own market', { symbol: 'eurusd' }, 'EURUSD', ['EURUSD']],
    ['empty list keeps its own market', { symbol: 'USDJPY', symbols: [] }, 'USDJPY', ['USDJPY']],
    ['neither gives the default', {}, 'XAUUSD', ['XAUUSD']],
  ];
  for (const [name, stored, symbol, symbols] of cases) {
    assert.deepEqual(normalizeBacktestSymbols(stored), { symbol, symbols }, name);
  }
});

test('a version-3 backtest migrates to version 4 and needs a backup first', () => {
  const doc = { backtest: { version: 3, symbol: 'XAUUSD', symbols: ['xauusd', 'XAUUSD', 'eurusd'], balance: 9000 } };
  assert.equal(backtestNeedsMigrationBackup(doc), true);
  const state = readBacktestState(doc.backtest, NOW);
  assert.equal(state.version, 4);
  assert.deepEqual(state.symbols, ['XAUUSD', 'EURUSD']);
  assert.equal(state.balance, 9000);
  assert.equal(backtestNeedsMigrationBackup({ backtest: { version: 4 } }), false);
  assert.equal(backtestNeedsMigrationBackup({ backtest: {} }), true);
  assert.equal(backtestNeedsMigrationBackup({ backtest: null }), false);
});

test('backtest repairs', () => {
  const v2 = readBacktestState({ version: 2, balance: 5, startingBalance: 2500 }, NOW);
  assert.equal(v2.balance, 2500, 'version 2 resets the balance');
  assert.equal(readBacktestState({ version: 4, balance: 'x', startingBalance: 0 }, NOW).balance, 10000);
  const s = readBacktestState({
    version: 3,
    positions: [{ quantity: 2, realizedGross: null, closeFees: 'x' }],
    closedPositions: [{ contractSize: 100, initialQuantity: 3 }],
    orders: 'broken',
    fees: { spread: 2 },
  }, NOW);
  assert.deepEqual(s.positions[0], { quantity: 2, realizedGross: null, closeFees: 0, contractSize: 1, initialQuantity: 2, partialCloses: [] });
  assert.equal(s.closedPositions[0].contractSize, 100);
  assert.equal(s.closedPositions[0].initialQuantity, 3);
  assert.deepEqual(s.orders, []);
  assert.deepEqual(s.fees, { commission: 0, slippage: 0, spread: 2 });
  assert.deepEqual(s.execution, { leverage: 100, ambiguityRule: 'stop-first' });
  const noVersion = readBacktestState({ positions: [{ quantity: 0 }] }, NOW);
  assert.equal(noVersion.positions[0].contractSize, undefined, 'a missing version does not count');
  assert.equal(noVersion.positions[0].initialQuantity, 1);
});

test('profile document read rules', () => {
  const read = readProfileDocument({
    trades: [{ pair: ' eurusd ' }, { pair: 'xauusd', simulation: { source: 'simulated-backtest', executionId: 'e1' } }],
    aiContextMode: 'weird',
    chartLayoutMode: 'stacked',
    weeklyReflectionPreset: '',
    extraFields: { session: false },
    markdownCompaction: { active: true },
  }, NOW);
  assert.equal(read.lastJournalPair, 'EURUSD');
  assert.equal(read.aiContextMode, 'smart');
  assert.equal(read.chartLayoutMode, 'stacked');
  assert.ok(read.weeklyReflectionPreset.startsWith('Ask yourself'));
  assert.deepEqual(read.extraFields, { session: false, rMultiple: true, percentGain: true, newsImpact: true, setupGrade: true });
  assert.deepEqual(read.markdownCompaction, { active: true, lastCompactedAt: null, tradeCount: 0, beforeTokens: 0, afterTokens: 0 });
  assert.equal(read.autoSummaryEnabled, true);
  assert.equal(read.backtestState.version, 4);
  assert.equal(readProfileDocument({ lastJournalPair: ' gbpusd' }, NOW).lastJournalPair, 'GBPUSD');
  assert.throws(() => readProfileDocument([], NOW));
});

test('a document just parsed gives its trades to the state as they are; any other is copied', () => {
  for (const taken of [true, false]) {
    const doc = JSON.parse('{"trades":[{"id":"t1","pair":"EURUSD","linkedIds":["t2"]},{"id":2,"pair":"XAUUSD","linkedIds":[1]}]}');
    const [kept, numbered] = doc.trades;
    const read = readProfileDocument(doc, NOW, { taken });
    assert.equal(read.trades[0] === kept, taken, `taken: ${taken}`);
    assert.deepEqual(read.trades, [{ id: 't1', pair: 'EURUSD', linkedIds: ['t2'] }, { id: '2', pair: 'XAUUSD', linkedIds: ['1'] }]);
    // A trade whose ids are numbers is a new object either way: the parsed one keeps what was stored.
    assert.deepEqual(numbered, { id: 2, pair: 'XAUUSD', linkedIds: [1] });
  }
});

test('a new document holds only the creation members', () => {
  assert.deepEqual(Object.keys(newProfileDocument('journal', NOW)), [
    'trades', 'sections', 'conversations', 'activeConvoId', 'aiContextMode', 'chartLayoutMode', 'tradingRules', 'backtest',
  ]);
  assert.equal(newProfileDocument('journal', NOW).backtest, null);
  assert.equal(newProfileDocument('backtest', NOW).backtest.version, 4);
  assert.equal(newProfileDocument('backtest', NOW).backtest.startDate, '2025-01-15');
});

test('strategy template and completion', () => {
  assert.ok(BACKTEST_STRATEGY_TEMPLATE.startsWith('STRATEGY OVERVIEW\nWhat is this strategy designed to capture?\n\nMARKETS'));
  assert.ok(BACKTEST_STRATEGY_TEMPLATE.endsWith('Briefly describe an ideal setup from bias to exit.'));
  assert.equal(hasCompletedBacktestStrategy(`  ${BACKTEST_STRATEGY_TEMPLATE}\n`), false);
  assert.equal(hasCompletedBacktestStrategy('   '), false);
  assert.equal(hasCompletedBacktestStrategy('Buy the dip'), true);
});

test('legacy shared UI settings are added once and never replace', () => {
  const settings = { analyticsBreakEvenThresholdByProfile: { p1: '0.2' }, replayChartSettingsByScope: {}, replayDrawingDefaultsByScope: {} };
  const added = migrateLegacySharedUiSettings(settings, [
    ['quillmark_analytics_be_threshold_p1', '0.9'],
    ['quillmark_analytics_be_threshold_p2', '0.5'],
    ['quillmark_replay_chart_settings_s1', '{"grid":true}'],
    ['quillmark_replay_chart_settings_s2', ''],
    ['quillmark_replay_drawing_defaults_s3', '{broken'],
    ['quillmark_analytics_be_threshold_p_demoanalytics173', '1'],
  ]);
  assert.equal(added, true);
  assert.deepEqual(settings.analyticsBreakEvenThresholdByProfile, { p1: '0.2', p2: '0.5' });
  assert.deepEqual(settings.replayChartSettingsByScope, { s1: { grid: true }, s2: {} });
  assert.deepEqual(settings.replayDrawingDefaultsByScope, {});
  assert.equal(migrateLegacySharedUiSettings(settings, [['quillmark_analytics_be_threshold_p2', '3']]), false);
});

test('the single-document save becomes one journal profile', () => {
  const legacy = legacySingleDocumentProfile(JSON.stringify({ trades: [{ id: 't1' }], theme: 'white', customColors: { bg: '#111111' } }), NOW, () => 0);
  assert.equal(legacy.entry.name, 'My Strategy');
  assert.equal(legacy.entry.type, 'journal');
  assert.deepEqual(legacy.document.trades, [{ id: 't1' }]);
  assert.equal(legacy.document.sections.length, 15);
  assert.equal(legacy.theme, 'white');
  assert.equal(legacySingleDocumentProfile(null), null);
  assert.equal(legacySingleDocumentProfile('[1]'), null);
});
