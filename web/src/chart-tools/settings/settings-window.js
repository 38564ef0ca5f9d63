// The settings window of one drawing: its fields (or the position fields), the colour palette
// over them, the template menu, Cancel and OK. Every change previews on the drawing; OK keeps it
// as one history step and makes the style the kind's default; Cancel, Escape or × put it back.
import { html, ownerActions, setMarkup } from '../../lib/index.js';
import { drawingDefaults, TOOL_ENTRIES } from '../engine/index.js';
import { attachSettingsWindow, frameGrips, keepTabInside, LAYER, windowFrameMarkup } from '../frame/index.js';
import { createDrawingColorPalette } from '../palette/index.js';
import {
  appearanceOf, applyAppearance, deleteConfirmMarkup, deleteTemplate, saveTemplate, templateMenuMarkup, templateScope, templatesOfScope,
} from '../templates/index.js';
import { drawingFields } from './drawing-fields.js';
import { fieldMarkup, paintSwatches } from './fields-markup.js';
import { positionSettingsBody, statsSummary } from './position-settings.js';
import { controlValue, settingChange } from './setting-change.js';
import { SAVE_FAILED_TEXT, sharedToolPreferences } from './preferences.js';

const POSITIONS = new Set(['long-position', 'short-position']);
// The open windows; the page's actions run on the one that holds the pressed control.
const open = new Set();
const toolName = (kind) => TOOL_ENTRIES.find((entry) => entry.id === kind)?.name ?? kind;

/**
 * Opens the settings window of the drawing of `session` (the controller's styleSession) in the
 * chart's floating `layer`, centred over `plot`. `host` {unsupportedStats, statsNotice} for
 * positions; `preferences` {read, save, subscribe}; `onClose()` hears the window go.
 * Answers {close(keep), state(), element}.
 */
