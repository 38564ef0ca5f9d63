// Typed R and percent texts through the one reader and every figure built on it: the statistics cards,
// the analytics page, the journal calendar's day and the coach's calculated facts.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { readTypedNumber } from '../../src/lib/index.js';
import { analyticsPageData, extraStats, parseRValue } from '../../src/analytics/index.js';
import { tradeCalendarDayPerformance } from '../../src/journal/calendar.js';
import { aiEvidenceStats } from '../../src/coach/evidence.js';
import { TYPED_NUMBERS } from './typed-numbers.js';

const loss = (text) => ({
  id: 't1', pair: 'EURUSD', date: '2026-03-02', day: 'Monday', result: 'Loss', direction: 'Long', session: 'London',
  rMultiple: text, percentGain: text, linkedIds: [], replay: { datasetId: '', entryAt: '', timeZone: 'America/New_York' },
});

test('each typed text gives its number, or says what it could not read', () => {
  for (const { text, value, problem = '' } of TYPED_NUMBERS) {
    const read = readTypedNumber(text);
    assert.deepEqual({ value: read.value, problem: read.problem }, { value, problem }, JSON.stringify(text));
    assert.equal(parseRValue(text), value, JSON.stringify(text));
  }
});

test('each typed text counts as its number in the cards, the analytics page, the calendar day and the coach facts', () => {
  for (const { text, value } of TYPED_NUMBERS) {
    const name = JSON.stringify(text);
    const trades = [loss(text)];
    const { totalR, totalPercent } = extraStats(trades);
    const counted = value === null ? null : [value, 1];
    assert.deepEqual(totalR && [totalR.sum, totalR.count], counted, `${name} Total R`);
    assert.deepEqual(totalPercent && [totalPercent.sum, totalPercent.count], counted, `${name} Total %`);
    const page = analyticsPageData(trades, { today: '2026-03-31' });
    assert.equal(page.rr.averageRR, value, `${name} Average RR`);
    const tone = tradeCalendarDayPerformance(trades, { isBacktest: false }).tone;
    assert.equal(tone, value === null || value === 0 ? 'flat' : value > 0 ? 'profit' : 'loss', `${name} calendar day`);
    const facts = aiEvidenceStats(trades);
    if (value === null) assert.doesNotMatch(facts, /Recorded R:/, name);
    else assert.match(facts, new RegExp(`Recorded R: ${value.toFixed(2)}R across 1 `), name);
  }
});

// A seeded walk over texts made of digits, separators, signs and letters: the reader never throws, never
// answers a number it also calls unreadable, and reads a decimal written with either mark alike.
test('any text: a finite number or null, never both a number and a problem; either decimal mark reads alike', () => {
  let seed = 7;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const alphabet = ['0', '1', '5', '9', '.', ',', '-', '\u2212', '\u2013', '+', ' ', 'R', '%', '(', 'x'];
  for (let i = 0; i < 5000; i += 1) {
    const text = Array.from({ length: Math.floor(random() * 12) }, () => alphabet[Math.floor(random() * alphabet.length)]).join('');
    const { value, problem } = readTypedNumber(text);
    assert.ok(value === null || Number.isFinite(value), JSON.stringify(text));
    assert.ok(!(problem && value !== null), JSON.stringify(text));
    const n = Math.round((random() - 0.5) * 2000) / 100 || 0;
    const written = n.toFixed(2);
    assert.equal(readTypedNumber(`${written}R`).value, n, written);
    assert.equal(readTypedNumber(`${written.replace('.', ',')}R`).value, n, written.replace('.', ','));
  }
});
