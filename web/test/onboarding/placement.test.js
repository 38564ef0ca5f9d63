import test from 'node:test';
import assert from 'node:assert/strict';
import { placeTourCard, spotlightHole } from '../../src/onboarding/placement.js';

const rect = (left, top, width, height) => ({ left, top, width, height, right: left + width, bottom: top + height });

test('card placement table', () => {
  const view = { width: 1000, height: 800 };
  const cases = [
    ['below the element, aligned left', rect(100, 100, 50, 20), view, { top: 136, left: 100 }],
    ['near the right edge: 316 px from it', rect(900, 100, 80, 20), view, { top: 136, left: 684 }],
    ['near the bottom: above the element', rect(100, 700, 50, 20), view, { top: 510, left: 100 }],
    ['above but never higher than 16', rect(100, 150, 50, 600), view, { top: 16, left: 100 }],
    ['exactly fitting the bottom stays below', rect(100, 584, 50, 20), view, { top: 620, left: 100 }],
    ['narrow window: never left of 16', rect(20, 100, 50, 20), { width: 250, height: 800 }, { top: 136, left: 16 }],
    ['right and bottom at once', rect(950, 760, 40, 20), view, { top: 570, left: 684 }],
    ['no element: centred', null, view, { top: 320, left: 350 }],
  ];
  for (const [name, r, v, expected] of cases) assert.deepEqual(placeTourCard(r, v), expected, name);
});

test('the spotlight hole is the rectangle enlarged by 6 px on every side', () => {
  assert.deepEqual(spotlightHole(rect(10, 20, 30, 40)), { top: 14, left: 4, width: 42, height: 52 });
});

test('a tall card in a small window stays whole inside it', () => {
  const view = { width: 480, height: 600 };
  const card = { width: 300, height: 320 };
  const cases = [
    ['element near the top', rect(20, 60, 100, 30)],
    ['element in the middle', rect(20, 280, 100, 30)],
    ['element near the bottom', rect(300, 560, 100, 30)],
    ['no element', null],
  ];
  for (const [name, r] of cases) {
    const { top, left } = placeTourCard(r, view, card);
    assert.ok(top >= 16 && top + card.height <= view.height, `${name}: top ${top}`);
    assert.ok(left >= 16 && left + card.width <= view.width - 16, `${name}: left ${left}`);
  }
});
