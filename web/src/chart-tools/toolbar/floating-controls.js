// The floating controls of a chart tool surface put together: the quick toolbar with its colour
// palette and menus, the right-click menu, and copy and paste by keyboard. Style edits from the
// palette and the menus go through the engine's style checks and record one history step per
// commit; while no settings window is open, the committed style becomes the kind's default.
import { createDrawingColorPalette } from '../palette/index.js';
import { SAVE_FAILED_TEXT, sharedToolPreferences } from '../settings/index.js';
import { appearanceOf, templateScope, templatesOfScope } from '../templates/index.js';
import { createDrawingClipboard, pageClipboardFull } from './clipboard.js';
import { attachContextMenu } from './context-menu.js';
import { createQuickToolbar, hasLineStyle, patchedStyle } from './quick-toolbar.js';

const isTextTarget = (target) => target instanceof Element && target.closest('input, textarea, select, [contenteditable]') !== null;

// The system clipboard; a web view may refuse either way.
const systemClipboard = {
  readText: () => navigator.clipboard.readText(),
  writeText: (text) => navigator.clipboard.writeText(text),
};

/**
 * Saves the appearance of `style` as the default of `kind` in the shared tool preferences `preferences`
 * {read(), save(before, after)}; `failed()` hears a refused save.
 */
export function saveDrawingDefault(kind, style, { preferences = sharedToolPreferences, failed = () => {} } = {}) {
  const before = preferences.read();
  if (!before) return failed();
  return preferences.save(before, { ...before, defaults: { ...(before.defaults ?? {}), [kind]: appearanceOf(style) } }).catch(() => failed());
}

/**
 * The style edit of the quick controls over the surface's `floating` interface: `begin()` keeps
 * the state before, `preview(id, member, value)` shows a change through the engine's style checks,
 * `commit(id)` records one history step and, unless `settingsOpen()`, hands a changed style to
 * `saveDefault(kind, style)`; `cancel(id, was)` puts the drawing's points and style back.
 */
export function createStyleEdit(floating, { settingsOpen, saveDefault }) {
  let before = null;
  const edit = {
    begin: () => {
      before ??= floating.snapshot();
    },
    preview(id, member, value) {
      const d = floating.byId(id);
      if (!d) return;
      edit.begin();
      floating.show([{ ...d, style: patchedStyle(d, member, value) }]);
    },
    commit(id) {
      if (!before) return;
      const was = before.drawings.find((d) => d.id === id);
      floating.commit(before);
      before = null;
      const d = floating.byId(id);
      if (d && was && JSON.stringify(was.style) !== JSON.stringify(d.style) && !settingsOpen()) saveDefault(d.kind, d.style);
    },
    cancel(id, was) {
      const d = floating.byId(id);
      // The drawing goes back as it was, keeping its own lock and hide flags.
      if (d) floating.show([{ ...d, points: was.points, style: was.style }]);
      before = null;
    },
  };
  return edit;
}

/**
 * Attaches the controls to `surface` {plot, root, floating, scopes(), paneHeight(), message(text),
 * focusSurface(), keyboardActive(), available(), dialogOpen(), controls(kind) (the style members
 * the quick toolbar offers for a kind; null: all)}. `options`: `names(kind)`,
 * `drawingSettings(id)`, `chartSettings()`, `resetView()`, `indicatorCount()`,
 * `removeIndicators()`, `limitOrder(drawing)`, `order(drawing, type)` (the host's simulated
 * "market" or "limit" order; attached mode only), `customColours` {read(), add(hex)}, `clipboard`
 * (the system clipboard), `settingsOpen()` whether a drawing settings window is open,
 * `saveDefault(kind, style)`, `stopPlayback()` (a replay pauses while the palette or the menu is open). Answers {renderDrawing, layout, closeColorPalette, colorPaletteOpen,
 * closeMenus, contextMenu, palette, toolbar, clipboard, destroy}.
 */
export function attachFloatingControls(surface, options) {
  const { floating } = surface;
  const saveDefault = options.saveDefault ?? ((kind, style) => saveDrawingDefault(kind, style, { failed: () => surface.message(SAVE_FAILED_TEXT) }));
  const edit = createStyleEdit(floating, { settingsOpen: options.settingsOpen ?? (() => false), saveDefault });

  const closeMenus = () => {
    toolbar.closeMenu();
    contextMenu?.close();
  };
  const toolbar = createQuickToolbar(surface, {
    names: options.names, paneHeight: surface.paneHeight, settings: options.drawingSettings ?? null, edit, closeMenus: () => closeMenus(), available: surface.available,
    order: options.order ?? null,
  });
  const palette = createDrawingColorPalette({
    container: surface.plot, eventRoot: toolbar.element, quick: true, customColours: options.customColours,
    manager: {
      drawing: () => {
        const selection = floating.selection();
        return selection.length === 1 ? { ...selection[0], locked: floating.locked(selection[0]), hidden: !floating.shown(selection[0]) } : null;
      },
      lineControls: (d) => hasLineStyle(d, surface.controls?.(d.kind) ?? null),
    },
    onOpen: () => {
      options.stopPlayback?.();
      edit.begin();
    },
    onPreview: (id, member, value) => edit.preview(id, member, value),
    onCommit: (id) => {
      edit.commit(id);
      toolbar.render();
    },
    onCancel: (id, was) => {
      edit.cancel(id, was);
      toolbar.render();
    },
    closeOtherMenus: () => closeMenus(),
  });
  const clipboard = createDrawingClipboard({ floating, system: options.clipboard ?? systemClipboard, message: surface.message });
  const contextMenu = attachContextMenu(surface, {
    prepare: () => {
      palette.close(true, false);
      options.stopPlayback?.();
      floating.prepare();
    },
    closeMenus,
    clipboard,
    pasteReady: pageClipboardFull,
    resetView: options.resetView,
    indicatorCount: options.indicatorCount,
    removeIndicators: options.removeIndicators,
    chartSettings: options.chartSettings,
    drawingSettings: options.drawingSettings,
    // The one settings window open over the chart, where a template choice runs.
    settingsWindow: () => surface.plot.ownerDocument.querySelector('.chart-settings-window [data-action="chartTemplateMenu"]')?.closest('.chart-settings-window') ?? null,
    templates: (drawing) => templatesOfScope(sharedToolPreferences.read()?.templates, templateScope(drawing.kind)),
    limitOrder: options.limitOrder,
    message: surface.message,
    focusSurface: surface.focusSurface,
  });

  function onKey(event) {
    if (palette.isOpen()) return; // the palette handles its own keys
    if (contextMenu.handleKey(event) || toolbar.handleKey(event)) {
      event.stopPropagation();
      return;
    }
    const mod = (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey;
    if (!mod || isTextTarget(event.target) || surface.dialogOpen() || !surface.keyboardActive()) return;
    const key = event.key.toLowerCase();
    if (key === 'c' && clipboard.copy()) event.preventDefault();
    else if (key === 'v') {
      event.preventDefault();
      clipboard.paste();
    }
  }
  document.addEventListener('keydown', onKey, true);

  return {
    renderDrawing: () => toolbar.render(),
    layout() {
      toolbar.layout();
      palette.layout();
    },
    closeColorPalette: (save = true, focus = false) => palette.close(save, focus),
    colorPaletteOpen: () => palette.isOpen(),
    closeMenus,
    contextMenu,
    palette,
    toolbar,
    clipboard,
    destroy() {
      document.removeEventListener('keydown', onKey, true);
      contextMenu.destroy();
      palette.destroy();
      toolbar.destroy();
    },
  };
}
