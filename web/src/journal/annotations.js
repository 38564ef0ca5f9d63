// Screenshot annotations: the drawing records kept in image fractions, their defaults and limits, new drawings
// placed by one click, the 45-degree snap, the risk/reward of a position, and the viewer's undo history.

export const ANNOTATION_TYPES = ['hline', 'line', 'arrow', 'rect', 'text', 'pencil', 'long', 'short'];
export const ANNOTATION_DEFAULTS = {
  color: '#e9a82f', lineWidth: 2, lineStyle: 'solid', opacity: 1, fillOpacity: 0.14, locked: false,
  profitColor: '#2962ff', profitOpacity: 0.2, stopColor: '#787b86', stopOpacity: 0.2,
};
export const LINE_DASHES = { solid: [], dashed: [10, 7], dotted: [2, 6] };
export const UNDO_LIMIT = 40;
export const DEFAULT_TEXT_SIZE = 16;
const POSITION_WIDTH = { min: 0.025, max: 0.48, initial: 0.18 };
const POSITION_LEVELS = { min: 0.02, max: 0.98, target: 0.12, stop: 0.08 };

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const fraction = (v) => clamp(Number.isFinite(v) ? v : 0, 0, 1);
const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

/** A stored drawing with its style defaults and limits applied, or null when it is not a drawing this viewer knows. */
export function normalizeAnnotation(stored) {
  if (!isPlainObject(stored) || !ANNOTATION_TYPES.includes(stored.type)) return null;
  const a = { ...ANNOTATION_DEFAULTS, ...stored };
  a.lineWidth = clamp(Math.round(Number(a.lineWidth) || ANNOTATION_DEFAULTS.lineWidth), 1, 4);
  if (!Object.hasOwn(LINE_DASHES, a.lineStyle)) a.lineStyle = 'solid';
  a.locked = a.locked === true;
  switch (a.type) {
    case 'hline':
      a.y = fraction(a.y);
      break;
    case 'line': case 'arrow': case 'rect':
      for (const k of ['x1', 'y1', 'x2', 'y2']) a[k] = fraction(a[k]);
      break;
    case 'text':
      a.x = fraction(a.x);
      a.y = fraction(a.y);
      a.text = typeof a.text === 'string' ? a.text : '';
      a.size = clamp(Math.round(Number(a.size) || DEFAULT_TEXT_SIZE), 8, 72);
      break;
    case 'pencil':
      a.points = (Array.isArray(a.points) ? a.points : []).filter(isPlainObject).map((p) => ({ x: fraction(p.x), y: fraction(p.y) }));
      if (a.points.length < 2) return null;
      break;
    default: // long, short
      a.x = fraction(a.x);
      a.width = clamp(Number.isFinite(a.width) ? a.width : POSITION_WIDTH.initial, POSITION_WIDTH.min, POSITION_WIDTH.max);
      for (const k of ['entry', 'tp', 'sl']) a[k] = fraction(a[k]);
  }
  return a;
}

/** The stored drawings of an image that this viewer can show, normalised. */
export const normalizeAnnotations = (list) => (Array.isArray(list) ? list.map(normalizeAnnotation).filter(Boolean) : []);

/**
 * A drawing placed by one click at (x, y): a horizontal line, a text, or a position whose target is 0.12 and whose
 * stop is 0.08 away from the click (above and below for a long, the reverse for a short), kept within 0.02-0.98.
 */
export function placedAnnotation(type, { x, y }, style = {}, text = '') {
  const base = { ...ANNOTATION_DEFAULTS, ...style, type };
  if (type === 'hline') return normalizeAnnotation({ ...base, y });
  if (type === 'text') return normalizeAnnotation({ ...base, x, y, text, size: style.size ?? DEFAULT_TEXT_SIZE });
  if (type !== 'long' && type !== 'short') return null;
  const up = type === 'long' ? -1 : 1; // image fractions grow downwards
  const level = (v) => clamp(v, POSITION_LEVELS.min, POSITION_LEVELS.max);
  return normalizeAnnotation({
    ...base, x, width: POSITION_WIDTH.initial, entry: level(y),
    tp: level(y + up * POSITION_LEVELS.target), sl: level(y - up * POSITION_LEVELS.stop),
  });
}

/** The end point of a line dragged with Shift: its angle snapped to a multiple of 45 degrees on the shown image. */
export function snapTo45({ x1, y1 }, { x, y }, width, height) {
  const dx = (x - x1) * width;
  const dy = (y - y1) * height;
  const length = Math.hypot(dx, dy);
  const angle = Math.round(Math.atan2(dy, dx) / (Math.PI / 4)) * (Math.PI / 4);
  return { x: x1 + (Math.cos(angle) * length) / width, y: y1 + (Math.sin(angle) * length) / height };
}

/** Reward over risk distance of a position drawing; 0 without risk. */
export function positionRiskReward({ entry, tp, sl }) {
  const risk = Math.abs(entry - sl);
  return risk > 0 ? Math.abs(tp - entry) / risk : 0;
}

/** The list after "Delete selected": the selected drawing, or the last one when nothing is selected. */
export function withoutSelectedAnnotation(list, selectedIndex) {
  const index = selectedIndex === null || selectedIndex === undefined ? list.length - 1 : selectedIndex;
  return list.filter((_, i) => i !== index);
}

/**
 * The viewer's history of drawing lists: `commit` keeps the previous list (at most 40 steps back) and clears redo;
 * `undo` and `redo` answer the list to show, or null when there is none.
 */
export function createAnnotationHistory(initial = []) {
  let current = structuredClone(initial);
  const undoStack = [];
  let redoStack = [];
  return {
    current: () => current,
    commit(next) {
      undoStack.push(current);
      if (undoStack.length > UNDO_LIMIT) undoStack.shift();
      redoStack = [];
      current = structuredClone(next);
      return current;
    },
    undo() {
      if (!undoStack.length) return null;
      redoStack.push(current);
      current = undoStack.pop();
      return current;
    },
    redo() {
      if (!redoStack.length) return null;
      undoStack.push(current);
      current = redoStack.pop();
      return current;
    },
    canUndo: () => undoStack.length > 0,
    canRedo: () => redoStack.length > 0,
  };
}
