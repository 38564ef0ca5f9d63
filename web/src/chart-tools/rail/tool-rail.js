// The tool rail beside a chart: its buttons, its flyout menus and the choices they make on the
// surface controller and in the shared tool preferences.
import { ownerActions, setMarkup } from '../../lib/index.js';
import { menuMarkup, railMarkup } from './rail-markup.js';
import { REMOVE_ITEMS, railModel, SCOPE_MENUS, withFavoriteToggled, withLastTool, withShowFavoritesToggled } from './rail-state.js';
import { openDrawingSettings, SAVE_FAILED_TEXT, sharedToolPreferences } from '../settings/index.js';

export const RAIL_MESSAGES = {
  shown: 'Hidden drawings restored.',
  removed: 'Removed. Use Undo to restore. Locked drawings were preserved.',
  nothing: 'Nothing can be removed. Unlock the relevant items first if needed.',
};
const ICON_TOOL = 'font-icon';
// The mounted rails; the page's actions run on the one that owns the pressed control.
const mounted = new Set();
const ICON_MENU = 'group:Icons';

/**
 * Mounts the rail into `rail` for the surface `controller` over `plot`; the rail's host (its
 * parent) also holds the flyout menus and the drawing settings window. `onMessage(text)` shows one
 * line; `removeIndicators()` removes the unlocked indicators and answers how many went;
 * `positionHost` {unsupportedStats, statsNotice} for position windows (or a function of the drawing answering it); `preferences`
 * {read, save, subscribe}. Answers {render, choose, openSettings(drawing), state, destroy}.
 */
