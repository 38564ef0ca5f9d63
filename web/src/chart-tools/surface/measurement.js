// The measurement ruler over the plot: a box between two points in data space, a dashed path, end
// crosses and a two-line label. Never stored.
import { measureLines } from '../engine/index.js';
import { fontOf } from './painter.js';

const UP = '#2962ff';
const DOWN = '#f23645';

/** The label lines of a ruler from `from` to `to` ({logical, price}) over `bars`. */
export const rulerLines = (from, to, bars, precision) => measureLines({
  fromPrice: from.price, toPrice: to.price, fromLogical: from.logical, toLogical: to.logical, precision,
  timeAt: (i) => bars[i]?.time ?? null,
});

/** Paints the ruler `ruler` ({from, to, lines}) in the frame `coords`. */
export function paintRuler(context, coords, ruler) {
  const x1 = coords.x(coords.index.toTime(ruler.from.logical));
  const x2 = coords.x(coords.index.toTime(ruler.to.logical));
  const y1 = coords.y(ruler.from.price);
  const y2 = coords.y(ruler.to.price);
  const colour = ruler.to.price < ruler.from.price ? DOWN : UP;
  context.fillStyle = colour === UP ? 'rgba(41,98,255,0.12)' : 'rgba(242,54,69,0.12)';
  context.fillRect(Math.min(x1, x2), Math.min(y1, y2), Math.abs(x2 - x1), Math.abs(y2 - y1));
  context.strokeStyle = colour;
  context.lineWidth = 1;
  context.setLineDash([]);
  context.strokeRect(Math.min(x1, x2), Math.min(y1, y2), Math.abs(x2 - x1), Math.abs(y2 - y1));
  context.setLineDash([4, 3]);
  context.beginPath();
  context.moveTo(x1, y1);
  context.lineTo(x2, y1);
  context.lineTo(x2, y2);
  context.stroke();
  context.setLineDash([]);
  for (const [x, y] of [[x1, y1], [x2, y2]]) {
    context.beginPath();
    context.moveTo(x - 4, y);
    context.lineTo(x + 4, y);
    context.moveTo(x, y - 4);
    context.lineTo(x, y + 4);
    context.stroke();
  }
  context.font = fontOf(12);
  const width = Math.max(...ruler.lines.map((line) => context.measureText(line).width)) + 12;
  const height = 36;
  const fall = ruler.to.price < ruler.from.price;
  let left = (x1 + x2) / 2 - width / 2;
  let top = fall ? Math.max(y1, y2) + 6 : Math.min(y1, y2) - 6 - height;
  left = Math.max(4, Math.min(coords.width - width - 4, left));
  top = Math.max(4, Math.min(coords.height - height - 4, top));
  context.fillStyle = colour;
  context.fillRect(left, top, width, height);
  context.fillStyle = '#ffffff';
  context.textBaseline = 'middle';
  context.textAlign = 'center';
  ruler.lines.forEach((line, i) => context.fillText(line, left + width / 2, top + 10 + i * 16));
}
