// The analytics charts' markup and hover texts: the texts a point shows, stored texts escaped into SVG.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { barsMarkup, donutMarkup, returnChartMarkup, returnPointLines } from '../../src/analytics/charts-markup.js';
import { statsCardsMarkup } from '../../src/analytics/stats-cards.js';

const record = { date: '2024-02-05', entryTime: null };

test('a point of the return chart reads as money with the balance, or as percent', () => {
  const cases = [
    {
      point: { record, tradeValue: 200, cumulative: 150, balance: 10150 }, mode: 'money',
      lines: ['2024-02-05', 'Trade P/L: USD 200.00', 'Cumulative P/L: USD 150.00', 'Account Balance: USD 10,150.00'],
    },
    {
      point: { record, tradeValue: -1.5, cumulative: 2 }, mode: 'percent',
      lines: ['2024-02-05', 'Trade return: -1.50%', 'Cumulative return: +2.00%'],
    },
    { point: { record: null, tradeValue: null, cumulative: 0 }, mode: 'percent', lines: ['Start', 'Cumulative return: 0.00%'] },
  ];
  for (const { point, mode, lines } of cases) assert.deepEqual(returnPointLines(point, mode, 'USD'), lines);
});

test('stored texts reach the charts and cards as text', () => {
  const evil = '<script>x</script>"';
  for (const markup of [
    barsMarkup([{ key: evil, value: 1, kind: 'percent', height: 10 }]),
    donutMarkup([{ value: 1, cls: 'buy', tip: evil }], evil),
  ]) {
    assert.ok(!markup.markup.includes('<script>'), markup.markup);
  }
  assert.match(barsMarkup([]).markup, /No data/);
  assert.match(returnChartMarkup({ mode: 'none', points: [], ticks: [] }).markup, /No return data is available for this selection\./);
});

test('a week without R or percent figures says so on its cards', () => {
  const markup = statsCardsMarkup([{ result: 'Review' }], { session: false }).markup;
  for (const text of ['No day data yet', 'No direction data yet', 'No R-Multiple data yet', 'No % data yet']) {
    assert.ok(markup.includes(text), text);
  }
  assert.ok(!markup.includes('By Session'));
});

test('a total that only float error keeps below zero reads as zero on the cards, without a loss colour', () => {
  const trades = ['-0.3R', '+0.2R', '+0.1R'].map((rMultiple, i) => ({
    result: i ? 'Win' : 'Loss', rMultiple, percentGain: rMultiple.replace('R', '%'), day: 'Monday', direction: 'Long',
  }));
  const markup = statsCardsMarkup(trades, { session: false }).markup;
  assert.match(markup, /<div class="stat-big profit">0\.0R<\/div>/);
  assert.match(markup, /<div class="stat-big profit">0\.0%<\/div>/);
  assert.ok(!/-0\.0|\+0\.0[R%]/.test(markup), markup);
});
