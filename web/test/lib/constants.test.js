import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DEFAULT_REFLECTION_PRESET, DEFAULT_TRADING_RULES, DUKASCOPY_INSTRUMENTS, KNOWN, PROVIDERS, deepCopy,
  dukascopyInstrument, dukascopyProviderSymbol, friendlyMarketDataError, normalizeChartSections, normalizeTradingRules,
} from '../../src/lib/constants.js';
import { normalizeSharedUiSettings } from '../../src/profiles/state.js';

test('deep copies share no object or array with the original and keep every value', () => {
  const when = new Date(5);
  const original = { trades: [{ id: 't', charts: { m1: { img: 'data:image/png;base64,AAAA', marks: [1, null, undefined] } } }], when, none: null, gone: undefined };
  const copy = deepCopy(original);
  assert.deepEqual(copy, original);
  assert.ok(Object.hasOwn(copy, 'gone'));
  for (const pick of [(v) => v.trades, (v) => v.trades[0], (v) => v.trades[0].charts.m1, (v) => v.trades[0].charts.m1.marks, (v) => v.when]) {
    assert.notEqual(pick(copy), pick(original));
  }
  copy.trades[0].charts.m1.marks.push(2);
  assert.equal(original.trades[0].charts.m1.marks.length, 3);
  assert.equal(deepCopy(undefined), undefined);
  assert.equal(deepCopy('text'), 'text');
  assert.throws(() => deepCopy({ run() {} }), { name: 'DataCloneError' });
  const parsed = deepCopy(JSON.parse('{"__proto__": {"polluted": true}, "kept": 1}'));
  assert.equal(Object.getPrototypeOf(parsed), Object.prototype);
  assert.deepEqual(Object.keys(parsed), ['__proto__', 'kept']);
  assert.equal(parsed.polluted, undefined);
});

test('instrument lookup by symbol, alias or feed code', () => {
  const cases = [['spx-500', 'US500'], ['USA500IDXUSD', 'US500'], ['us500', 'US500'], ['XAU/USD', 'XAUUSD'], ['eur usd', 'EURUSD'], ['DOGE', null], ['', null]];
  for (const [input, symbol] of cases) assert.equal(dukascopyInstrument(input)?.symbol ?? null, symbol, input);
  assert.equal(DUKASCOPY_INSTRUMENTS.length, 45);
  assert.equal(dukascopyProviderSymbol('nas100'), 'USATECHIDXUSD');
  assert.ok(KNOWN.includes('SPX500') && new Set(KNOWN).size === KNOWN.length);
  assert.equal(friendlyMarketDataError(new Error('DUKASCOPY down; dukascopy again')), 'Market data server down; Market data server again');
  assert.equal(friendlyMarketDataError(null), 'Historical data preparation failed.');
});

test('chart sections always start with the two core sections', () => {
  const out = normalizeChartSections([{ id: 'h1', label: 'H' }, { id: 'annotated', label: 'Mine', extra: 1 }, { label: 'no id' }, 'x']);
  assert.deepEqual(out.map((s) => s.id), ['executed', 'annotated', 'h1']);
  assert.deepEqual(out[1], { id: 'annotated', label: 'Chart with annotation', recommended: true, extra: 1 });
  assert.deepEqual(normalizeChartSections('nope').map((s) => s.id), ['executed', 'annotated']);
});

test('trading rules repair', () => {
  const out = normalizeTradingRules({ grades: [{ name: 'X', score: 12 }, { score: '' }, { score: 'abc' }, { score: '-3' }] });
  assert.deepEqual(out.grades.map((g) => g.score), [10, '', '', 0]);
  assert.deepEqual(out.grades.map((g) => g.id), ['grade_0', 'grade_1', 'grade_2', 'grade_3']);
  assert.equal(out.grades[1].name, 'Grade 2');
  assert.deepEqual(out.criteria, DEFAULT_TRADING_RULES.criteria);
  const legacy = normalizeTradingRules({ grades: [{ id: 'a', rules: ['r1', 'r2'] }, { id: 'b', rules: ['r2', 'r3'] }] });
  assert.deepEqual(legacy.criteria.map((c) => [c.id, c.label, c.stage]), [['criterion_1', 'r1', 'entry'], ['criterion_2', 'r2', 'entry'], ['criterion_3', 'r3', 'entry']]);
  assert.deepEqual(normalizeTradingRules(null), DEFAULT_TRADING_RULES);
});

test('reflection preset and vision images', () => {
  assert.ok(DEFAULT_REFLECTION_PRESET.startsWith('Ask yourself the following:\n1. What did I do better?'));
  assert.ok(DEFAULT_REFLECTION_PRESET.endsWith("that's not the case.\""));
  assert.equal(PROVIDERS.openai.formatImageContent('data:image/png;base64,AAAA', '')[1].text, 'Analyze this chart.');
  assert.throws(() => PROVIDERS.openai.formatImageContent('data:image/gif;base64,AAAA'), /still loading/);
});

test('shared UI settings keep only plain-object maps', () => {
  assert.deepEqual(normalizeSharedUiSettings({ version: 9, replayChartSettingsByScope: [1], replayDrawingDefaultsByScope: { a: 1 } }), {
    version: 1, analyticsBreakEvenThresholdByProfile: {}, replayChartSettingsByScope: {}, replayDrawingDefaultsByScope: { a: 1 },
  });
});
