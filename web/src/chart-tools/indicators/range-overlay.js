// The range overlay: one bottom-layer series primitive per range study, painting the study's
// items with the drawing layer's screen mapping (a time between bars or after the last bar is
// placed the same way as a drawing's anchor).
import { beginPaint, paintShape } from '../surface/index.js';
import { rangeShapes } from './range-shapes.js';
import { bottomPrimitive } from './bottom-primitive.js';

const EXTEND_BARS = 5;

/**
 * A primitive over `coords()` (the drawing layer's mapping, or null). `update(items, record,
 * visible)` replaces what it paints and asks for one repaint.
 */
export function createRangeOverlay(coords) {
  let items = [];
  let record = null;
  let visible = false;

  const renderer = {
    draw(target) {
      if (!visible || !record || !items.length) return;
      const c = coords();
      if (!c) return;
      const last = c.index.size - 1;
      const mapping = { x: c.x, y: c.y, width: c.width, extendedX: c.x(c.index.toTime(last + EXTEND_BARS)) };
      const shapes = rangeShapes(record, items, mapping);
      target.useMediaCoordinateSpace(({ context }) => {
        context.save();
        context.textBaseline = 'middle';
        context.textAlign = 'left';
        beginPaint(context);
        for (const shape of shapes) paintShape(context, shape);
        beginPaint(null);
        context.restore();
      });
    },
  };
  const { primitive, repaint } = bottomPrimitive(renderer, {
    /** The items painted while shown. */
    items: () => (visible ? items : []),
    update(nextItems, nextRecord, nextVisible) {
      items = nextItems;
      record = nextRecord;
      visible = nextVisible;
      repaint();
    },
  });
  return primitive;
}
