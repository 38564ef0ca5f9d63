import { test } from 'node:test';
import assert from 'node:assert/strict';
import { hexChannels, hexToHsv } from '../../src/lib/colour.js';

test('hex channels and HSV of six-digit hex colours', () => {
  const cases = [
    ['#000000', [0, 0, 0], { h: 0, s: 0, v: 0 }],
    ['#ffffff', [255, 255, 255], { h: 0, s: 0, v: 1 }],
    ['#ff0000', [255, 0, 0], { h: 0, s: 1, v: 1 }],
    ['#00FF00', [0, 255, 0], { h: 120, s: 1, v: 1 }],
    ['#0000ff', [0, 0, 255], { h: 240, s: 1, v: 1 }],
    ['#ff00ff', [255, 0, 255], { h: 300, s: 1, v: 1 }],
    ['#808080', [128, 128, 128], { h: 0, s: 0, v: 128 / 255 }],
  ];
  for (const [hex, channels, hsv] of cases) {
    assert.deepEqual(hexChannels(hex), channels, hex);
    assert.deepEqual(hexToHsv(hex), hsv, hex);
  }
  // A hue just below red on the negative side wraps into 0..360.
  const { h } = hexToHsv('#ff0001');
  assert.ok(h > 359 && h < 360, String(h));
});
