// What the tool rail shows for a surface state and the shared tool preferences, and the
// preference changes its choices make. No DOM.
import { GROUP_ICONS, groupOf, TOOL_GROUPS, toolsOfGroup } from '../engine/index.js';

export const RAIL_WIDTH = 44;
export const MAGNET_MODES = [['off', 'Off'], ['weak', 'Weak'], ['strong', 'Strong']];
export const CURSORS = [['crosshair', 'Crosshair'], ['arrow', 'Arrow']];
export const RAIL_TEXTS = {
  measure: 'Measure · Shift + drag on empty chart space',
  zoomIn: 'Zoom in',
  zoomOut: 'Zoom out',
  keep: 'Keep drawing',
  lock: 'Lock options',
  hide: 'Hide options',
  remove: 'Remove options',
  favorites: 'Show favorite drawing tools toolbar',
  undo: 'Undo (Ctrl+Z)',
  redo: 'Redo (Ctrl+Y / Ctrl+Shift+Z)',
  cursor: 'Cursor',
  magnetHeld: 'Temporary strong magnet · release Ctrl to restore',
  magnetOffHeld: 'Magnet temporarily off · release modifier to restore',
  magnetHint: ' · hold Ctrl while drawing to temporarily reverse snapping',
  showHidden: 'Show hidden drawings',
};

/** The magnet button's title; `held` is the mode a held Ctrl or Shift gives while drawing or dragging, else null. */
export function magnetTitle(magnet, held = null) {
  if (held) return held === 'off' ? RAIL_TEXTS.magnetOffHeld : RAIL_TEXTS.magnetHeld;
  const label = MAGNET_MODES.find(([mode]) => mode === magnet)?.[1] ?? 'Off';
  return `Magnet: ${label}${RAIL_TEXTS.magnetHint}`;
}

// The option menus: one item per scope change, ticked while on.
const both = (s, a, b) => !!(s[a] && s[b]);
export const SCOPE_MENUS = {
  lock: [
    { label: 'Lock drawings', ticked: (s) => !!s.lockDrawings, next: (s) => ({ lockDrawings: !s.lockDrawings }) },
    { label: 'Lock indicators', ticked: (s) => !!s.lockIndicators, next: (s) => ({ lockIndicators: !s.lockIndicators }) },
    { label: 'Lock all', ticked: (s) => both(s, 'lockDrawings', 'lockIndicators'), next: (s) => {
      const on = !both(s, 'lockDrawings', 'lockIndicators');
      return { lockDrawings: on, lockIndicators: on };
    } },
  ],
  hide: [
    { label: 'Hide drawings', ticked: (s) => !!s.hideDrawings, next: (s) => ({ hideDrawings: !s.hideDrawings }) },
    { label: 'Hide indicators', ticked: (s) => !!s.hideIndicators, next: (s) => ({ hideIndicators: !s.hideIndicators }) },
    { label: 'Hide positions and orders', ticked: (s) => !!s.hidePositions, next: (s) => ({ hidePositions: !s.hidePositions }) },
    { label: 'Hide all', ticked: (s) => !!s.hideAll, next: (s) => ({ hideAll: !s.hideAll }) },
  ],
};

/** The Remove options: what each removes and whether the locks allow it. */
export const REMOVE_ITEMS = [
  { label: 'Remove drawings', drawings: true, indicators: false },
  { label: 'Remove indicators', drawings: false, indicators: true },
  { label: 'Remove drawings and indicators', drawings: true, indicators: true },
];
// Removing both is open while either kind can go (the locked kind stays).
export const removeDisabled = (item, s) => (item.drawings && item.indicators
  ? !!s.lockDrawings && !!s.lockIndicators
  : (item.drawings && !!s.lockDrawings) || (item.indicators && !!s.lockIndicators));

const scopeMenuPressed = (menu, s) => SCOPE_MENUS[menu].some((item) => item.ticked(s));

/** The tool a group's button shows: its last used tool, else its first. */
export function groupTool(group, prefs) {
  const last = prefs?.lastTools?.[group];
  return toolsOfGroup(group).includes(last) ? last : toolsOfGroup(group)[0];
}

/**
 * The rail's model for the surface state `s` (controller state plus `cursor`, `held`) and the
 * tool preferences `prefs`: each group button with its tool, icon and pressed state, and the
 * state of every other button.
 */
export function railModel(s, prefs) {
  const activeGroup = s.tool ? groupOf(s.tool) : null;
  return {
    cursor: { value: s.cursor ?? 'crosshair', pressed: !s.tool && !s.utility },
    groups: Object.keys(TOOL_GROUPS).map((group) => {
      const tool = groupTool(group, prefs);
      const used = Object.hasOwn(prefs?.lastTools ?? {}, group);
      return { group, tool, icon: used ? tool : GROUP_ICONS[group], pressed: activeGroup === group };
    }),
    measure: s.utility === 'measure',
    zoomIn: s.utility === 'zoom-in',
    zoomOut: s.zoomDepth > 0,
    magnet: { mode: s.magnet, title: magnetTitle(s.magnet, s.held ?? null) },
    keep: !!s.keep,
    lock: scopeMenuPressed('lock', s.scopes ?? {}),
    hide: scopeMenuPressed('hide', s.scopes ?? {}),
    showFavorites: !!prefs?.showFavorites,
    canUndo: !!s.canUndo,
    canRedo: !!s.canRedo,
  };
}

// ---- preference changes ----

/** `prefs` with `kind` as its group's last tool. */
export function withLastTool(prefs, kind) {
  const group = groupOf(kind);
  if (!group) return prefs;
  return { ...prefs, lastTools: { ...(prefs?.lastTools ?? {}), [group]: kind } };
}

/** `prefs` with `kind` added to or taken from the favourites. */
export function withFavoriteToggled(prefs, kind) {
  const list = Array.isArray(prefs?.favorites) ? prefs.favorites : [];
  return { ...prefs, favorites: list.includes(kind) ? list.filter((k) => k !== kind) : [...list, kind] };
}

export const withShowFavoritesToggled = (prefs) => ({ ...prefs, showFavorites: !prefs?.showFavorites });
