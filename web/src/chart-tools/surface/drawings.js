// The drawings of one surface with their selection, scopes and undo history (which the
// indicator list joins). Records are never
// changed in place: a change replaces the record, so the history compares by identity first.
import { createHistory, factoryStyleFor, POSITION_DIRECTION, unlinkedDrawing } from '../engine/index.js';

export const NO_SCOPES = Object.freeze({
  lockDrawings: false, lockIndicators: false, hideDrawings: false, hideIndicators: false, hidePositions: false, hideAll: false,
});

let serial = 0;
export const newDrawingId = () => `d${Date.now().toString(36)}${(serial += 1).toString(36)}`;

/** A new drawing record of `kind` with the kind's default style under `style`. */
export function newDrawing(kind, points, style = {}, defaults = factoryStyleFor) {
  const base = defaults(kind);
  const record = { id: newDrawingId(), kind, points, style: { ...base, ...style }, locked: false, hidden: false };
  if (typeof record.style.text === 'string') record.text = record.style.text;
  return record;
}

/** The undo steps a drawing set keeps unless its host asks for another number. */
export const DEFAULT_UNDO_STEPS = 80;

/** The drawing set: records, selection, scopes and history (`historyLimit` steps). */
export function createDrawingSet({ drawings = [], scopes = NO_SCOPES, historyLimit = DEFAULT_UNDO_STEPS } = {}) {
  const history = createHistory(historyLimit);
  const state = { drawings: [...drawings], scopes: { ...NO_SCOPES, ...scopes } };
  const selected = new Set();
  // The chart's indicator list, when its owner joined the history: {records(), restore(records)}.
  let indicators = null;

  const shown = (d) => !d.hidden && !state.scopes.hideAll && !state.scopes.hideDrawings
    && !(state.scopes.hidePositions && POSITION_DIRECTION[d.kind] !== undefined);
  const locked = (d) => d.locked || state.scopes.lockDrawings;
  const snapshot = () => ({ drawings: [...state.drawings], scopes: { ...state.scopes }, indicators: indicators?.records() });
  const byId = (id) => state.drawings.find((d) => d.id === id) ?? null;
  const keepSelection = () => {
    for (const id of [...selected]) if (!byId(id) || !shown(byId(id))) selected.delete(id);
  };

  return {
    shown, locked, byId, snapshot, history,
    all: () => state.drawings,
    visible: () => state.drawings.filter(shown),
    scopes: () => ({ ...state.scopes }),
    selected,
    selection: () => state.drawings.filter((d) => selected.has(d.id)),
    /** Replaces the records of the given ids (same order), adds the others at the top. */
    put(records) {
      const next = new Map(records.map((r) => [r.id, r]));
      state.drawings = state.drawings.map((d) => next.get(d.id) ?? d);
      for (const r of records) if (!state.drawings.includes(r)) state.drawings.push(r);
    },
    remove(ids) {
      const gone = new Set(ids);
      state.drawings = state.drawings.filter((d) => !gone.has(d.id));
      for (const id of gone) selected.delete(id);
    },
    setScopes(next) {
      state.scopes = { ...state.scopes, ...next };
      keepSelection();
    },
    /** Joins the indicator list {records(), restore(records)} to the history. */
    joinIndicators(port) {
      indicators = port;
    },
    /** Restores a state ({drawings, scopes, indicators}) from the history. */
    restore(next) {
      state.drawings = next.drawings;
      state.scopes = { ...next.scopes };
      if (indicators && Array.isArray(next.indicators) && JSON.stringify(next.indicators) !== JSON.stringify(indicators.records())) indicators.restore(next.indicators);
      keepSelection();
    },
    /** Records one history step from `before` to now; answers whether anything changed. */
    record: (before) => history.record(before, snapshot()),
    /** Copies of the records for the clipboard or a clone. */
    copies: (records) => records.map((r) => ({ ...unlinkedDrawing(r), id: newDrawingId(), locked: false, hidden: false })),
  };
}
