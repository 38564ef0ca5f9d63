// The floating controls of a chart tool surface put together: the quick toolbar with its colour
// palette and menus, the right-click menu, and copy and paste by keyboard. Style edits from the
// palette and the menus go through the engine's style checks and record one history step per
// commit.
import { createDrawingColorPalette } from '../palette/index.js';
import { createDrawingClipboard, pageClipboardFull } from './clipboard.js';
import { attachContextMenu } from './context-menu.js';
import { createQuickToolbar, patchedStyle } from './quick-toolbar.js';

const isTextTarget = (target) => target instanceof Element && target.closest('input, textarea, select, [contenteditable]') !== null;

// The system clipboard; a web view may refuse either way.
const systemClipboard = {
  readText: () => navigator.clipboard.readText(),
  writeText: (text) => navigator.clipboard.writeText(text),
};

/**
 * Attaches the controls to `surface` {plot, root, floating, scopes(), paneHeight(), message(text),
 * focusSurface(), keyboardActive(), available(), dialogOpen()}. `options`: `names(kind)`,
 * `drawingSettings(id)`, `chartSettings()`, `resetView()`, `indicatorCount()`,
 * `removeIndicators()`, `limitOrder(drawing)`, `customColours` {read(), add(hex)}, `clipboard`
 * (the system clipboard). Answers {renderDrawing, layout, closeColorPalette, colorPaletteOpen,
 * closeMenus, contextMenu, palette, toolbar, clipboard, destroy}.
 */
export function attachFloatingControls(surface, options) {
  const { floating } = surface;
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
    commit() {
      if (before) floating.commit(before);
      before = null;
    },
    cancel(id, was) {
      const d = floating.byId(id);
      // The drawing goes back as it was, keeping its own lock and hide flags.
      if (d) floating.show([{ ...d, points: was.points, style: was.style }]);
      before = null;
    },
  };

  const closeMenus = () => {
    toolbar.closeMenu();
    contextMenu?.close();
  };
  const toolbar = createQuickToolbar(surface, {
    names: options.names, paneHeight: surface.paneHeight, settings: options.drawingSettings ?? null, edit, closeMenus: () => closeMenus(), available: surface.available,
  });
  const palette = createDrawingColorPalette({
    container: surface.plot, eventRoot: toolbar.element, quick: true, customColours: options.customColours,
    manager: {
      drawing: () => {
        const selection = floating.selection();
        return selection.length === 1 ? { ...selection[0], locked: floating.locked(selection[0]), hidden: !floating.shown(selection[0]) } : null;
      },
      lineControls: (d) => typeof d.style?.lineStyle === 'string',
    },
    onOpen: () => edit.begin(),
    onPreview: (id, member, value) => edit.preview(id, member, value),
    onCommit: () => {
      edit.commit();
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
