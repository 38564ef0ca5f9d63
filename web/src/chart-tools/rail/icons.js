// The line icon of every tool and rail control, from the icon font the page ships.

const TOOL_ICONS = {
  'trend-line': 'ti-line', ray: 'ti-arrow-up-right', 'extended-line': 'ti-arrows-diagonal', 'info-line': 'ti-info-circle',
  'trend-angle': 'ti-angle', 'horizontal-line': 'ti-minus', 'horizontal-ray': 'ti-arrow-bar-right', 'vertical-line': 'ti-separator-vertical',
  'cross-line': 'ti-plus', 'parallel-channel': 'ti-layout-rows', 'disjoint-channel': 'ti-line-dashed', 'flat-top-bottom': 'ti-border-horizontal',
  pitchfork: 'ti-git-fork', 'schiff-pitchfork': 'ti-arrows-split', 'modified-schiff-pitchfork': 'ti-arrows-split-2', 'inside-pitchfork': 'ti-git-merge',
  'fib-retracement': 'ti-chart-line', 'trend-based-fib-extension': 'ti-trending-up', 'fib-channel': 'ti-chart-arrows',
  'fib-time-zone': 'ti-clock-hour-4', 'fib-speed-resistance-fan': 'ti-chart-pie', 'trend-based-fib-time': 'ti-timeline-event-text',
  'fib-circles': 'ti-circles', 'fib-spiral': 'ti-spiral', 'fib-speed-resistance-arcs': 'ti-chart-arcs', 'fib-wedge': 'ti-triangle-inverted',
  pitchfan: 'ti-vector', 'gann-box': 'ti-box-multiple', 'gann-square-fixed': 'ti-grid-dots', 'gann-square': 'ti-grid-3x3', 'gann-fan': 'ti-chart-dots-3',
  'xabcd-pattern': 'ti-shape', 'cypher-pattern': 'ti-shape-2', 'abcd-pattern': 'ti-chart-bubble', 'head-and-shoulders': 'ti-math-function',
  'triangle-pattern': 'ti-triangle', 'three-drives-pattern': 'ti-stairs-up', 'elliott-impulse': 'ti-timeline', 'elliott-correction': 'ti-wave-sine',
  'elliott-triangle': 'ti-wave-saw-tool', 'elliott-double-combo': 'ti-wave-square', 'elliott-triple-combo': 'ti-ripple',
  'long-position': 'ti-trending-up', 'short-position': 'ti-trending-down', 'position-forecast': 'ti-crystal-ball', sector: 'ti-chart-pie-2',
  'price-range': 'ti-arrows-vertical', 'date-range': 'ti-arrows-horizontal', 'date-and-price-range': 'ti-arrows-maximize',
  brush: 'ti-brush', highlighter: 'ti-highlight', rectangle: 'ti-square', 'rotated-rectangle': 'ti-square-rotated', circle: 'ti-circle',
  ellipse: 'ti-oval', triangle: 'ti-triangle', polyline: 'ti-polygon', path: 'ti-route', curve: 'ti-vector-spline', 'double-curve': 'ti-ease-in-out',
  arc: 'ti-circle-half-2', arrow: 'ti-arrow-narrow-right', text: 'ti-typography', note: 'ti-note', pin: 'ti-pin', comment: 'ti-message',
  'price-note': 'ti-tag', signpost: 'ti-sign-right', callout: 'ti-message-dots', 'font-icon': 'ti-mood-smile', face: 'ti-mood-smile',
};

export const CONTROL_ICONS = {
  crosshair: 'ti-crosshair', arrow: 'ti-pointer', measure: 'ti-ruler-measure', zoomIn: 'ti-zoom-in', zoomOut: 'ti-zoom-out', magnet: 'ti-magnet',
  keep: 'ti-pencil-plus', lock: 'ti-lock', hide: 'ti-eye-off', remove: 'ti-trash', favorites: 'ti-star', more: 'ti-chevron-right',
  undo: 'ti-arrow-back-up', redo: 'ti-arrow-forward-up',
};

/** The icon class of a tool id (or the group icon 'face'). */
export const toolIcon = (id) => TOOL_ICONS[id] ?? 'ti-point';
