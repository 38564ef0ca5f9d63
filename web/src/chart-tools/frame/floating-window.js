// The two kinds of draggable window: a floating window fixed to the viewport (the chart settings
// dialog, the backtest order ticket) and the settings window inside a chart's floating layer.
import { intersect } from './placement.js';
import { attachWindowDrag } from './window-drag.js';

export const FLOATING_GRIP_TITLE = 'Drag window · double-click to restore';
export const SETTINGS_GRIP_TITLE = 'Drag settings window · double-click to restore';

// The visible viewport in client coordinates.
function visibleViewport(view) {
  const v = view.visualViewport;
  return v ? { left: v.offsetLeft, top: v.offsetTop, width: v.width, height: v.height } : { left: 0, top: 0, width: view.innerWidth, height: view.innerHeight };
}

const boxOf = (element) => {
  const r = element.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
};

/**
 * `element` fixed to the viewport, centred in the visible viewport until dragged by `grip`.
 * `onMove(point)` hears each new place. Answers {layout, destroy}; destroy gives the element its
 * own inline style back.
 */
export function attachFloatingWindow(element, { grip, zIndex, onMove } = {}) {
  const view = element.ownerDocument.defaultView;
  const area = () => visibleViewport(view);
  const placement = attachWindowDrag(element, {
    grips: () => (grip ? [grip] : []), area, position: 'fixed', zIndex, title: FLOATING_GRIP_TITLE, onMove,
  });
  return { layout: placement.layout, destroy: placement.destroy };
}

/**
 * A settings window inside the chart's floating `layer`: centred over `plot` until dragged by one
 * of `grips()` (its heading and tab strip), within the layer and the visible viewport. Answers
 * {layout, restore, moved, destroy}.
 */
export function attachSettingsWindow(element, { layer, plot, grips, zIndex, onMove }) {
  const view = element.ownerDocument.defaultView;
  // In the layer's own coordinates, where the window's left and top are measured.
  const local = (box) => {
    const l = boxOf(layer);
    return { left: box.left - l.left, top: box.top - l.top, width: box.width, height: box.height };
  };
  const area = () => local(intersect(boxOf(layer), visibleViewport(view)));
  const over = () => local(intersect(boxOf(plot), visibleViewport(view)));
  return attachWindowDrag(element, { grips, area, over, position: 'absolute', zIndex, title: SETTINGS_GRIP_TITLE, onMove });
}
