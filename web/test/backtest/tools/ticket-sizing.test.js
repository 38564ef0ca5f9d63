import test from 'node:test';
import assert from 'node:assert/strict';

import {
  fixedRiskQuantity, quantityStepError, resetSizing, savedTicketSizing, submitRefusal, submitLabel, TICKET_TEXTS, ticketPreview,
} from '../../../src/backtest/tools/ticket-sizing.js';

test('fixed-risk sizing picks the whole steps whose risk is nearest the target within 10 %', () => {
  const cases = [
    // step 0.1, 30 per unit: 33 steps risk 99, 34 risk 102; 33 is nearer.
    [{ perUnitRisk: 30, step: 0.1, risk: 100 }, 3.3],
    // 34 steps would be nearer only if it risked less over than 33 under.
    [{ perUnitRisk: 29.5, step: 0.1, risk: 100 }, 3.4],
    // one step already risks 200: nothing fits.
    [{ perUnitRisk: 2000, step: 0.1, risk: 100 }, NaN],
    // one step risks 105: within the tolerance.
    [{ perUnitRisk: 1050, step: 0.1, risk: 100 }, 0.1],
    [{ perUnitRisk: 10, step: 1, risk: 0 }, NaN],
    [{ perUnitRisk: 0, step: 1, risk: 100 }, NaN],
    [{ perUnitRisk: 1, step: 0.01, risk: 12.345 }, 12.35],
  ];
  for (const [args, expected] of cases) assert.deepEqual(fixedRiskQuantity(args), expected, JSON.stringify(args));
});

test('a quantity must be a whole number of steps and at least one step', () => {
  const cases = [
    [1, 1, null], [0.3, 0.1, null], [0.30000000000000004, 0.1, null], [0, 0.1, TICKET_TEXTS.noQuantity], [-1, 1, TICKET_TEXTS.noQuantity],
    [NaN, 1, TICKET_TEXTS.noQuantity], [0.05, 0.1, 'Use a quantity in steps of 0.1.'], [0.25, 0.1, 'Use a quantity in steps of 0.1.'],
    [1.5, 1, 'Use a quantity in steps of 1.'],
  ];
  for (const [quantity, step, expected] of cases) assert.equal(quantityStepError(quantity, step), expected, `${quantity} / ${step}`);
});

test('the preview of a risk-sized ticket names the actual risk, or the minimum quantity that does not fit', () => {
  // One unit at the stop 30 below the entry loses 30.
  const base = {
    mode: 'risk', entry: 18000, sl: 17970, tp: 18060, quantity: NaN, step: 0.1, currency: 'USD',
    grossAt: (price, q) => (price - 18000) * q, marginOf: (q) => q * 100, freeMargin: 10_000,
  };
  const fits = ticketPreview({ ...base, risk: 100 });
  assert.equal(fits.quantity, 3.3);
  assert.equal(fits.hint, 'Actual risk USD 99.00 · -1.0% · nearest 0.1 quantity step');
  assert.equal(fits.rr.toFixed(2), '2.00');
  const wide = ticketPreview({ ...base, sl: 16000, risk: 100 });
  assert.ok(Number.isNaN(wide.quantity));
  assert.equal(wide.hint, 'Minimum quantity 0.1 risks USD 200.00 at this stop distance.');
  // 2000 units 0.05 away risk 100 up to binary noise: no "-0.0%".
  const exact = ticketPreview({ ...base, entry: 107.88, sl: 107.83, step: 1, grossAt: (price, q) => (price - 107.88) * q, marginOf: () => 0, risk: 100 });
  assert.equal(exact.hint, 'Actual risk USD 100.00 · +0.0%');
  const poor = ticketPreview({ ...base, risk: 100, freeMargin: 10 });
  assert.match(poor.hint, / · Insufficient margin for placement$/);
  const cases = [
    [{ risk: NaN }, ''], [{ risk: 100, entry: NaN }, TICKET_TEXTS.noEntry], [{ risk: 100, sl: NaN }, TICKET_TEXTS.noStop],
    [{ risk: 100, grossAt: () => NaN }, TICKET_TEXTS.noConversion],
    [{ mode: 'quantity', quantity: 2 }, TICKET_TEXTS.fromQuantity], [{ mode: 'quantity', quantity: 0 }, TICKET_TEXTS.noQuantity],
    [{ mode: 'quantity', quantity: 2, sl: NaN }, TICKET_TEXTS.noLevels],
  ];
  for (const [change, hint] of cases) assert.equal(ticketPreview({ ...base, ...change }).hint, hint, JSON.stringify(change));
  assert.equal(ticketPreview({ ...base, mode: 'quantity', quantity: 2 }).risk, 60);
});

