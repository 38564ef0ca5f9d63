// Entry-candle evidence: validity, the New York time-zone check, the sampled hash, confirming and correcting.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  isValidEntryEvidence, timezoneWarning, withConfirmedEntryEvidence, withCorrectedEntryEvidence, withoutEntryEvidence,
} from '../../src/simulated/index.js';
import { smallHash } from '../../src/trades/chart-sources.js';
import { normalizeTradeRecord, visualMemorySourceSignature } from '../../src/trades/index.js';

const facts = (over = {}) => ({ symbol: 'EURUSD', timeframe: '5m', chartDateTime: '2024-07-10 09:30', displayedTimezone: 'UTC-4', ohlc: { open: 1.1, high: 1.2, low: 1.0, close: 1.15 }, ...over });

test('valid evidence names its candle and has OHLC values that fit together', () => {
  const rows = [
    [facts(), true],
    [facts({ symbol: '' }), false],
    [facts({ chartDateTime: ' ' }), false],
    [facts({ ohlc: { open: 1.1, high: 1.05, low: 1.0, close: 1.15 } }), false],
    [facts({ ohlc: { open: 1.1, high: 1.2, low: 1.12, close: 1.15 } }), false],
    [facts({ ohlc: { open: '1.1', high: '1.2', low: '1', close: '1.15' } }), true],
    [facts({ ohlc: { open: 1.1, high: 1.2, low: 0, close: 1.15 } }), false],
    [null, false],
  ];
  for (const [f, ok] of rows) assert.equal(isValidEntryEvidence(f), ok, JSON.stringify(f));
});

test('the time-zone check compares the displayed zone with New York\'s offset at the instant', () => {
  const summer = '2024-07-10T13:30:00.000Z';
  const winter = '2024-01-10T14:30:00.000Z';
  assert.equal(timezoneWarning(facts({ normalizedUtc: summer, displayedTimezone: 'utc-04' })), '');
  assert.equal(timezoneWarning(facts({ normalizedUtc: winter, displayedTimezone: '(UTC -05) New York' })), '');
  assert.equal(timezoneWarning(facts({ normalizedUtc: winter, displayedTimezone: 'UTC-04' })),
    'Timezone check: TradingView shows UTC-04, while New York was UTC-05 at the normalized instant. Confirm the chart label and candle time.');
  assert.equal(timezoneWarning(facts({ normalizedUtc: '' })), '');
});

test('the hash samples long texts and ends with the length', () => {
  assert.equal(smallHash(''), `${(2166136261).toString(36)}:0`);
  assert.equal(smallHash('a'), `${(Math.imul(2166136261 ^ 97, 16777619) >>> 0).toString(36)}:1`);
  const long = 'x'.repeat(40_000);
  assert.match(smallHash(long), /:40000$/);
  assert.notEqual(smallHash(long), smallHash(`${long.slice(0, -10)}yyyyyyyyyy`));
});

test('a confirmed entry candle carries the signature the review and the save check compare, so it is not told stale at once', () => {
  // The trade as the editor holds it: every chart section present, empty or not.
  const raw = { id: 't', entryEvidence: { image: 'data:image/png;base64,AA' }, charts: { executed: { imgs: ['data:image/png;base64,BB'], note: 'n' } }, visualMemory: { entryEvidence: facts() } };
  const sections = [{ id: 'htf' }, { id: 'executed' }];
  const editorTrade = normalizeTradeRecord(raw, { sections });
  const confirmed = withConfirmedEntryEvidence(editorTrade, '2026-01-01T00:00:00.000Z');
  assert.equal(confirmed.visualMemory.sourceSignature, visualMemorySourceSignature(normalizeTradeRecord(confirmed, { sections })));
  const redrawn = { ...confirmed, charts: { ...confirmed.charts, executed: { ...confirmed.charts.executed, imgs: ['data:image/png;base64,CC'] } } };
  assert.notEqual(confirmed.visualMemory.sourceSignature, visualMemorySourceSignature(normalizeTradeRecord(redrawn, { sections })));
});

test('confirming, correcting and removing', () => {
  const trade = { id: 't', entryEvidence: { image: 'data:image/png;base64,AA' }, charts: { executed: { img: 'data:image/png;base64,BB', note: 'n' } }, visualMemory: { entryEvidence: facts() } };
  const confirmed = withConfirmedEntryEvidence(trade, '2026-01-01T00:00:00.000Z');
  assert.equal(confirmed.visualMemory.entryEvidence.userConfirmed, true);
  assert.equal(confirmed.visualMemory.status, 'current');
  assert.equal(confirmed.visualMemory.sourceSignature, visualMemorySourceSignature(trade));
  assert.equal(withConfirmedEntryEvidence({ ...trade, visualMemory: { entryEvidence: facts({ timeframe: '' }) } }, 'now'), null);

  const values = { symbol: 'GBPUSD', timeframe: '1m', chartDateTime: '2024-01-10 09:30', displayedTimezone: 'UTC-5', open: '1.27', high: '1.28', low: '1.26', close: '1.275' };
  const corrected = withCorrectedEntryEvidence(trade, values, 'T');
  assert.deepEqual(corrected.visualMemory.entryEvidence.ohlc, { open: 1.27, high: 1.28, low: 1.26, close: 1.275 });
  assert.deepEqual([corrected.visualMemory.entryEvidence.confidence, corrected.visualMemory.entryEvidence.normalizedUtc, corrected.visualMemory.entryEvidence.uncertainties], [1, '', []]);
  assert.deepEqual(corrected.visualMemory.userCorrections, [{ type: 'entryEvidence', correctedAt: 'T' }]);
  assert.equal(withCorrectedEntryEvidence(trade, { ...values, high: '1.2' }, 'T'), null);

  const removed = withoutEntryEvidence(trade);
  assert.equal(removed.entryEvidence, null);
  assert.deepEqual([removed.visualMemory.stale, removed.visualMemory.staleReason], [true, 'Entry-candle evidence was removed.']);
  assert.notEqual(visualMemorySourceSignature(removed), visualMemorySourceSignature(trade));
});
