// The tool declarations of the drawing engine, one file per tool group. A tool names its anchor
// count and how it is placed (a number of clicks, 'open' clicks ended by a double click or
// Enter, or a 'freehand' stroke), its default style, its handles (which anchor gives a handle its
// time and which its price) and turns the screen points of its anchors into shapes of the small
// vocabulary the painter and the hit tester know: seg, polyline (open, or closed and filled),
// rect, ellipse, text. Its name is the one its group gives it.
import { TOOL_ENTRIES } from '../tool-groups.js';
import annotations from './annotations.js';
import fibonacci from './fibonacci.js';
import forecasting from './forecasting.js';
import gann from './gann.js';
import icons from './icons.js';
import lines from './lines.js';
import patterns from './patterns.js';
import shapes from './shapes.js';

const DECLARED = new Map([...lines, ...fibonacci, ...gann, ...patterns, ...forecasting, ...shapes, ...annotations, ...icons].map((tool) => [tool.id, tool]));

/** The tools by id, in menu order. */
export const TOOLS = Object.freeze(Object.fromEntries(TOOL_ENTRIES.filter(({ id }) => DECLARED.has(id)).map(({ id, name }) => [id, Object.freeze({ ...DECLARED.get(id), name })])));

export const TEXT_KINDS = new Set(['text', 'note', 'pin', 'comment', 'price-note', 'signpost', 'callout']);

const deepCopy = (value) => (value === undefined ? undefined : structuredClone(value));

/** The engine's own default style of a kind (a fresh copy). */
export const factoryStyleFor = (kind) => deepCopy(TOOLS[kind]?.style) ?? {};

/**
 * The handles of a drawing of `tool` with `count` anchors (in the tool's variant `variant` when it
 * declares its own). A handle's `t` and `p` name the anchors of its time and price; 'mid' stands
 * halfway between the first two anchors on that axis, which the handle then leaves alone (`lock`).
 */
export function handlesOf(tool, count, variant = null) {
  const handles = (variant && tool.variants?.[variant]?.handles) || tool.handles;
  return handles === 'each' ? Array.from({ length: count }, (_, i) => ({ t: i, p: i })) : handles;
}

/** The clicks that place a drawing of `tool` with the fewest anchors it may have. */
export const requiredClicks = (tool) => (typeof tool.place === 'number' ? tool.place : tool.place === 'open' ? 2 : 1);

export { dashOf, FIB_LEVELS } from './common.js';
export { POSITION_DIRECTION, positionLevels } from './forecasting.js';
export { GLYPH_CODES, ICON_FONT } from './icons.js';
