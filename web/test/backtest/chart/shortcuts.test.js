import test from 'node:test';
import assert from 'node:assert/strict';
import { replayShortcutKey } from '../../../src/backtest/chart/shortcuts.js';

// A target inside the elements `inside` (selectors it matches with closest) and showing a focus ring or not.
const target = (inside, { focusRing = false } = {}) => {
  const element = {
    closest: (selector) => (selector.split(',').some((s) => inside.includes(s.trim())) ? element : null),
    matches: (selector) => selector === ':focus-visible' && focusRing,
  };
  return element;
};

test('the replay keys work after a toolbar button was clicked, not while typing', () => {
  const cases = [
    { key: 'z', target: target(['button']), want: 'z', why: 'a clicked toolbar button keeps the focus' },
    { key: 'S', target: target(['button']), want: 's', why: 'either case' },
    { key: 'd', target: target(['button'], { focusRing: true }), want: null, why: 'a button reached by keyboard' },
    { key: 'x', target: target([]), want: 'x', why: 'the page' },
    { key: 'x', target: null, want: 'x', why: 'no target' },
    { key: 's', target: target(['input']), want: null, why: 'a text field' },
    { key: 's', target: target(['select']), want: null, why: 'a select' },
    { key: 's', target: target(['.bt-trade']), want: null, why: 'the order ticket' },
    { key: 's', target: target(['#modal']), want: null, why: 'a dialog' },
    { key: 's', target: target([]), ctrlKey: true, want: null, why: 'a modifier' },
    { key: 'q', target: target([]), want: null, why: 'not a replay key' },
  ];
  for (const { want, why, ...event } of cases) assert.equal(replayShortcutKey(event), want, why);
});
