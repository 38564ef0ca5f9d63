import { test } from 'node:test';
import assert from 'node:assert/strict';
import { barTimeAtOrBefore } from '../../src/simulated/capture.js';

test('the bar at or before a time, from a list of bars or a timeline that reads times by index', () => {
  const bars = [100, 160, 220, 280].map((time) => ({ time }));
  const timeline = { length: bars.length, time: (i) => bars[i].time, at: () => assert.fail('no bar is made') };
  const cases = [[99, null], [100, 100], [159, 100], [160, 160], [250, 220], [280, 280], [10_000, 280]];
  for (const [time, expected] of cases) {
    assert.equal(barTimeAtOrBefore(bars, time), expected, `list at ${time}`);
    assert.equal(barTimeAtOrBefore(timeline, time), expected, `timeline at ${time}`);
  }
  assert.equal(barTimeAtOrBefore([], 100), null);
});