export function openDrawingSettings({ layer, plot, session, host = {}, preferences = sharedToolPreferences, onClose = () => {} }) {
  const first = session.drawing();
  const { kind } = first;
  const position = POSITIONS.has(kind);
  const scope = templateScope(kind);
  const w = { style: structuredClone(first.style), menu: { open: false, naming: false, name: '', error: '' }, confirm: null, status: '' };
  const win = document.createElement('div');
  win.className = 'chart-settings-window';
  win.dataset.drawingSettings = kind;
  layer.append(win);
  const locked = () => session.locked();
  const prefs = () => preferences.read() ?? {};
  const templates = () => templatesOfScope(prefs().templates, scope);

  const save = (change) => {
    const before = preferences.read();
    if (!before) {
      w.status = SAVE_FAILED_TEXT;
      return render();
    }
    return preferences.save(before, change(before)).catch(() => {
      w.status = SAVE_FAILED_TEXT;
      render();
    });
  };

  function body() {
    const drawing = { ...session.drawing(), style: w.style };
    if (position) return positionSettingsBody(drawing, host, locked());
    return drawingFields(kind, w.style).map((field) => fieldMarkup(field, locked()));
  }
  function render(focus = null) {
    const confirmTemplate = w.confirm && templates().find((t) => t.id === w.confirm);
    const footer = html`${templateMenuMarkup({ templates: templates(), ...w.menu, locked: locked() })}<span class="chart-frame-gap"></span>
<button type="button" class="btn btn-sm" data-action="chartDrawingSettingsCancel">Cancel</button>
<button type="button" class="btn btn-sm btn-primary" data-action="chartDrawingSettingsOk" ${locked() ? html`disabled` : ''}>OK</button>`;
    setMarkup(win, html`${windowFrameMarkup({
      title: toolName(kind), kind: 'drawing-settings', tabs: [{ id: 'style', label: 'Style' }], tab: 'style', tabAction: 'chartDrawingSettingsTab',
      body: body(), footer, closeAction: 'chartDrawingSettingsCancel', status: w.status,
    })}${confirmTemplate ? deleteConfirmMarkup(confirmTemplate.name) : ''}`);
    paintSwatches(win, (member) => w.style[member]);
    placement.layout();
    if (focus) win.querySelector(focus)?.focus();
  }
  const update = (style) => {
    w.style = style;
    session.preview(style);
    paintSwatches(win, (member) => w.style[member]);
    const summary = win.querySelector('[data-stats-summary]');
    if (summary) summary.textContent = statsSummary(w.style, host);
  };

  let closed = false;
  function close(keep) {
    if (closed) return;
    closed = true;
    if (keep && !locked()) {
      session.keep();
      save((p) => ({ ...p, defaults: { ...(p.defaults ?? {}), [kind]: appearanceOf(w.style) } }));
    } else {
      session.cancel();
    }
    palette.destroy();
    placement.destroy();
    unsubscribe();
    abort.abort();
    open.delete(api);
    win.remove();
    onClose();
  }

  function saveAs() {
    if (locked()) return;
    const name = win.querySelector('[data-template-name]')?.value ?? '';
    const result = saveTemplate(prefs().templates, { name, scope, style: appearanceOf(w.style) });
    if (!result.ok) {
      w.menu = { ...w.menu, name, error: result.error };
      render('[data-template-name]');
      return;
    }
    w.menu = { open: true, naming: false, name: '', error: '' };
    w.status = result.text;
    save((p) => ({ ...p, templates: result.templates }));
    render();
  }
  const apply = (template) => {
    if (locked() || !template) return;
    update(applyAppearance(w.style, template.style, drawingDefaults(kind, prefs().defaults?.[kind])));
    w.menu.open = false;
    render();
  };
  const reset = () => {
    if (locked()) return;
    const defaults = drawingDefaults(kind);
    update(applyAppearance(w.style, appearanceOf(defaults), defaults));
    w.menu.open = false;
    render();
  };

  const COMMANDS = {
    chartDrawingSettingsOk: () => close(true),
    chartDrawingSettingsCancel: () => close(false),
    chartDrawingSettingsTab: () => {},
    chartTemplateMenu: () => {
      w.menu = { ...w.menu, open: !w.menu.open, naming: false, error: '' };
      render();
    },
    chartTemplateNaming: () => {
      w.menu = { ...w.menu, naming: !w.menu.naming, name: '', error: '' };
      render(w.menu.naming ? '[data-template-name]' : '[data-action="chartTemplateNaming"]');
    },
    chartTemplateSave: saveAs,
    chartTemplateApply: (el) => apply(templates().find((t) => t.id === el.dataset.template)),
    chartTemplateReset: reset,
    chartTemplateDelete: (el) => {
      w.confirm = el.dataset.template;
      render('[data-action="chartTemplateKeep"]');
    },
    chartTemplateKeep: () => {
      const id = w.confirm;
      w.confirm = null;
      render(`[data-action="chartTemplateDelete"][data-template="${CSS.escape(id)}"]`);
    },
    chartTemplateConfirm: () => {
      const id = w.confirm;
      w.confirm = null;
      save((p) => ({ ...p, templates: deleteTemplate(p.templates, id) }));
      render('[data-action="chartTemplateMenu"]');
    },
  };

  const abort = new AbortController();
  const { signal } = abort;
  // Enter in the name field clicks Save, which runs its action; the form itself never submits.
  win.addEventListener('submit', (event) => event.preventDefault(), { signal });
  const onSetting = (event) => {
    const control = event.target instanceof Element ? event.target.closest('[data-setting]') : null;
    if (!control || locked()) return;
    update(settingChange(kind, w.style, control.dataset.setting, controlValue(control)));
  };
  win.addEventListener('input', onSetting, { signal });
  win.addEventListener('change', onSetting, { signal });
  win.addEventListener('keydown', (event) => {
    const confirm = win.querySelector('[data-template-confirm]');
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      if (confirm) COMMANDS.chartTemplateKeep();
      else close(false);
    } else if (confirm) {
      keepTabInside(confirm, event);
    }
  }, { signal });
  // Presses in the window never reach the chart beneath.
  for (const type of ['pointerdown', 'wheel', 'contextmenu', 'dblclick']) win.addEventListener(type, (event) => event.stopPropagation(), { signal });

  const placement = attachSettingsWindow(win, { layer, plot, grips: () => frameGrips(win), zIndex: LAYER.settingsWindow });
  const palette = createDrawingColorPalette({
    container: layer, eventRoot: win, triggerAttribute: 'data-settings-color',
    manager: { drawing: () => ({ ...session.drawing(), style: w.style, locked: locked(), hidden: false }), lineControls: () => false },
    onPreview: (_id, member, value) => update(settingChange(kind, w.style, member, value)),
    onCommit: () => {},
    onCancel: (_id, was) => update(was.style),
  });
  const unsubscribe = preferences.subscribe?.(() => !closed && !palette.isOpen() && render()) ?? (() => {});
  render('[role="tab"]');

  const api = {
    close,
    owns: (el) => win.contains(el),
    run: (name, el) => COMMANDS[name](el),
    element: win,
    /** The window's state for tests. */
    state: () => ({ kind, style: structuredClone(w.style), menu: { ...w.menu }, confirm: w.confirm, status: w.status }),
  };
  open.add(api);
  return api;
}

const SETTINGS_ACTION_NAMES = [
  'chartDrawingSettingsOk', 'chartDrawingSettingsCancel', 'chartDrawingSettingsTab', 'chartTemplateMenu', 'chartTemplateNaming', 'chartTemplateSave', 'chartTemplateApply',
  'chartTemplateReset', 'chartTemplateDelete', 'chartTemplateKeep', 'chartTemplateConfirm',
];

/** The page actions of the settings windows' controls, run on the window that holds the control. */
export const settingsActions = ownerActions(SETTINGS_ACTION_NAMES, open);
