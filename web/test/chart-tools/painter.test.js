import test from 'node:test';
import assert from 'node:assert/strict';
import '../page-stub.js';
import { withTransparency } from '../../src/chart-tools/engine/index.js';
import { beginPaint, paintShape } from '../../src/chart-tools/surface/painter.js';

// A context that records what is drawn and which state is set.
function recorder() {
  const calls = [];
  const context = new Proxy({}, {
    get: (t, k) => (k in t ? t[k] : (...args) => calls.push([k, ...args])),
    set: (t, k, v) => {
      calls.push([`${String(k)}=`, v]);
      return true;
    },
  });
  return { context, calls };
}
const drawn = (calls) => calls.filter(([name]) => ['stroke', 'fill', 'fillText', 'fillRect', 'strokeRect'].includes(name)).map(([name]) => name);

// A plot 800 by 400; a shape whose pixels reach into it must be painted, whatever its mapping.
const VIEW = { left: 0, top: 0, right: 800, bottom: 400 };
const seg = (x1, y1, x2, y2, width = 1) => ({ k: 'seg', x1, y1, x2, y2, width, color: '#2962ff' });
const box = (k, x1, y1, x2, y2) => ({ k, x1, y1, x2, y2, width: 2, color: '#2962ff', fill: 'rgba(41,98,255,0.2)' });
const label = (x, y) => ({ k: 'text', x, y, text: 'Note\nTwo', size: 12, color: '#131722', bounds: { left: x, top: y - 15, right: x + 40, bottom: y + 15 } });

test('a shape is left out of a paint only when none of its pixels (stroke, cap and anti-aliasing) could reach the plot', () => {
  const cases = [
    // name, shape, mapping, painted
    ['a line inside', seg(10, 10, 100, 100), undefined, true],
    ['a line crossing the plot from outside', seg(-500, 200, 1300, 200), undefined, true],
    ['a line whose cap reaches the left edge', seg(-300, 50, -1.5, 50), undefined, true],
    ['a line just beyond its cap\'s reach', seg(-300, 50, -2.5, 50), undefined, false],
    ['a thick line reaching in by its width', seg(-300, 50, -4.5, 50, 4), undefined, true],
    ['a line below the plot', seg(0, 410, 800, 420), undefined, false],
    ['a box whose outline reaches the top', box('rect', 100, -50, 200, -2.5), undefined, true],
    ['a box above the plot', box('rect', 100, -50, 200, -3.5), undefined, false],
    ['an ellipse right of the plot', box('ellipse', 805, 10, 900, 100), undefined, false],
    ['an ellipse moved into the plot by a zoom\'s mapping', box('ellipse', 805, 10, 900, 100), { ax: 0.5, bx: 0, ay: 1, by: 0 }, true],
    ['a text whose box reaches in', label(-41, 200), undefined, true],
    ['a text left of the plot', label(-43, 200), undefined, false],
    ['a text moved out by a mapping (it keeps its size)', label(700, 200), { ax: 1, bx: 200, ay: 1, by: 0 }, false],
    ['a polyline far outside (always painted)', { k: 'polyline', points: [{ x: -900, y: -900 }, { x: -800, y: -900 }], width: 1 }, undefined, true],
  ];
  for (const [name, shape, mapping, painted] of cases) {
    const { context, calls } = recorder();
    beginPaint(context);
    paintShape(context, shape, mapping, VIEW);
    assert.equal(drawn(calls).length > 0, painted, name);
    // Without a view every shape is painted as before.
    const all = recorder();
    beginPaint(all.context);
    paintShape(all.context, shape, mapping);
    assert.ok(drawn(all.calls).length > 0, `${name}: painted without a view`);
    if (painted) assert.deepEqual(calls, all.calls, `${name}: the same calls with and without a view`);
  }
  beginPaint(null);
});

test('a paint pass sets round joins and caps at its first polyline only, and a text paints each of its lines', () => {
  const { context, calls } = recorder();
  const line = { k: 'polyline', points: [{ x: 1, y: 1 }, { x: 5, y: 5 }], width: 1 };
  beginPaint(context);
  paintShape(context, line);
  paintShape(context, seg(0, 0, 10, 10));
  paintShape(context, line);
  assert.deepEqual(calls.filter(([name]) => name === 'lineJoin=' || name === 'lineCap='), [['lineJoin=', 'round'], ['lineCap=', 'round']]);
  beginPaint(context);
  paintShape(context, line);
  assert.equal(calls.filter(([name]) => name === 'lineCap=').length, 2, 'a new pass sets them again');
  const text = label(10, 100);
  paintShape(context, text);
  paintShape(context, text);
  assert.deepEqual(calls.filter(([name]) => name === 'fillText').map(([, line]) => line), ['Note', 'Two', 'Note', 'Two']);
  beginPaint(null);
});

test('an opaque colour is painted as its hex colour, a transparent one as rgba()', () => {
  const cases = [
    ['#F23645', 0, '#F23645'], ['#f23645', undefined, '#f23645'], ['#f23645', 20, 'rgba(242,54,69,0.8)'],
    ['#000000', 100, 'rgba(0,0,0,0)'], ['#f23645', -5, '#f23645'], ['rgba(1,2,3,0.5)', 0, 'rgba(1,2,3,0.5)'],
  ];
  for (const [colour, transparency, expected] of cases) assert.equal(withTransparency(colour, transparency), expected, `${colour} at ${transparency}`);
});

test('a text kept inside the plot is painted wholly inside it after a pan or zoom moved its point near an edge', () => {
  // A statistics label 100 px wide centred on its point, with a background.
  const stats = (x) => ({ k: 'text', x, y: 50, text: 'Qty: 661,900', size: 12, color: '#fff', background: '#089981', align: 'center', inside: true, bounds: { left: x - 50, top: 40, right: x + 50, bottom: 60 } });
  const cases = [
    // name, point, mapping, where the box's left edge is painted (null: not painted)
    ['in the middle', 400, undefined, 350],
    ['against the right edge', 780, undefined, 700],
    ['panned near the left edge', 400, { ax: 1, bx: -390, ay: 1, by: 0 }, 0],
    ['zoomed near the right edge', 400, { ax: 2, bx: -30, ay: 1, by: 0 }, 700],
    ['its point past the edge', 400, { ax: 1, bx: 500, ay: 1, by: 0 }, null],
  ];
  for (const [name, x, m, left] of cases) {
    const { context, calls } = recorder();
    beginPaint(context);
    paintShape(context, stats(x), m, VIEW);
    const rect = calls.find(([call]) => call === 'fillRect');
    assert.equal(rect?.[1] ?? null, left, name);
  }
});