export function mountToolRail({
  rail, plot, controller, onMessage = () => {}, removeIndicators = () => 0, positionHost = {}, preferences = sharedToolPreferences,
}) {
  const host = rail.parentElement;
  const flyout = document.createElement('div');
  flyout.className = 'chart-rail-flyout';
  flyout.hidden = true;
  host.classList.add('chart-rail-host');
  host.append(flyout);
  const ui = { menu: null, cursor: 'crosshair', settings: null };
  const prefs = () => preferences.read() ?? {};
  const surfaceState = () => ({ ...controller.state(), cursor: ui.cursor });

  const savePrefs = (change) => {
    const before = preferences.read();
    if (!before) return onMessage(SAVE_FAILED_TEXT);
    return preferences.save(before, change(before)).catch(() => onMessage(SAVE_FAILED_TEXT));
  };

  function render() {
    const top = rail.scrollTop;
    setMarkup(rail, railMarkup(railModel(surfaceState(), prefs())));
    rail.scrollTop = top;
    renderMenu();
  }

  const triggerOf = (menu) => [...rail.querySelectorAll('[data-menu]')].find((el) => el.dataset.menu === menu) ?? null;

  // The flyout beside the rail, level with its trigger and inside the rail's host.
  function renderMenu() {
    const trigger = ui.menu && triggerOf(ui.menu);
    if (!trigger) {
      flyout.hidden = true;
      flyout.replaceChildren();
      return;
    }
    setMarkup(flyout, menuMarkup(ui.menu, { state: surfaceState(), prefs: prefs() }));
    flyout.hidden = false;
    // The part of the host on screen, in the host's own coordinates.
    const area = host.getBoundingClientRect();
    const low = Math.max(0, -area.top);
    const high = Math.max(low, Math.min(area.height, globalThis.innerHeight - area.top));
    const at = trigger.getBoundingClientRect();
    flyout.style.left = `${rail.getBoundingClientRect().right - area.left}px`;
    flyout.style.maxHeight = `${high - low}px`;
    const height = flyout.getBoundingClientRect().height;
    flyout.style.top = `${Math.max(low, Math.min(at.top - area.top, high - height))}px`;
  }

  function openMenu(menu) {
    ui.menu = ui.menu === menu ? null : menu;
    renderMenu();
    if (ui.menu) flyout.querySelector('button:not([disabled])')?.focus();
  }
  const closeMenu = () => {
    if (!ui.menu) return;
    ui.menu = null;
    renderMenu();
  };

  const closeSettings = () => ui.settings?.close(false);
  /** Opens the settings window of `drawing`, closing another first. */
  function openSettings(drawing) {
    closeSettings();
    const session = controller.styleSession(drawing.id);
    if (!session) return;
    const opened = openDrawingSettings({
      layer: host, plot, session, host: typeof positionHost === 'function' ? positionHost(drawing) : positionHost, preferences, variant: controller.variant ?? null,
      onClose: () => {
        if (ui.settings === opened) ui.settings = null;
      },
    });
    ui.settings = opened;
  }

  /** Chooses a tool (with the Icon tool's glyph): the surface takes it and its group remembers it. */
  function choose(kind, glyph = null) {
    if (kind === ICON_TOOL && !glyph) {
      ui.menu = null;
      openMenu(ICON_MENU);
      return;
    }
    closeSettings();
    ui.menu = null;
    controller.setTool(kind, glyph ? { glyph } : {});
    if (controller.state().tool === kind) savePrefs((p) => withLastTool(p, kind));
  }

  const remove = (index) => {
    const entry = REMOVE_ITEMS[index];
    // Drawings and indicators removed together come back with one Undo.
    const count = controller.together(() => (entry.drawings ? controller.removeUnlocked() : 0) + (entry.indicators ? removeIndicators() : 0));
    onMessage(count ? RAIL_MESSAGES.removed : RAIL_MESSAGES.nothing);
  };

  const COMMANDS = {
    chartRailMenu: (el) => openMenu(el.dataset.menu),
    // A button of the rail or of the favourites toolbar leaves its tool when it is the active one.
    chartToolPick: (el) => {
      if (!flyout.contains(el) && controller.state().tool === el.dataset.tool) controller.setTool(null);
      else choose(el.dataset.tool);
    },
    chartToolGlyph: (el) => choose(ICON_TOOL, el.dataset.glyph),
    chartToolFavorite: (el) => savePrefs((p) => withFavoriteToggled(p, el.dataset.tool)),
    chartRailCursor: (el) => {
      ui.cursor = el.dataset.cursor;
      controller.setCursor(ui.cursor);
      controller.setTool(null);
      closeMenu();
    },
    chartRailMagnet: (el) => {
      controller.setMagnet(el.dataset.magnet);
      closeMenu();
    },
    chartRailScope: (el) => {
      const entry = SCOPE_MENUS[el.closest('[data-rail-menu]').dataset.railMenu][Number(el.dataset.index)];
      controller.setScopes(entry.next(controller.state().scopes));
    },
    chartToolShowHidden: () => {
      controller.showHidden();
      onMessage(RAIL_MESSAGES.shown);
    },
    chartRailRemove: (el) => {
      remove(Number(el.dataset.index));
      closeMenu();
    },
    chartRailFavorites: () => savePrefs(withShowFavoritesToggled),
    chartToolMeasure: () => controller.setUtility(controller.state().utility === 'measure' ? null : 'measure'),
    chartToolZoomIn: () => controller.setUtility(controller.state().utility === 'zoom-in' ? null : 'zoom-in'),
    chartToolZoomOut: () => controller.zoomOut(),
    chartToolKeep: () => controller.setKeep(!controller.state().keep),
    chartToolUndo: () => controller.undo(),
    chartToolRedo: () => controller.redo(),
  };

  const onOutside = (event) => {
    if (ui.menu && !rail.contains(event.target) && !flyout.contains(event.target)) closeMenu();
  };
  const onMenuKey = (event) => {
    const items = [...flyout.querySelectorAll('button:not([disabled])')];
    const at = items.indexOf(document.activeElement);
    const next = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: items.length - 1 }[event.key];
    if (event.key === 'Escape') {
      const trigger = triggerOf(ui.menu);
      closeMenu();
      trigger?.focus();
    } else if (next !== undefined && items.length) {
      items[(next + items.length) % items.length].focus();
    } else {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
  };
  const controllerAbort = new AbortController();
  const { signal } = controllerAbort;
  flyout.addEventListener('keydown', onMenuKey, { signal });
  rail.addEventListener('scroll', closeMenu, { signal });
  globalThis.addEventListener('resize', closeMenu, { signal });
  document.addEventListener('pointerdown', onOutside, { capture: true, signal });
  const unsubscribe = preferences.subscribe?.(() => render()) ?? (() => {});
  render();

  const api = {
    // The rail's host also holds the plot with the favourites toolbar, whose buttons choose tools too.
    owns: (el) => host.contains(el),
    run(name, el) {
      COMMANDS[name](el);
      render();
    },
    render,
    choose,
    openSettings,
    /** The rail's own state for tests: the open menu, the cursor and the open settings window. */
    state: () => ({ menu: ui.menu, cursor: ui.cursor, settings: ui.settings?.state() ?? null }),
    destroy() {
      mounted.delete(api);
      closeSettings();
      controllerAbort.abort();
      unsubscribe();
      flyout.remove();
      host.classList.remove('chart-rail-host');
      rail.replaceChildren();
    },
  };
  mounted.add(api);
  return api;
}

const RAIL_ACTION_NAMES = [
  'chartRailMenu', 'chartToolPick', 'chartToolGlyph', 'chartToolFavorite', 'chartRailCursor', 'chartRailMagnet', 'chartRailScope',
  'chartToolShowHidden', 'chartRailRemove', 'chartRailFavorites', 'chartToolMeasure', 'chartToolZoomIn', 'chartToolZoomOut', 'chartToolKeep',
  'chartToolUndo', 'chartToolRedo',
];

/** The page actions of the rail's controls, run on the rail that owns the control. */
export const railActions = ownerActions(RAIL_ACTION_NAMES, mounted);
