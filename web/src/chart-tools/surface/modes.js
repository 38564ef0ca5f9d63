// The modes of the chart tool surface as states. Idle is no mode; the others are entered by a
// press (placing, dragging, selecting, measuring, zooming), a double click (editing text) or the
// size handle (resizing text), and each leaves by finishing or by its `cancel()`, which puts back
// what it changed and leaves nothing half-placed. One mode at most is current.

/** Pixels a press must move before it drags, sets a second point or measures. */
export const MOVE_START = 3;

/** The pointer modes: a press on the plot cancels any of them that is still running. */
export const POINTER_MODES = Object.freeze(['dragging', 'selecting', 'measuring', 'zooming']);

/**
 * The state holder. A mode is {name, ids (drawings painted on top), preview() (a drawing being
 * placed), overlay(context), pointerId, move(event, at), up(event, at), cancel()}; the optional
 * members are left out where a mode has none.
 */
export function createModes() {
  let current = null;
  return {
    current: () => current,
    /** The current mode's name, 'idle' when none. */
    name: () => current?.name ?? 'idle',
    is: (...names) => current !== null && names.includes(current.name),
    /** Makes `mode` current (the caller ended the one before) and answers it. */
    enter(mode) {
      current = mode;
      return mode;
    },
    /** `mode` finished: idle again unless another mode came meanwhile. */
    leave(mode) {
      if (current === mode) current = null;
    },
    /** Cancels the current mode; answers whether there was one. */
    cancel() {
      const mode = current;
      if (!mode) return false;
      current = null;
      mode.cancel();
      return true;
    },
  };
}
