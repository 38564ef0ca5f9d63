// The drawing tools as the rail offers them: seven groups in menu order, each a list of
// [tool id, tool name]; a sub-heading in the list below names the tools that follow it.

const heading = (name) => ({ heading: name });

const GROUP_LIST = [
  ['Trend tools', [
    ['trend-line', 'Trend line'],
    ['ray', 'Ray'],
    ['extended-line', 'Extended line'],
    ['info-line', 'Info line'],
    ['trend-angle', 'Trend angle'],
    ['horizontal-line', 'Horizontal line'],
    ['horizontal-ray', 'Horizontal ray'],
    ['vertical-line', 'Vertical line'],
    ['cross-line', 'Cross line'],
    heading('Channels'),
    ['parallel-channel', 'Parallel channel'],
    ['disjoint-channel', 'Disjoint channel'],
    ['flat-top-bottom', 'Flat top/bottom'],
    heading('Pitchforks'),
    ['pitchfork', 'Pitchfork'],
    ['schiff-pitchfork', 'Schiff pitchfork'],
    ['modified-schiff-pitchfork', 'Modified Schiff pitchfork'],
    ['inside-pitchfork', 'Inside pitchfork'],
  ]],
  ['Gann and Fibonacci', [
    heading('Fibonacci'),
    ['fib-retracement', 'Fib retracement'],
    ['trend-based-fib-extension', 'Trend-based Fib extension'],
    ['fib-channel', 'Fib channel'],
    ['fib-time-zone', 'Fib time zone'],
    ['fib-speed-resistance-fan', 'Fib speed resistance fan'],
    ['trend-based-fib-time', 'Trend-based Fib time'],
    ['fib-circles', 'Fib circles'],
    ['fib-spiral', 'Fib spiral'],
    ['fib-speed-resistance-arcs', 'Fib speed resistance arcs'],
    ['fib-wedge', 'Fib wedge'],
    ['pitchfan', 'Pitchfan'],
    heading('Gann'),
    ['gann-box', 'Gann box'],
    ['gann-square-fixed', 'Gann square fixed'],
    ['gann-square', 'Gann square'],
    ['gann-fan', 'Gann fan'],
  ]],
  ['Patterns', [
    ['xabcd-pattern', 'XABCD pattern'],
    ['cypher-pattern', 'Cypher pattern'],
    ['abcd-pattern', 'ABCD pattern'],
    ['head-and-shoulders', 'Head and shoulders'],
    ['triangle-pattern', 'Triangle pattern'],
    ['three-drives-pattern', 'Three drives pattern'],
    heading('Elliott waves'),
    ['elliott-impulse', 'Elliott impulse wave'],
    ['elliott-correction', 'Elliott correction wave'],
    ['elliott-triangle', 'Elliott triangle wave'],
    ['elliott-double-combo', 'Elliott double combination'],
    ['elliott-triple-combo', 'Elliott triple combination'],
  ]],
  ['Forecasting and measurement', [
    ['long-position', 'Long position'],
    ['short-position', 'Short position'],
    ['position-forecast', 'Forecast'],
    ['sector', 'Projection'],
    heading('Ranges'),
    ['price-range', 'Price range'],
    ['date-range', 'Date range'],
    ['date-and-price-range', 'Date and price range'],
  ]],
  ['Geometric shapes', [
    ['brush', 'Brush'],
    ['highlighter', 'Highlighter'],
    heading('Shapes'),
    ['rectangle', 'Rectangle'],
    ['rotated-rectangle', 'Rotated rectangle'],
    ['circle', 'Circle'],
    ['ellipse', 'Ellipse'],
    ['triangle', 'Triangle'],
    heading('Paths and curves'),
    ['polyline', 'Polyline'],
    ['path', 'Path'],
    ['curve', 'Curve'],
    ['double-curve', 'Double curve'],
    ['arc', 'Arc'],
    ['arrow', 'Arrow'],
  ]],
  ['Annotation tools', [
    ['text', 'Text'],
    ['note', 'Note'],
    ['pin', 'Pin'],
    ['comment', 'Comment'],
    ['price-note', 'Price note'],
    ['signpost', 'Signpost'],
    ['callout', 'Callout'],
  ]],
  ['Icons', [
    ['font-icon', 'Icon / sticker'],
  ]],
];

const toolEntries = (entries) => entries.filter(Array.isArray);

/** Group name → its tools in menu order as [tool id, tool name]. */
export const TOOL_GROUPS = Object.freeze(Object.fromEntries(GROUP_LIST.map(([name, entries]) => [name, Object.freeze(toolEntries(entries).map((entry) => Object.freeze([...entry])))])));

/** Tool id → the sub-heading a group menu shows before that tool. */
export const TOOL_HEADINGS = Object.freeze(Object.fromEntries(GROUP_LIST.flatMap(([, entries]) => entries.flatMap((entry, i) => (Array.isArray(entry) ? [] : [[entries[i + 1][0], entry.heading]])))));

/** The glyphs the Icon tool places. */
export const ICON_GLYPHS = Object.freeze(['↑', '↓', '✓', '✕', '★', '⚑', '●', '◆', '❤', '😀', '🔥', '💡']);

/** The icon a group's rail button shows until one of its tools was used: a tool id, or 'face'. */
export const GROUP_ICONS = Object.freeze({
  'Trend tools': 'trend-line',
  'Gann and Fibonacci': 'fib-retracement',
  Patterns: 'xabcd-pattern',
  'Forecasting and measurement': 'long-position',
  'Geometric shapes': 'brush',
  'Annotation tools': 'text',
  Icons: 'face',
});

/** Every tool as { id, name, group }, in menu order. */
export const TOOL_ENTRIES = Object.freeze(Object.entries(TOOL_GROUPS).flatMap(([group, entries]) => entries.map(([id, name]) => Object.freeze({ id, name, group }))));

const GROUP_OF = new Map(TOOL_ENTRIES.map((entry) => [entry.id, entry.group]));

/** The group a tool id belongs to, or null. */
export const groupOf = (id) => GROUP_OF.get(id) ?? null;

/** The tool ids of a group, in menu order (empty for an unknown group). */
export const toolsOfGroup = (group) => (TOOL_GROUPS[group] ?? []).map(([id]) => id);
