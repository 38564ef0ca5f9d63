// One undo history for all drawings and indicators of a chart. A step keeps only what changed:
// for each touched drawing its record before and after (null where it did not exist), plus the
// scopes and the indicator list before and after when they changed. At most `limit` steps are kept; a new step empties the redo list.

const sameJson = (a, b) => JSON.stringify(a) === JSON.stringify(b);

/**
 * Builds the step between two states ({drawings: [records], scopes, indicators?}), or null when
 * nothing changed. Drawings are compared by identity, then by their JSON; the indicator lists
 * (when both states hold one) by their JSON.
 */
export function diffStates(before, after) {
  const old = new Map(before.drawings.map((d) => [d.id, d]));
  const now = new Map(after.drawings.map((d) => [d.id, d]));
  const changes = [];
  const order = { before: before.drawings.map((d) => d.id), after: after.drawings.map((d) => d.id) };
  // Records are replaced on change, so the same object is the same drawing.
  for (const [id, d] of now) if (!old.has(id) || (old.get(id) !== d && !sameJson(old.get(id), d))) changes.push({ id, before: old.get(id) ?? null, after: structuredClone(d) });
  for (const [id, d] of old) if (!now.has(id)) changes.push({ id, before: d, after: null });
  const scopes = sameJson(before.scopes, after.scopes) ? null : { before: { ...before.scopes }, after: { ...after.scopes } };
  const listed = Array.isArray(before.indicators) && Array.isArray(after.indicators);
  const indicators = listed && !sameJson(before.indicators, after.indicators)
    ? { before: structuredClone(before.indicators), after: structuredClone(after.indicators) } : null;
  if (!changes.length && !scopes && !indicators && sameJson(order.before, order.after)) return null;
  return { changes: changes.map((c) => ({ ...c, before: c.before && structuredClone(c.before) })), scopes, indicators, order };
}

/** Applies one side ('before' or 'after') of a step to a state; answers the new state. */
export function applyStep(state, step, side) {
  const byId = new Map(state.drawings.map((d) => [d.id, d]));
  for (const change of step.changes) {
    const record = change[side];
    if (record) byId.set(change.id, structuredClone(record));
    else byId.delete(change.id);
  }
  const drawings = step.order[side].filter((id) => byId.has(id)).map((id) => byId.get(id));
  const indicators = step.indicators ? structuredClone(step.indicators[side]) : state.indicators;
  return { drawings, scopes: step.scopes ? { ...step.scopes[side] } : { ...state.scopes }, indicators };
}

/** The history: `record(before, after)`, `undo(state)` and `redo(state)` answer the state to show or null. */
export function createHistory(limit = 80) {
  const done = [];
  const undone = [];
  return {
    record(before, after) {
      const step = diffStates(before, after);
      if (!step) return false;
      done.push(step);
      if (done.length > limit) done.shift();
      undone.length = 0;
      return true;
    },
    undo(state) {
      const step = done.pop();
      if (!step) return null;
      undone.push(step);
      return applyStep(state, step, 'before');
    },
    redo(state) {
      const step = undone.pop();
      if (!step) return null;
      done.push(step);
      return applyStep(state, step, 'after');
    },
    canUndo: () => done.length > 0,
    canRedo: () => undone.length > 0,
    size: () => done.length,
    clear() {
      done.length = 0;
      undone.length = 0;
    },
  };
}
