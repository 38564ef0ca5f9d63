// Painting screenshot drawings on a 2D canvas context: the viewer's full drawings with selection handles, and the
// small overlays over the editor's thumbnails. Drawings are image fractions; the caller gives the painted size.
import { annotationHandles } from './annotation-edit.js';
import { LINE_DASHES, normalizeAnnotation, positionRiskReward } from './annotations.js';

const ENTRY_LINE_COLOR = '#9598a1';
const HANDLE_COLOR = '#2962ff';
const HANDLE_RADIUS = 4;
const PREVIEW = { color: '#f6c65b', profitColor: '#22c55e', stopColor: '#ef4444', opacity: 0.18 };

function line(ctx, points) {
  ctx.beginPath();
  points.forEach((p, i) => (i ? ctx.lineTo(p.x, p.y) : ctx.moveTo(p.x, p.y)));
  ctx.stroke();
}

function arrowHead(ctx, from, to, size) {
  const angle = Math.atan2(to.y - from.y, to.x - from.x);
  const wing = (turn) => ({ x: to.x - size * Math.cos(angle + turn), y: to.y - size * Math.sin(angle + turn) });
  line(ctx, [wing(Math.PI / 7), to, wing(-Math.PI / 7)]);
}

function zone(ctx, left, right, y1, y2, color, opacity) {
  ctx.save();
  ctx.globalAlpha = opacity;
  ctx.fillStyle = color;
  ctx.fillRect(left, Math.min(y1, y2), right - left, Math.abs(y2 - y1));
  ctx.restore();
}

function labelText(ctx, text, x, y) {
  ctx.save();
  ctx.font = '12px sans-serif';
  ctx.textBaseline = 'bottom';
  ctx.lineWidth = 3;
  ctx.strokeStyle = '#000';
  ctx.fillStyle = '#fff';
  ctx.strokeText(text, x, y);
  ctx.fillText(text, x, y);
  ctx.restore();
}

function paintPosition(ctx, a, w, h, { selected, preview }) {
  const left = (a.x - a.width) * w;
  const right = (a.x + a.width) * w;
  const entry = a.entry * h;
  zone(ctx, left, right, entry, a.tp * h, preview ? PREVIEW.profitColor : a.profitColor, preview ? PREVIEW.opacity : a.profitOpacity);
  zone(ctx, left, right, entry, a.sl * h, preview ? PREVIEW.stopColor : a.stopColor, preview ? PREVIEW.opacity : a.stopOpacity);
  ctx.save();
  ctx.setLineDash([]);
  ctx.lineWidth = 1;
  ctx.strokeStyle = ENTRY_LINE_COLOR;
  line(ctx, [{ x: left, y: entry }, { x: right, y: entry }]);
  ctx.restore();
  const rr = positionRiskReward(a).toFixed(2);
  if (preview) labelText(ctx, `${a.type === 'long' ? 'Long' : 'Short'} · RR ${rr}`, left, Math.min(entry, a.tp * h, a.sl * h) - 2);
  else if (selected) labelText(ctx, `Risk/reward ratio: ${rr}`, left, entry - 4);
}

/**
 * Paints one drawing (already normalised) onto `ctx` for an image painted `w` × `h`. `selected` adds its handles
 * (and a position's risk/reward); `preview` uses the thumbnail colours and labels.
 */
export function paintAnnotation(ctx, a, w, h, { selected = false, preview = false } = {}) {
  ctx.save();
  ctx.globalAlpha = a.opacity;
  ctx.strokeStyle = a.color;
  ctx.fillStyle = a.color;
  ctx.lineWidth = a.lineWidth;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.setLineDash(LINE_DASHES[a.lineStyle] ?? []);
  const pt = (x, y) => ({ x: x * w, y: y * h });
  switch (a.type) {
    case 'hline':
      line(ctx, [pt(0, a.y), pt(1, a.y)]);
      break;
    case 'line':
      line(ctx, [pt(a.x1, a.y1), pt(a.x2, a.y2)]);
      break;
    case 'arrow':
      line(ctx, [pt(a.x1, a.y1), pt(a.x2, a.y2)]);
      ctx.setLineDash([]);
      arrowHead(ctx, pt(a.x1, a.y1), pt(a.x2, a.y2), 8 + 2 * a.lineWidth);
      break;
    case 'rect': {
      const p1 = pt(Math.min(a.x1, a.x2), Math.min(a.y1, a.y2));
      const p2 = pt(Math.max(a.x1, a.x2), Math.max(a.y1, a.y2));
      zone(ctx, p1.x, p2.x, p1.y, p2.y, a.fillColor || a.color, a.fillOpacity * a.opacity);
      ctx.strokeRect(p1.x, p1.y, p2.x - p1.x, p2.y - p1.y);
      break;
    }
    case 'text':
      ctx.font = `${a.size}px sans-serif`;
      ctx.textBaseline = 'top';
      ctx.setLineDash([]);
      ctx.lineWidth = 3;
      ctx.strokeStyle = '#000';
      ctx.strokeText(a.text, a.x * w, a.y * h);
      ctx.fillText(a.text, a.x * w, a.y * h);
      break;
    case 'pencil':
      line(ctx, a.points.map((q) => pt(q.x, q.y)));
      break;
    default:
      paintPosition(ctx, a, w, h, { selected, preview });
  }
  ctx.restore();
  if (selected) paintHandles(ctx, annotationHandles(a, w, h));
}

function paintHandles(ctx, handles) {
  ctx.save();
  ctx.fillStyle = HANDLE_COLOR;
  ctx.strokeStyle = '#fff';
  ctx.lineWidth = 1;
  for (const p of handles) {
    ctx.beginPath();
    ctx.arc(p.x, p.y, HANDLE_RADIUS, 0, Math.PI * 2);
    ctx.fill();
    ctx.stroke();
  }
  ctx.restore();
}

/** A stored drawing painted over an editor thumbnail: its own colour or the overlay default, position zones in green and red. */
export function paintPreviewAnnotation(ctx, stored, w, h) {
  const a = normalizeAnnotation({ ...stored, color: stored?.color || PREVIEW.color });
  if (a) paintAnnotation(ctx, a, w, h, { preview: true });
}
