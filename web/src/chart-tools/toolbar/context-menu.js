// The right-click menu of the chart: with a selection, the Template choices of one unlocked
// drawing (Save as…, Reset defaults and its scope's templates, each run in its settings window),
// Clone, Copy, Lock or Unlock, Hide, Remove, Create limit order and Settings; without one, Reset chart view, Paste, removing the unlocked
// drawings or the indicators, and the chart's Settings. Never over inputs, windows, dialogs or
// the palette.
import { html } from '../../lib/index.js';
import { LAYER } from '../frame/index.js';
import { openListMenu } from './list-menu.js';

const POSITIONS = new Set(['long-position', 'short-position']);
const MENU_MARGIN = 6;
const MIN_HEIGHT = 50;
// Presses on these keep the browser's own menu (or none): they are not the chart.
const NOT_THE_CHART = 'input, textarea, select, [contenteditable], .chart-settings-window, [role="dialog"], [data-chart-overlay]';

const plural = (count, word) => `Remove ${count} ${word}${count === 1 ? '' : 's'}`;
const item = ({ id, label, hint = '', disabled = false }) => html`<button type="button" role="menuitem" data-menu-item="${id}" ${disabled ? html`disabled` : ''}><span>${label}</span>${hint ? html`<span class="chart-menu-hint">${hint}</span>` : ''}</button>`;

/** The items of the menu for the surface's state. */
export function contextMenuItems({ selection, locked, scopes, unlockedCount, indicatorCount, pasteReady, can = {}, templates = [] }) {
  if (selection.length) {
    const anyLocked = selection.some(locked);
    const allLocked = selection.every(locked);
    const one = selection.length === 1 ? selection[0] : null;
    const templated = one && can.drawingSettings && !locked(one);
    return [
      ...(templated ? [
        { id: 'template-save', label: 'Template: Save as…' },
        { id: 'template-reset', label: 'Template: Reset defaults' },
        ...templates.map((t) => ({ id: `template-apply:${t.id}`, label: `Template: ${t.name}` })),
      ] : []),
      ...(one && can.limitOrder && POSITIONS.has(one.kind) ? [{ id: 'limit', label: 'Create limit order', disabled: locked(one) }] : []),
      { id: 'clone', label: 'Clone' },
      { id: 'copy', label: 'Copy', hint: 'Ctrl+C' },
      { id: 'lock', label: allLocked ? 'Unlock' : 'Lock', disabled: !!scopes.lockDrawings },
      { id: 'hide', label: 'Hide', disabled: anyLocked },
      { id: 'remove', label: 'Remove', disabled: anyLocked },
      ...(one && can.drawingSettings ? [{ id: 'drawing-settings', label: 'Settings' }] : []),
    ];
  }
  return [
    { id: 'reset-view', label: 'Reset chart view' },
    { id: 'paste', label: 'Paste', hint: 'Ctrl+V', disabled: !pasteReady },
    { id: 'remove-drawings', label: plural(unlockedCount, 'drawing'), disabled: unlockedCount === 0 },
    { id: 'remove-indicators', label: plural(indicatorCount, 'indicator'), disabled: indicatorCount === 0 || !!scopes.lockIndicators },
    { id: 'chart-settings', label: 'Settings' },
  ];
}

/**
 * The menu of a surface {plot, floating, scopes(), paneHeight()}. `actions`: `prepare()`,
 * `closeMenus()`, `clipboard`, `pasteReady()`, `resetView()`, `indicatorCount()`,
 * `removeIndicators()`, `chartSettings()`, `drawingSettings(id)`, `settingsWindow()` (the open
 * settings window's element), `templates(drawing)` (its scope's templates), `limitOrder(drawing)`,
 * `message(text)`, `focusSurface()`. Answers {close, handleKey, isOpen, destroy}.
 */
