// The floating controls of a surface put on a chart, the same for the journal trade's chart and
// the backtest chart: the quick toolbar with its palette and menus, the right-click menu, copy and
// paste, and the favourites toolbar, with the custom colours and favourites of the shared chart
// preferences.
import { globalToolPreferences, saveGlobalToolPreferences, subscribeChartPreferences } from '../../charts/index.js';
import { toolbarControlsOf, TOOLS } from '../engine/index.js';
import { SAVE_FAILED_TEXT } from '../settings/index.js';
import { createFavouritesToolbar } from './favourites.js';
import { attachFloatingControls } from './floating-controls.js';

const CUSTOM_COLOURS_LIMIT = 40;
const HEX = /^#[0-9a-f]{6}$/i;

/** The name of a tool kind. */
export const toolName = (kind) => TOOLS[kind]?.name ?? kind;

// The palette's custom colours in the shared tool preferences (outside input: only hex colours).
const sharedCustomColours = (message) => {
  const read = () => {
    try {
      const list = globalToolPreferences().customColors;
      return (Array.isArray(list) ? list : []).filter((c) => typeof c === 'string' && HEX.test(c)).slice(-CUSTOM_COLOURS_LIMIT);
    } catch {
      return [];
    }
  };
  return {
    read,
    add(hex) {
      try {
        const before = globalToolPreferences();
        const list = read();
        if (list.includes(hex)) return;
        saveGlobalToolPreferences(before, { ...before, customColors: [...list, hex].slice(-CUSTOM_COLOURS_LIMIT) }).catch(() => message(SAVE_FAILED_TEXT));
      } catch {
        message(SAVE_FAILED_TEXT);
      }
    },
  };
};

// The favourites shown on the favourites toolbar (outside input: only catalogue kinds).
function favouriteTools() {
  try {
    const prefs = globalToolPreferences();
    return { show: prefs.showFavorites === true, favourites: prefs.favorites.filter((kind) => typeof kind === 'string' && Object.hasOwn(TOOLS, kind)) };
  } catch {
    return { show: false, favourites: [] };
  }
}

/**
 * Mounts the controls over `plot` of `chart` for the surface `controller`; `root` is the element
 * whose presses make the surface keyboard-active, `message(text)` the chart's message line,
 * `dialogOpen()` whether a window holds the keys. `actions` are those of `attachFloatingControls`
 * (names and custom colours are filled in). Answers the floating controls with `render()` (the
 * quick toolbar and the favourites again) and `favourites`. They are laid out again whenever the
 * plot changes size.
 */
export function mountSurfaceControls({ chart, plot, root, controller, message, dialogOpen }, actions) {
  const paneHeight = () => chart.paneSize(0).height;
  const floating = attachFloatingControls({
    plot, root, floating: controller.floating, scopes: () => controller.state().scopes, paneHeight, message,
    focusSurface: () => plot.focus?.({ preventScroll: true }),
    keyboardActive: () => controller.state().keyboardActive,
    available: () => !controller.state().tool && !controller.state().utility,
    controls: (kind) => toolbarControlsOf(kind, controller.variant ?? null),
    dialogOpen,
  }, { names: toolName, customColours: sharedCustomColours(message), ...actions });
  const favourites = createFavouritesToolbar(plot, {
    read: favouriteTools, names: toolName, active: () => controller.state().tool, paneHeight,
  });
  const unsubscribe = subscribeChartPreferences(() => favourites.render());
  favourites.render();
  // A plot that changes size (window, layout) keeps the bars and the palette inside it.
  const resized = typeof ResizeObserver === 'function' ? new ResizeObserver(() => {
    floating.layout();
    favourites.layout();
  }) : null;
  resized?.observe(plot);
  return {
    ...floating,
    favourites,
    render() {
      floating.renderDrawing();
      favourites.render();
    },
    destroy() {
      resized?.disconnect();
      unsubscribe();
      favourites.destroy();
      floating.destroy();
    },
  };
}
