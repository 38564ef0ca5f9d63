// The frame every style settings window of a chart shares, drawings and indicators alike: the
// window in the chart's floating layer, its heading, tabs, fields, status line and footer with
// the template menu, Cancel and OK; the colour palette over its swatches; its drop-downs; the
// template commands (save as, apply, reset, delete with a confirmation) and the keys (Escape,
// tab arrows, Tab inside the confirmation). What a window edits stays with its owner: the
// frame reads values through `read(key)` and hands every change to `change(key, value)`.
import { html, ownerActions, setMarkup } from '../../lib/index.js';
import { attachSettingsWindow, frameGrips, keepTabInside, LAYER, listKeyIndex, windowFrameMarkup } from '../frame/index.js';
import { createDrawingColorPalette } from '../palette/index.js';
import { deleteConfirmMarkup, deleteTemplate, saveTemplate, templateMenuMarkup, templatesOfScope } from '../templates/index.js';
import { paintSwatches } from './fields-markup.js';
import { SAVE_FAILED_TEXT, sharedToolPreferences } from './preferences.js';
import { controlValue } from './setting-change.js';

// The open windows; the page's actions run on the one that holds the pressed control.
const open = new Set();
// Fields where a value is typed: they change on `change` unless the window asks for every key.
const TYPED = 'input:not([type="checkbox"]), textarea';

/**
 * Opens a settings window in `layer`, centred over `plot`.
 * - `name` {attribute, value}: the data attribute that marks the window (drawingSettings, kind);
 *   `frameKind` names the frame ("drawing-settings", "indicator-settings").
 * - `title`; `tabs()` [{id, label}] and `tab()` the current one, `setTab(id)`; `body()` the fields.
 * - `read(key)` a setting's value; `change(key, value, {quiet})` one change (it previews; quiet:
 *   from the palette, which keeps the focus); `live` true
 *   takes typed fields on every key, else when they change.
 * - `scope` of the templates; `appearance()` the style a template saves; `applyTemplate(t)`;
 *   `reset()`; `locked()`; `finish(keep)` OK (true) or Cancel, Escape, × (false).
 * - `preferences` {read, save, subscribe}; `onClose()` hears the window go.
 * Answers {render(focus), paint(), close(keep), element, owns, run, state()}.
 */
