// Drawings from outside (a pasted clipboard text, a stored chart): kinds, counts and points are
// checked, styles normalised, text kept as plain text. A bad payload is refused as a whole.
import { normaliseStyle } from './style.js';
import { TOOLS } from './tools/index.js';

export const CLIPBOARD_TYPE = 'quillmark-drawings-v1';
export const MAX_DRAWINGS = 100;
export const MAX_POINTS = 10_000;
const MAX_TEXT = 10_000;

const LINK_FIELDS = ['id', 'executionPositionId', 'orderId', 'positionId', 'executionId', 'linkedDrawing', 'metadata'];

/** A drawing without its id and execution links: a copy is an annotation, never a reference. */
export function unlinkedDrawing(drawing) {
  const copy = structuredClone(drawing);
  for (const field of LINK_FIELDS) delete copy[field];
  return copy;
}

function pointCountFits(tool, count) {
  if (count < 1 || count > MAX_POINTS) return false;
  return tool.anchors === 'open' ? count >= 2 : count === tool.anchors;
}

/** One drawing record checked: {ok: true, drawing} (without id) or {ok: false, error}. */
export function checkDrawing(raw) {
  if (!raw || typeof raw !== 'object') return { ok: false, error: 'not a drawing' };
  const tool = Object.hasOwn(TOOLS, raw.kind) ? TOOLS[raw.kind] : null;
  if (!tool) return { ok: false, error: 'unknown kind' };
  if (!raw.style || typeof raw.style !== 'object' || Array.isArray(raw.style)) return { ok: false, error: 'no style' };
  if (!Array.isArray(raw.points) || !pointCountFits(tool, raw.points.length)) return { ok: false, error: 'wrong number of points' };
  const points = [];
  for (const point of raw.points) {
    if (!Number.isFinite(point?.time) || !Number.isFinite(point?.price)) return { ok: false, error: 'a point is not a finite time and price' };
    points.push({ time: point.time, price: point.price });
  }
  const drawing = { kind: raw.kind, points, style: normaliseStyle(raw.kind, raw.style), locked: raw.locked === true, hidden: raw.hidden === true };
  if (typeof raw.text === 'string') drawing.text = raw.text.slice(0, MAX_TEXT);
  return { ok: true, drawing };
}

/** A list of drawing records checked as a whole: {ok: true, drawings} or {ok: false, error}. */
export function checkDrawings(list) {
  if (!Array.isArray(list) || list.length < 1 || list.length > MAX_DRAWINGS) return { ok: false, error: `1 to ${MAX_DRAWINGS} drawings` };
  const drawings = [];
  for (const raw of list) {
    const checked = checkDrawing(raw);
    if (!checked.ok) return checked;
    drawings.push(checked.drawing);
  }
  return { ok: true, drawings };
}

/** A clipboard text read as a drawing payload: {ok: true, drawings} or {ok: false, error}. */
export function readClipboardPayload(text) {
  let payload;
  try {
    payload = typeof text === 'string' ? JSON.parse(text) : text;
  } catch {
    return { ok: false, error: 'not JSON' };
  }
  if (payload?.type !== CLIPBOARD_TYPE) return { ok: false, error: 'not a drawing payload' };
  return checkDrawings(payload.drawings);
}
