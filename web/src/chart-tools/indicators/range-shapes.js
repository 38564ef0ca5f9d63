// The shapes of a range study's items on screen: session boxes with their extensions, opening-gap
// fills with their two lines, previous-period lines, each with its label. Pure: the screen
// mapping comes in as `coords` (x of a time, y of a price, the x of the extended end, the width).
import { dashOf, textBounds, withTransparency } from '../engine/index.js';
import { indicatorOf } from '../studies/index.js';

const FALLBACK_COLOR = '#ff9800';
const LABEL_SIZE = 10;
const LABEL_COLOR = '#374151';
const LABEL_ROOM = 180;
const BOX_DASH = [3, 3];

const label = (text, x, bottom) => {
  const shape = { k: 'text', text, size: LABEL_SIZE, color: LABEL_COLOR, x, y: bottom - LABEL_SIZE / 2 };
  return { ...shape, bounds: textBounds(shape) };
};

// The appearance of line `plot` of a record: colour with transparency, width, dash, visibility.
function lineLook(record, plot, color) {
  const style = record.plotStyles?.[plot];
  return {
    visible: style?.visible !== false,
    color: withTransparency(color ?? record.colors?.[plot] ?? FALLBACK_COLOR, style?.transparency ?? 0),
    width: style?.width ?? record.width ?? 1,
    dash: dashOf(style?.lineStyle),
  };
}

function pushLine(out, look, x1, x2, y, name, coords, labels) {
  if (!look.visible || !(x2 > x1) || !Number.isFinite(y)) return;
  out.push({ k: 'seg', x1, y1: y, x2, y2: y, color: look.color, width: look.width, dash: look.dash });
  if (labels && name) out.push(label(name, Math.min(x2 + 5, coords.width - LABEL_ROOM), y - 4));
}

const fillOf = (color, opacity) => withTransparency(color, 100 - Math.max(0, Math.min(100, Number(opacity) || 0)));

/**
 * The shapes of `items` (from the range study of `record`) under `coords` = {x(time), y(price),
 * extendedX, width}. Items with a coordinate that cannot be placed are left out.
 */
export function rangeShapes(record, items, coords) {
  const o = record.options ?? {};
  const labels = o.labels !== false;
  const lineNames = indicatorOf(record.kind)?.lines ?? [];
  const out = [];
  for (const item of items) {
    const a = coords.x(item.start);
    const b = coords.x(item.end);
    const top = coords.y(item.high);
    const bottom = coords.y(item.low);
    if (![a, b, top, bottom].every(Number.isFinite)) continue;
    if (item.box) {
      const windowColor = o[`${item.window}Color`] ?? record.colors?.[item.plot] ?? FALLBACK_COLOR;
      out.push({
        k: 'rect', x1: a, y1: top, x2: b, y2: bottom, fill: fillOf(windowColor, o.opacity ?? 12),
        color: o.border === false ? 'rgba(0,0,0,0)' : windowColor, width: 1, dash: o.border === false ? [] : BOX_DASH,
      });
      if (o.extend === true) {
        const look = { ...lineLook(record, item.plot, windowColor), width: o.extensionWidth ?? 1, dash: dashOf(o.extensionLineStyle) };
        pushLine(out, look, b, coords.extendedX, top, null, coords, false);
        pushLine(out, { ...look, color: withTransparency(windowColor, record.plotStyles?.[item.plot + 1]?.transparency ?? 0) }, b, coords.extendedX, bottom, null, coords, false);
      }
      if (labels) out.push(label(item.name, a + 4, top - 6));
      continue;
    }
    const right = o.extend === false ? b : coords.extendedX;
    if (item.gap) {
      if (o.background !== false) {
        out.push({ k: 'rect', x1: a, y1: top, x2: right, y2: bottom, fill: fillOf(o.backgroundColor ?? '#2962ff', o.opacity ?? 12), color: 'rgba(0,0,0,0)', width: 1, dash: [] });
      }
      pushLine(out, lineLook(record, 0), a, right, coords.y(item.previousClose), lineNames[0], coords, labels);
      pushLine(out, lineLook(record, 1), a, right, coords.y(item.openingPrice), lineNames[1], coords, labels);
      continue;
    }
    pushLine(out, lineLook(record, item.plot), a, right, top, item.name, coords, labels);
  }
  return out;
}