export function openSettingsFrame({
  layer, plot, name, frameKind, title, tabs = () => [{ id: 'style', label: 'Style' }], tab = () => 'style', setTab = () => {},
  body, read, change, live = true, scope, appearance, applyTemplate, reset, locked, finish, preferences = sharedToolPreferences,
  onClose = () => {},
}) {
  const f = { menu: { open: false, naming: false, name: '', error: '' }, confirm: null, status: '' };
  const win = document.createElement('div');
  win.className = 'chart-settings-window';
  win.dataset[name.attribute] = name.value;
  layer.append(win);
  const prefs = () => preferences.read() ?? {};
  const templates = () => templatesOfScope(prefs().templates, scope);

  const save = (update) => {
    const before = preferences.read();
    if (!before) {
      f.status = SAVE_FAILED_TEXT;
      return render();
    }
    return preferences.save(before, update(before)).catch(() => {
      f.status = SAVE_FAILED_TEXT;
      render();
    });
  };

  function render(focus = null) {
    // A redraw nobody asked for here (a preference saved by another window) keeps the field being typed in.
    const typing = focus === null ? typedField() : null;
    const confirmTemplate = f.confirm && templates().find((t) => t.id === f.confirm);
    const footer = html`${templateMenuMarkup({ templates: templates(), ...f.menu, locked: locked() })}<span class="chart-frame-gap"></span>
<button type="button" class="btn btn-sm" data-action="chartSettingsWindowCancel">Cancel</button>
<button type="button" class="btn btn-sm btn-primary" data-action="chartSettingsWindowOk" ${locked() ? html`disabled` : ''}>OK</button>`;
    const scrolled = win.querySelector('.chart-frame-body')?.scrollTop ?? 0;
    setMarkup(win, html`${windowFrameMarkup({
      title, kind: frameKind, tabs: tabs(), tab: tab(), tabAction: 'chartSettingsWindowTab', body: body(), footer,
      closeAction: 'chartSettingsWindowCancel', status: f.status,
    })}${confirmTemplate ? deleteConfirmMarkup(confirmTemplate.name) : ''}`);
    const scroller = win.querySelector('.chart-frame-body');
    if (scroller) scroller.scrollTop = scrolled;
    paint();
    placement.layout();
    // A drop-down's select is hidden: its summary takes the focus.
    const target = focus ? win.querySelector(focus) : null;
    (target?.tagName === 'SELECT' ? target.closest('[data-dropdown]')?.querySelector('[data-dropdown-toggle]') : target)?.focus();
    if (typing) retype(typing);
  }
  /** The typed field that has the focus, by a selector that finds it again after a redraw. */
  function typedField() {
    const el = document.activeElement;
    if (!(el instanceof HTMLElement) || !win.contains(el) || !el.matches(TYPED)) return null;
    const selector = el.matches('[data-template-name]') ? '[data-template-name]'
      : el.dataset.setting ? `[data-setting="${CSS.escape(el.dataset.setting)}"]` : null;
    return selector && { selector, value: el.value, start: el.selectionStart, end: el.selectionEnd };
  }
  function retype({ selector, value, start, end }) {
    const el = win.querySelector(selector);
    if (!el || el.disabled) return;
    el.value = value;
    el.focus();
    if (start !== null) el.setSelectionRange(start, end);
  }
  /** Paints the swatches and brings every control to its setting's value (after a palette or template change). */
  function paint() {
    paintSwatches(win, read);
    for (const control of win.querySelectorAll('[data-setting]')) {
      if (control === document.activeElement) continue;
      const value = read(control.dataset.setting);
      if (value === undefined) continue;
      if (control.type === 'checkbox') control.checked = value === true;
      else if (String(control.value) !== String(value)) control.value = String(value);
      if (control.tagName === 'SELECT') showChoice(control.closest('[data-dropdown]'));
    }
  }

  // ---- drop-downs ----
  let dropdown = null;
  const listOf = (el) => el.querySelector('[data-dropdown-list]');
  const optionsOf = (el) => [...listOf(el).querySelectorAll('[data-dropdown-option]')];
  function showChoice(el) {
    if (!el) return;
    const select = el.querySelector('select');
    for (const option of optionsOf(el)) {
      const chosen = option.dataset.dropdownOption === select.value;
      option.setAttribute('aria-selected', chosen ? 'true' : 'false');
      if (chosen) el.querySelector('[data-dropdown-look]').replaceChildren(...[...option.cloneNode(true).childNodes]);
    }
  }
  function closeDropdown(focus = false) {
    if (!dropdown) return;
    const el = dropdown;
    dropdown = null;
    listOf(el).hidden = true;
    el.querySelector('[data-dropdown-toggle]').setAttribute('aria-expanded', 'false');
    if (focus) el.querySelector('[data-dropdown-toggle]').focus();
  }
  function openDropdown(el) {
    closeDropdown();
    if (el.querySelector('select').disabled) return;
    dropdown = el;
    listOf(el).hidden = false;
    el.querySelector('[data-dropdown-toggle]').setAttribute('aria-expanded', 'true');
    (optionsOf(el).find((o) => o.getAttribute('aria-selected') === 'true') ?? optionsOf(el)[0])?.focus();
  }
  function choose(option) {
    const el = option.closest('[data-dropdown]');
    const select = el.querySelector('select');
    select.value = option.dataset.dropdownOption;
    showChoice(el);
    closeDropdown(true);
    for (const type of ['input', 'change']) select.dispatchEvent(new Event(type, { bubbles: true }));
  }
  function dropdownKey(event) {
    const toggle = event.target.closest?.('[data-dropdown-toggle]');
    if (toggle && ['ArrowDown', 'ArrowUp'].includes(event.key)) {
      openDropdown(toggle.closest('[data-dropdown]'));
      event.preventDefault();
      return true;
    }
    if (!dropdown || !dropdown.contains(event.target)) return false;
    if (event.key === 'Escape') {
      closeDropdown(true);
      event.preventDefault();
      event.stopPropagation();
      return true;
    }
    if (event.key === 'Tab') {
      closeDropdown(true);
      return false;
    }
    const options = optionsOf(dropdown);
    const next = listKeyIndex(event.key, options.indexOf(event.target), options.length);
    if (next < 0) return false;
    options[next].focus();
    event.preventDefault();
    return true;
  }

  // ---- closing ----
  let closed = false;
  function close(keep) {
    if (closed) return;
    closed = true;
    finish(keep && !locked());
    palette.destroy();
    placement.destroy();
    unsubscribe();
    abort.abort();
    open.delete(api);
    win.remove();
    onClose();
  }

  // ---- templates ----
  function saveAs() {
    if (locked()) return;
    const given = win.querySelector('[data-template-name]')?.value ?? '';
    const result = saveTemplate(prefs().templates, { name: given, scope, style: appearance() });
    if (!result.ok) {
      f.menu = { ...f.menu, name: given, error: result.error };
      render('[data-template-name]');
      return;
    }
    f.menu = { open: true, naming: false, name: '', error: '' };
    f.status = result.text;
    save((p) => ({ ...p, templates: result.templates }));
    render();
  }
  const afterMenu = (run) => {
    if (locked()) return;
    run();
    f.menu.open = false;
    render('[data-action="chartTemplateMenu"]');
  };

  const COMMANDS = {
    chartSettingsWindowOk: () => close(true),
    chartSettingsWindowCancel: () => close(false),
    chartSettingsWindowTab: (el) => {
      setTab(el.dataset.tab);
      render('[role="tab"][aria-selected="true"]');
    },
    // A level moved, removed or added changes the rows: the fields are drawn again.
    chartSettingsLevelEdit: (el) => {
      if (locked()) return;
      change(el.dataset.levelEdit, true);
      render(`[data-level-edit="${CSS.escape(el.dataset.levelEdit)}"]`);
    },
    chartTemplateMenu: () => {
      f.menu = { ...f.menu, open: !f.menu.open, naming: false, error: '' };
      render(f.menu.open ? '.chart-template-list .chart-menu-item:not([disabled])' : '[data-action="chartTemplateMenu"]');
    },
    chartTemplateNaming: () => {
      f.menu = { ...f.menu, naming: !f.menu.naming, name: '', error: '' };
      render(f.menu.naming ? '[data-template-name]' : '[data-action="chartTemplateNaming"]');
    },
    chartTemplateSave: saveAs,
    chartTemplateApply: (el) => {
      const template = templates().find((t) => t.id === el.dataset.template);
      if (template) afterMenu(() => applyTemplate(template));
    },
    chartTemplateReset: () => afterMenu(reset),
    chartTemplateDelete: (el) => {
      f.confirm = el.dataset.template;
      render('[data-action="chartTemplateKeep"]');
    },
    chartTemplateKeep: () => {
      const id = f.confirm;
      f.confirm = null;
      render(`[data-action="chartTemplateDelete"][data-template="${CSS.escape(id)}"]`);
    },
    chartTemplateConfirm: () => {
      const id = f.confirm;
      f.confirm = null;
      save((p) => ({ ...p, templates: deleteTemplate(p.templates, id) }));
      render('[data-action="chartTemplateMenu"]');
    },
  };

  // ---- events ----
  const abort = new AbortController();
  const { signal } = abort;
  // Enter in the name field clicks Save, which runs its action; the form itself never submits.
  win.addEventListener('submit', (event) => event.preventDefault(), { signal });
  const onSetting = (event) => {
    const control = event.target instanceof Element ? event.target.closest('[data-setting]') : null;
    if (!control || locked()) return;
    if (event.type === 'input' && !live && control.matches(TYPED)) return;
    change(control.dataset.setting, controlValue(control));
  };
  win.addEventListener('input', onSetting, { signal });
  // The name being typed is kept, so any redraw shows it again.
  win.addEventListener('input', (event) => {
    if (event.target instanceof Element && event.target.matches('[data-template-name]')) f.menu.name = event.target.value;
  }, { signal });
  win.addEventListener('change', onSetting, { signal });
  win.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const option = target?.closest('[data-dropdown-option]');
    if (option) return choose(option);
    const toggle = target?.closest('[data-dropdown-toggle]');
    if (toggle) {
      const el = toggle.closest('[data-dropdown]');
      return dropdown === el ? closeDropdown(true) : openDropdown(el);
    }
    if (dropdown && !dropdown.contains(target)) closeDropdown();
    return undefined;
  }, { signal });
  win.addEventListener('keydown', (event) => {
    if (dropdownKey(event)) return;
    const confirm = win.querySelector('[data-template-confirm]');
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      if (confirm) COMMANDS.chartTemplateKeep();
      else if (f.menu.open) COMMANDS.chartTemplateMenu();
      else close(false);
      return;
    }
    if (confirm) {
      keepTabInside(confirm, event);
      return;
    }
    const tabButton = event.target.closest?.('[role="tab"]');
    if (!tabButton) return;
    const strip = [...win.querySelectorAll('[role="tab"]')];
    const next = listKeyIndex(event.key, strip.indexOf(tabButton), strip.length, { across: true });
    if (next < 0 || ['ArrowDown', 'ArrowUp'].includes(event.key)) return;
    event.preventDefault();
    COMMANDS.chartSettingsWindowTab(strip[next]);
  }, { signal });
  // Presses in the window never reach the chart beneath.
  for (const type of ['pointerdown', 'wheel', 'contextmenu', 'dblclick']) win.addEventListener(type, (event) => event.stopPropagation(), { signal });

  const placement = attachSettingsWindow(win, { layer, plot, grips: () => frameGrips(win), zIndex: LAYER.settingsWindow });
  // The palette sees the window's settings as one style: a swatch's colour under its own key and
  // the settings it names beside it under the members the palette edits.
  let swatch = null;
  const bindings = (trigger) => ({
    [`${trigger.dataset.settingsColor}Transparency`]: trigger.dataset.transparency, width: trigger.dataset.lineWidth, lineStyle: trigger.dataset.lineStyle,
  });
  const paletteStyle = () => {
    if (!swatch) return {};
    const key = swatch.dataset.settingsColor;
    const style = { [key]: read(key) ?? swatch.dataset.swatch };
    for (const [member, bound] of Object.entries(bindings(swatch))) if (bound) style[member] = read(bound);
    return style;
  };
  const palette = createDrawingColorPalette({
    container: layer, eventRoot: win, triggerAttribute: 'data-settings-color',
    manager: {
      drawing: () => ({ id: 'settings', kind: frameKind, style: paletteStyle(), locked: locked(), hidden: false }),
      lineControls: () => !!swatch?.dataset.lineWidth,
      lineMember: (member) => member === swatch?.dataset.settingsColor,
    },
    onOpen: () => {},
    onPreview: (_id, member, value) => {
      const key = member === swatch.dataset.settingsColor ? member : bindings(swatch)[member];
      if (key) change(key, value, { quiet: true });
      paint();
    },
    onCommit: () => {},
    onCancel: (_id, was) => {
      for (const [member, value] of Object.entries(was.style)) {
        const key = member === swatch.dataset.settingsColor ? member : bindings(swatch)[member];
        if (key && value !== undefined) change(key, value, { quiet: true });
      }
      paint();
    },
  });
  // The palette opens from the trigger pressed last (captured before the palette's own click handler).
  win.addEventListener('click', (event) => {
    const trigger = event.target instanceof Element ? event.target.closest('[data-settings-color]') : null;
    if (trigger) swatch = trigger;
  }, { capture: true, signal });
  // Template rows follow the shared preferences.
  const unsubscribe = preferences.subscribe?.(() => !closed && !palette.isOpen() && render()) ?? (() => {});
  render('[role="tab"][aria-selected="true"]');

  const api = {
    render,
    paint,
    close,
    owns: (el) => win.contains(el),
    run: (command, el) => COMMANDS[command](el),
    element: win,
    /** The frame's state for tests. */
    state: () => ({ menu: { ...f.menu }, confirm: f.confirm, status: f.status, dropdown: dropdown?.querySelector('select').dataset.setting ?? null }),
  };
  open.add(api);
  return api;
}

const ACTION_NAMES = [
  'chartSettingsWindowOk', 'chartSettingsWindowCancel', 'chartSettingsWindowTab', 'chartSettingsLevelEdit', 'chartTemplateMenu', 'chartTemplateNaming', 'chartTemplateSave',
  'chartTemplateApply', 'chartTemplateReset', 'chartTemplateDelete', 'chartTemplateKeep', 'chartTemplateConfirm',
];

/** The page actions of the settings windows' controls, run on the window that holds the control. */
export const settingsActions = ownerActions(ACTION_NAMES, open);