export function attachContextMenu(surface, actions) {
  const { plot, floating } = surface;
  let menu = null;

  function run(id, at) {
    const selection = floating.selection();
    const ids = selection.map((d) => d.id);
    const unlocked = selection.filter((d) => !floating.locked(d)).map((d) => d.id);
    switch (id) {
      case 'clone': return actions.clipboard.clone(selection);
      case 'copy': return actions.clipboard.copy();
      case 'lock': return floating.setFlags(ids, { locked: !selection.every((d) => floating.locked(d)) });
      case 'hide': return floating.setFlags(unlocked, { hidden: true });
      case 'remove': return floating.remove(unlocked);
      case 'drawing-settings': return actions.drawingSettings(ids[0]);
      case 'limit': return actions.limitOrder(selection[0]);
      case 'reset-view': return actions.resetView();
      case 'paste': return actions.clipboard.paste(at);
      case 'remove-drawings': return floating.remove(floating.all().filter((d) => !floating.locked(d)).map((d) => d.id));
      case 'remove-indicators': return actions.removeIndicators();
      case 'chart-settings': return actions.chartSettings();
      default:
        if (id.startsWith('template-')) return runTemplate(ids[0], id);
        return undefined;
    }
  }

  // A template choice opens the drawing's settings window and makes it there, with the window's
  // own template menu, so saving, resetting and applying behave as in the window.
  function runTemplate(drawingId, id) {
    actions.drawingSettings(drawingId);
    const window = actions.settingsWindow?.();
    const press = (selector) => window?.querySelector(selector)?.click();
    if (!window) return;
    press('[data-action="chartTemplateMenu"]');
    if (id === 'template-save') press('[data-action="chartTemplateNaming"]');
    else if (id === 'template-reset') press('[data-action="chartTemplateReset"]');
    else press(`[data-action="chartTemplateApply"][data-template="${CSS.escape(id.slice('template-apply:'.length))}"]`);
  }

  function open(event) {
    const rect = plot.getBoundingClientRect();
    const at = { x: event.clientX - rect.left, y: event.clientY - rect.top };
    actions.prepare();
    actions.closeMenus();
    close();
    floating.selectAt(at.x, at.y);
    const selection = floating.selection();
    const items = contextMenuItems({
      selection, locked: (d) => floating.locked(d), scopes: surface.scopes(),
      unlockedCount: floating.all().filter((d) => !floating.locked(d)).length, indicatorCount: actions.indicatorCount(), pasteReady: actions.pasteReady(),
      can: { limitOrder: !!actions.limitOrder, drawingSettings: !!actions.drawingSettings && !!actions.settingsWindow },
      templates: selection.length === 1 ? actions.templates?.(selection[0]) ?? [] : [],
    });
    const height = surface.paneHeight();
    menu = openListMenu(plot, html`${items.map(item)}`, {
      at, itemSelector: '[data-menu-item]', zIndex: LAYER.contextMenu, margin: MENU_MARGIN, role: 'menu', label: 'Chart menu',
      maxHeight: Math.max(MIN_HEIGHT, height - 2 * MENU_MARGIN), minHeight: MIN_HEIGHT,
      onChoose: (element) => run(element.dataset.menuItem, at),
      onClose: (reason) => {
        menu = null;
        if (reason === 'escape') actions.focusSurface();
      },
    });
  }

  function onContextMenu(event) {
    if (!(event.target instanceof Element) || event.target.closest(NOT_THE_CHART)) return;
    event.preventDefault();
    event.stopPropagation();
    open(event);
  }
  plot.addEventListener('contextmenu', onContextMenu, true);

  function close() {
    menu?.close('outside');
    menu = null;
  }
  return {
    close,
    handleKey: (event) => menu?.handleKey(event) ?? false,
    isOpen: () => menu !== null,
    /** The menu element, for placement checks. */
    element: () => menu?.element ?? null,
    destroy() {
      close();
      plot.removeEventListener('contextmenu', onContextMenu, true);
    },
  };
}
