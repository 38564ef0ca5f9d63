// One week's review, week and month comparisons, the comparison pickers and the hand-over to the coach.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  canConfirmCompare, compareMonths, compareWeeks, monthsCompareHandOver, reflectedWeekKeys, reviewMode,
  toggleCompareDraft, toggleSelectAllDraft, weekHandOver, weekReview, weeksCompareHandOver,
} from '../../src/analytics/index.js';

const trade = (id, date, pair, result, extra = {}) => ({ id, date, pair, result, rMultiple: '', percentGain: '', ...extra });
const TRADES = [
  trade('a', '2024-07-02', 'EURUSD', 'Win', { emotion: 'Calm and patient through the whole London session today', rMultiple: '+2R', percentGain: '+1%' }),
  trade('b', '2024-07-01', 'XAUUSD', 'Loss', { emotion: 'rushed', rMultiple: '-1R' }),
  trade('c', '2024-07-05', 'EURUSD', 'Break even', { rMultiple: '0R', percentGain: '0%' }),
  trade('d', '2024-07-05', '', 'Review', { emotion: 'curious', rMultiple: '+3R' }),
  trade('e', '2024-07-03', 'EURUSD', 'Loss', { rMultiple: '-1R', percentGain: '2.5% (0.5R)' }),
  trade('f', '2024-07-08', 'NAS100', 'Win', { rMultiple: '+1R' }),
  trade('g', '2024-08-01', 'NAS100', 'Loss'),
];
const ids = (list) => list.map((t) => t.id);

test('one week: its trades, pairs, emotions and statistics', () => {
  const week = weekReview(TRADES, '2024-07-01');
  assert.equal(week.label, 'Jul 1, 2024 — Jul 7, 2024');
  assert.deepEqual(ids(week.trades), ['a', 'b', 'c', 'd', 'e']);
  assert.deepEqual(ids(week.newestFirst), ['d', 'c', 'e', 'a', 'b']);
  assert.equal(week.breakEvens, 1);
  assert.deepEqual(week.byPair, [
    { pair: 'EURUSD', trades: 3, wins: 1, losses: 1 },
    { pair: 'XAUUSD', trades: 1, wins: 0, losses: 1 },
  ]);
  assert.deepEqual(week.emotions, [
    { pair: 'EURUSD', text: 'Calm and patient through the whole Londo…' },
    { pair: 'XAUUSD', text: 'rushed' },
    { pair: '?', text: 'curious' },
  ]);
  assert.equal(week.summary.winRate, 25); // 1 win of 4 executed trades; the review is left out
  assert.deepEqual(week.extra.totalR, { sum: 0, count: 4, avg: 0 });
  assert.deepEqual(week.extra.totalPercent, { sum: 3.5, count: 3, avg: 3.5 / 3 });
});

test('comparisons: one card per period in the chosen order and the combined trades', () => {
  const weeks = compareWeeks(TRADES, ['2024-07-08', '2024-07-01']);
  assert.deepEqual(weeks.periods.map(({ key, label, figures }) => ({ key, label, ...figures })), [
    { key: '2024-07-08', label: 'Jul 8, 2024 — Jul 14, 2024', trades: 1, wins: 1, losses: 0, breakEvens: 0, winRate: 100, totalR: 1, totalPercent: null },
    { key: '2024-07-01', label: 'Jul 1, 2024 — Jul 7, 2024', trades: 5, wins: 1, losses: 2, breakEvens: 1, winRate: 25, totalR: 0, totalPercent: 3.5 },
  ]);
  assert.deepEqual(weeks.periods.map((p) => p.trades.length), [1, 5]);
  assert.equal(weeks.combined.periods, 2);
  assert.deepEqual(ids(weeks.combined.trades), ['f', 'a', 'b', 'c', 'd', 'e']);
  const months = compareMonths(TRADES, ['2024-07', '2024-08']);
  assert.deepEqual(months.periods.map((p) => [p.label, p.trades.length, p.figures.winRate]), [['July 2024', 6, 40], ['August 2024', 1, 0]]);
});

test('which review shows, the pickers and the hand-over questions', () => {
  const modes = [
    [{}, 'single'], [{ selectedWeeks: ['w1'] }, 'single'], [{ selectedWeeks: ['w1', 'w2'] }, 'weeks'],
    [{ selectedWeeks: ['w1', 'w2'], selectedMonths: ['m1', 'm2'] }, 'months'], [{ selectedMonths: ['m1'] }, 'single'],
  ];
  for (const [selection, mode] of modes) assert.equal(reviewMode(selection), mode, JSON.stringify(selection));

  let draft = toggleCompareDraft([], 'w2', true);
  assert.equal(canConfirmCompare(draft), false);
  draft = toggleCompareDraft(draft, 'w1', true);
  assert.deepEqual(draft, ['w2', 'w1']);
  assert.equal(canConfirmCompare(draft), true);
  assert.deepEqual(toggleCompareDraft(draft, 'w2', false), ['w1']);
  assert.deepEqual(toggleSelectAllDraft(['w1'], ['w1', 'w2', 'w3']), ['w1', 'w2', 'w3']);
  assert.deepEqual(toggleSelectAllDraft(['w3', 'w2', 'w1'], ['w1', 'w2', 'w3']), []);

  assert.deepEqual(weekHandOver('2024-07-01'), {
    context: { type: 'single', key: '2024-07-01' },
    question: 'Analyze my trades for the week of 2024-07-01 — what patterns do you see and what should I improve?',
  });
  assert.equal(weeksCompareHandOver(['2024-07-01', '2024-07-08']).question,
    'Compare my trades across these weeks: Jul 1, 2024 — Jul 7, 2024; Jul 8, 2024 — Jul 14, 2024 — what changed, which week performed best and why, and what patterns or trends do you see across them?');
  assert.deepEqual(monthsCompareHandOver(['2024-07', '2024-08']), {
    context: { type: 'compare', keys: ['2024-07', '2024-08'] },
    question: 'Compare my trades across these months: July 2024; August 2024 — what changed, which month performed best and why, and what patterns or trends do you see across them?',
  });
  assert.deepEqual(reflectedWeekKeys({ '2024-07-02': 'old', '2024-07-08': 'new', '2024-07-09': 'older', '2024-08-05': '' }), ['2024-07-01', '2024-07-08']);
});
