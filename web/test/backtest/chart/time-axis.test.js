import test from 'node:test';
import assert from 'node:assert/strict';
import { backtestAxisLabel, fillZoneTickWeights } from '../../../src/markets/replay-chart/time-labels.js';

const DAY = 50;
const hour = (iso) => Date.parse(iso) / 1000;

// Hourly bars of a Friday's end and a Sunday evening's opening into Monday (New York at UTC-5).
function weekendPoints() {
  const points = [];
  for (let t = hour('2024-01-05T18:00:00Z'); t <= hour('2024-01-05T22:00:00Z'); t += 3600) points.push({ originalTime: t, timeWeight: 0 });
  for (let t = hour('2024-01-07T23:00:00Z'); t <= hour('2024-01-08T08:00:00Z'); t += 3600) points.push({ originalTime: t, timeWeight: 0 });
  return points;
}

// The axis shows, at each day mark, the date of the display zone.
const dayMarks = (points, zone) => points.filter((p) => p.timeWeight >= DAY)
  .map((p) => [new Date(p.originalTime * 1000).toISOString().slice(0, 13), backtestAxisLabel(p.originalTime, 2, zone)]);

test('day marks fall where the display zone\'s day begins, so no date is printed twice after a weekend', () => {
  const cases = [
    // New York: the Sunday opening (18:00) begins the 7th, New York's midnight (05:00 UTC) the 8th.
    ['America/New_York', [['2024-01-07T23', '7'], ['2024-01-08T05', '8']]],
    ['UTC:0', [['2024-01-07T23', '7'], ['2024-01-08T00', '8']]],
    ['UTC:2', [['2024-01-05T22', '6'], ['2024-01-07T23', '8']]],
  ];
  for (const [zone, marks] of cases) {
    const points = weekendPoints();
    fillZoneTickWeights(points, 0, zone);
    assert.deepEqual(dayMarks(points, zone), marks, zone);
    const labels = marks.map(([, label]) => label);
    assert.equal(new Set(labels).size, labels.length, `${zone}: each date once`);
  }
});

test('points added later are weighed against the one before them', () => {
  const points = weekendPoints();
  const all = weekendPoints();
  fillZoneTickWeights(all, 0, 'America/New_York');
  fillZoneTickWeights(points, 0, 'America/New_York');
  for (const p of points.slice(8)) p.timeWeight = -1;
  fillZoneTickWeights(points, 8, 'America/New_York');
  assert.deepEqual(points.map((p) => p.timeWeight), all.map((p) => p.timeWeight));
});

test('a chart\'s zoned time scale puts its day marks at the zone\'s midnight', async () => {
  const { zonedTimeScale } = await import('../../../src/markets/replay-chart/chart-surface.js');
  const points = weekendPoints();
  zonedTimeScale('America/New_York').fillWeightsForPoints(points, 0);
  assert.deepEqual(dayMarks(points, 'America/New_York'), [['2024-01-07T23', '7'], ['2024-01-08T05', '8']]);
});
