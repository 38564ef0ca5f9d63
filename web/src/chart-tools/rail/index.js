// The tool rail: group buttons with their last tools, menus, favourites and the surface's options.
export { magnetTitle, railModel, withFavoriteToggled, withLastTool } from './rail-state.js';
export { mountToolRail, railActions } from './tool-rail.js';