test('saved sizing is used only when it is valid for the market and the account', () => {
  const ticket = (saved) => ({ sizingBySymbol: { GER40: saved } });
  const cases = [
    [{ version: 1, lastEdited: 'risk', value: 100, currency: 'USD' }, true],
    [{ version: 1, lastEdited: 'risk', value: 100, currency: 'EUR' }, false],
    [{ version: 1, lastEdited: 'quantity', value: 0.3 }, true],
    [{ version: 1, lastEdited: 'quantity', value: 0.35 }, false],
    [{ version: 2, lastEdited: 'risk', value: 100, currency: 'USD' }, false],
    [{ version: 1, lastEdited: 'other', value: 100 }, false],
    [{ version: 1, lastEdited: 'risk', value: -1, currency: 'USD' }, false],
    [undefined, false],
  ];
  for (const [saved, valid] of cases) {
    assert.equal(savedTicketSizing(ticket(saved), 'GER40', { currency: 'USD', step: 0.1 }) !== null, valid, JSON.stringify(saved));
  }
  assert.deepEqual(resetSizing({ lastEdited: 'risk', value: 50 }, 0.1), { mode: 'risk', risk: '50', quantity: '' });
  assert.deepEqual(resetSizing(null, 0.1), { mode: 'quantity', risk: '', quantity: '0.1' });
});

test('a submit is refused for another market, a lost drawing, a missing risk, an unsizable risk or an off-step quantity', () => {
  const shown = { profileId: 'p1', symbol: 'GER40' };
  const draft = { profileId: 'p1', symbol: 'GER40', mode: 'quantity', quantity: 0.3, risk: NaN, binding: null };
  const cases = [
    [{ symbol: 'US30' }, {}, { refusal: TICKET_TEXTS.changed, reset: true }],
    [{ binding: { drawingId: 'd1' } }, { bindingAlive: () => false }, { refusal: TICKET_TEXTS.drawingGone }],
    [{ mode: 'risk', risk: 0 }, {}, { refusal: TICKET_TEXTS.noRisk }],
    [{ mode: 'risk', risk: 100 }, { previewQuantity: NaN }, { refusal: TICKET_TEXTS.tolerance }],
    [{ mode: 'risk', risk: 100 }, { previewQuantity: 3.3 }, { quantity: 3.3 }],
    [{ quantity: 0.35 }, {}, { refusal: 'Use a quantity in steps of 0.1.' }],
    [{}, {}, { quantity: 0.3 }],
  ];
  for (const [change, options, expected] of cases) {
    assert.deepEqual(submitRefusal({ ...draft, ...change }, shown, { step: 0.1, ...options }), expected, JSON.stringify(change));
  }
  assert.equal(submitLabel('sell', 'GER40', 'limit'), 'Sell GER40 Limit');
});

test('a position drawing gives the order its side, entry, stop, target and quantity', async () => {
  const { drawingOrderLevels } = await import('../../../src/backtest/tools/drawing-orders.js');
  const points = [{ time: 1, price: 100 }, { time: 2, price: 104 }];
  const cases = [
    [{ kind: 'long-position', points, style: { stopLevel: 2, profitLevel: 6 }, quantity: 3 }, { side: 'buy', entry: 100, sl: 98, tp: 106, quantity: 3 }],
    [{ kind: 'short-position', points, style: { stopLevel: 2, profitLevel: 6, quantity: 2 } }, { side: 'sell', entry: 100, sl: 102, tp: 94, quantity: 2 }],
    [{ kind: 'long-position', points, style: { stopLevel: 0, profitLevel: 0 } }, { side: 'buy', entry: 100, sl: 96, tp: 104, quantity: 1 }],
    [{ kind: 'long-position', points: [points[0], { time: 2, price: 100 }], style: {} }, { side: 'buy', entry: 100, sl: 99.99, tp: 100.01, quantity: 1 }],
    [{ kind: 'trend-line', points, style: {} }, null],
  ];
  for (const [drawing, expected] of cases) assert.deepEqual(drawingOrderLevels(drawing), expected, drawing.kind);
});
