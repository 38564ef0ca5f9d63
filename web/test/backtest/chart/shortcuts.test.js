import test from 'node:test';
import assert from 'node:assert/strict';
import { releasePointerFocus, replayShortcutKey } from '../../../src/backtest/workspace/shortcuts.js';

// An element inside the elements `inside` (the selectors it matches with closest).
const element = (inside) => {
  const el = {
    blurred: false,
    closest: (selector) => (selector.split(',').some((s) => inside.includes(s.trim())) ? el : null),
    blur() { el.blurred = true; },
  };
  return el;
};

test('the replay keys work on the page, not while typing or on a focused control', () => {
  const cases = [
    { key: 'z', target: element([]), want: 'z', why: 'the page' },
    { key: 'S', target: element([]), want: 's', why: 'either case' },
    { key: 'x', target: null, want: 'x', why: 'no target' },
    { key: 'd', target: element(['button']), want: null, why: 'a button reached with the keyboard' },
    { key: 's', target: element(['input']), want: null, why: 'a text field' },
    { key: 's', target: element(['select']), want: null, why: 'a select' },
    { key: 's', target: element(['.bt-trade']), want: null, why: 'the order row' },
    { key: 's', target: element(['.bt-ticket']), want: null, why: 'the floating order ticket' },
    { key: 's', target: element(['#modal']), want: null, why: 'a dialog' },
    { key: 's', target: element([]), ctrlKey: true, want: null, why: 'a modifier' },
    { key: 'q', target: element([]), want: null, why: 'not a replay key' },
  ];
  for (const { want, why, ...event } of cases) assert.equal(replayShortcutKey(event), want, why);
});

test('a toolbar button clicked with the pointer gives its focus back, so the keys go on working', () => {
  const cases = [
    { inside: ['button'], detail: 1, blurred: true, why: 'a pointer click' },
    { inside: ['summary'], detail: 1, blurred: true, why: 'the Go to menu' },
    { inside: ['button'], detail: 0, blurred: false, why: 'Enter or Space on a focused button' },
    { inside: ['button', '#modal'], detail: 1, blurred: false, why: 'a dialog keeps its focus' },
    { inside: [], detail: 1, blurred: false, why: 'no control' },
  ];
  for (const { inside, detail, blurred, why } of cases) {
    const target = element(inside);
    releasePointerFocus({ target, detail });
    assert.equal(target.blurred, blurred, why);
  }
});
