// The tool rail: group buttons with their last tools, menus, favourites and the surface's options.
export { magnetTitle, railModel, RAIL_WIDTH, withFavoriteToggled, withLastTool } from './rail-state.js';
export { mountToolRail, RAIL_MESSAGES, railActions } from './tool-rail.js';
