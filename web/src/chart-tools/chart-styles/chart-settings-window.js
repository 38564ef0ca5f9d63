// The chart settings window: a floating window with the Symbol and Canvas tabs over a draft of the
// shared appearance. Every change previews at once; OK writes the draft as the shared appearance;
// Cancel, the close button or Escape put back the appearance, cursor style and visible range of
// the opening. Chart templates are saved in the shared preferences too. A shared change from
// another window applies at once while the window is closed, else when it closes.
import { setMarkup } from '../../lib/index.js';
import { attachFloatingWindow, keepTabInside, LAYER } from '../frame/index.js';
import { createDrawingColorPalette } from '../palette/index.js';
import { appearanceDefaults, candleOptionsOf, chartOptionsOf, normaliseAppearance, SETTINGS_SAVE_FAILED } from './appearance.js';
import { SETTINGS_TEXTS, settingsWindowMarkup } from './settings-markup.js';

const NUMBER_MEMBERS = /Style$|Width$|^fontSize$|Margin$|^rightOffset$/;
const TEMPLATE_NAME_MAX = 80;
// The candle colours a chart's owner puts on the price series with its own look.
const OWNER_COLOURS = ['upColor', 'downColor', 'borderUpColor', 'borderDownColor', 'wickUpColor', 'wickDownColor'];

let current = null;
/** The open chart settings window, for the actions of its controls. */
export const currentChartSettings = () => current;

// A template list as stored (outside input): entries without a text id, a text name and an appearance are ignored.
const templatesOf = (list) => (Array.isArray(list) ? list : [])
  .filter((t) => t && typeof t.id === 'string' && typeof t.name === 'string' && t.appearance && typeof t.appearance === 'object');

/**
 * The window of a surface {chart, series, root, plot, chartTypes} (`plot` defaults to the root's
 * `[data-chart-plot]`). `actions`: `readAppearance()`,
 * `saveAppearance(value, before)` and `readTemplates()`, `saveTemplates(list, before)` (promises)
 * of the shared preferences, `subscribe(listener)` to shared changes, `prepare()` the surface
 * before opening, `timezone` {get(), options() (pairs of zone and label), preview(zone),
 * commit(zone)} of the host (attached mode), `message(text)`.
 * The saved appearance (none: the chart's own look) is applied at once.
 * Answers {open, cancel, ok, isOpen, handleKey, showTab, appearance, reapply, destroy}.
 */
export function createChartSettings(surface, actions) {
  const { chart, series, root } = surface;
  const zoneChoices = () => actions.timezone?.options() ?? [];
  const zones = () => zoneChoices().map(([zone]) => zone);
  const defaults = appearanceDefaults(chart.options(), series.options(), { timezone: actions.timezone?.get() ?? zones()[0] ?? null });
  // The host's zone is the default while none was saved; it may change while the chart lives.
  const defaultsNow = () => (actions.timezone ? { ...defaults, timezone: actions.timezone.get() } : defaults);
  const saved = () => {
    const stored = actions.readAppearance();
    return !!stored && typeof stored === 'object' && Object.keys(stored).length > 0;
  };
  const read = () => normaliseAppearance(actions.readAppearance(), defaultsNow(), { zones: zones() });
  let applied = null;
  let w = null;
  let waiting = false;

  function apply(a) {
    const options = chartOptionsOf(a);
    // Margins and the right offset only when they changed, so a scrolled chart stays where it is.
    if (applied && applied.topMargin === a.topMargin && applied.bottomMargin === a.bottomMargin) delete options.rightPriceScale.scaleMargins;
    if (applied && applied.rightOffset === a.rightOffset) delete options.timeScale.rightOffset;
    chart.applyOptions(options);
    const candles = candleOptionsOf(a);
    const line = { color: a.seriesColor, width: a.seriesLineWidth, style: a.seriesLineStyle };
    if (surface.chartTypes?.mode() === 'candles') series.applyOptions(candles);
    surface.chartTypes?.appearanceChanged(candles, line);
    if (a.timezone) actions.timezone?.preview(a.timezone);
    applied = structuredClone(a);
  }
  const commitZone = (a) => {
    if (a.timezone) actions.timezone?.commit(a.timezone);
  };
  const setCursor = (a) => {
    (surface.plot ?? root.querySelector('[data-chart-plot]'))?.style.setProperty('cursor', a.crosshair ? 'crosshair' : 'default');
  };

  const element = document.createElement('div');
  element.className = 'chart-settings-window';
  element.hidden = true;
  root.append(element);
  let placement = null;
  const palette = createDrawingColorPalette({
    container: element, eventRoot: element, triggerAttribute: 'data-settings-color',
    manager: { drawing: () => (w ? { id: 'appearance', kind: 'appearance', style: w.draft, locked: false, hidden: false } : null) },
    onPreview: (id, member, value) => change(member, value),
    onCommit: () => {},
    onCancel: (id, before) => {
      w.draft = before.style;
      apply(w.draft);
      render();
    },
    closeOtherMenus: () => {
      if (w) w.menu = false;
    },
  });

  function paintSwatches() {
    for (const button of element.querySelectorAll('[data-settings-color]')) button.style.backgroundColor = w.draft[button.dataset.settingsColor];
  }
  function render(focus = null) {
    if (!w) return;
    const templates = templatesOf(actions.readTemplates());
    setMarkup(element, settingsWindowMarkup({
      a: w.draft, mode: surface.chartTypes?.mode() ?? 'candles', tab: w.tab, zones: zoneChoices(), templates,
      menu: w.menu, form: w.form, confirm: w.confirm, status: w.status, busy: w.busy,
    }));
    paintSwatches();
    placement?.layout();
    if (focus) element.querySelector(focus)?.focus();
  }
  function change(member, value) {
    if (!w || w.busy) return;
    const next = normaliseAppearance({ ...w.draft, [member]: value }, defaultsNow(), { zones: zones() });
    if (next[member] !== value && typeof value !== 'boolean') return; // a refused value leaves the draft
    w.draft = next;
    apply(w.draft);
    paintSwatches();
  }

  function open() {
    if (w) return;
    actions.prepare?.();
    const start = read();
    start.crosshair = chart.options().crosshair.vertLine.visible !== false;
    w = {
      draft: structuredClone(start), before: structuredClone(start), range: chart.timeScale().getVisibleLogicalRange(),
      tab: 'symbol', menu: false, form: null, confirm: null, status: '', busy: false,
    };
    current = api;
    element.hidden = false;
    render();
    placement = attachFloatingWindow(element, { grip: element.querySelector('[data-frame-grip]'), zIndex: LAYER.settingsWindow });
    element.querySelector('[role="tab"][aria-selected="true"]')?.focus();
  }
  function close() {
    palette.close(false, false);
    placement?.destroy();
    placement = null;
    w = null;
    element.hidden = true;
    element.replaceChildren();
    if (current === api) current = null;
    if (waiting) {
      waiting = false;
      followShared();
    }
  }
  function cancel() {
    if (!w) return;
    const { before, range } = w;
    close();
    apply(before);
    setCursor(before);
    if (range) chart.timeScale().setVisibleLogicalRange(range);
  }
  async function ok() {
    if (!w || w.busy) return;
    w.busy = true;
    render();
    const draft = structuredClone(w.draft);
    try {
      await actions.saveAppearance(draft, actions.readAppearance());
    } catch {
      if (!w) return;
      w.busy = false;
      w.status = SETTINGS_SAVE_FAILED;
      render();
      return;
    }
    close();
    apply(draft);
    setCursor(draft);
    commitZone(draft);
  }

  // ---- templates ----
  async function saveTemplate() {
    const name = element.querySelector('[data-settings-template-name]').value.trim().slice(0, TEMPLATE_NAME_MAX);
    const list = templatesOf(actions.readTemplates());
    const refusal = !name ? SETTINGS_TEXTS.nameMissing : list.some((t) => t.name.toLowerCase() === name.toLowerCase()) ? SETTINGS_TEXTS.nameTaken : '';
    if (refusal) {
      w.form = { name, error: refusal };
      return render('[data-settings-template-name]');
    }
    try {
      await actions.saveTemplates([...list, { id: crypto.randomUUID(), name, appearance: structuredClone(w.draft) }], list);
      w.form = null;
      w.status = '';
      actions.message(SETTINGS_TEXTS.templateSaved);
    } catch {
      w.form = { name, error: SETTINGS_SAVE_FAILED };
    }
    render();
  }
  async function deleteTemplate() {
    const list = templatesOf(actions.readTemplates());
    const gone = w.confirm;
    w.confirm = null;
    try {
      await actions.saveTemplates(list.filter((t) => t.id !== gone.id), list);
    } catch {
      w.status = SETTINGS_SAVE_FAILED;
    }
    render();
  }
  function useAppearance(a) {
    w.draft = a;
    w.menu = false;
    apply(w.draft);
    render();
  }

  function onClick(event) {
    const t = event.target instanceof Element ? event.target : null;
    if (!t || !w) return;
    const templates = () => templatesOf(actions.readTemplates());
    if (t.closest('[data-settings-template-toggle]')) {
      w.menu = !w.menu;
      render(w.menu ? '[data-settings-template-menu] [role="menuitem"]' : null);
    } else if (t.closest('[data-settings-template-save]')) {
      w.menu = false;
      w.form = { name: '', error: '' };
      render('[data-settings-template-name]');
    } else if (t.closest('[data-settings-template-reset]')) {
      useAppearance(structuredClone(defaultsNow()));
    } else if (t.closest('[data-settings-template-apply]')) {
      const entry = templates().find((x) => x.id === t.closest('[data-settings-template-apply]').dataset.settingsTemplateApply);
      if (entry) useAppearance(normaliseAppearance(entry.appearance, defaultsNow(), { zones: zones() }));
    } else if (t.closest('[data-settings-template-delete]')) {
      w.menu = false;
      w.confirm = templates().find((x) => x.id === t.closest('[data-settings-template-delete]').dataset.settingsTemplateDelete) ?? null;
      render('[data-settings-confirm-ok]');
    } else if (t.closest('[data-settings-form-save]')) {
      saveTemplate();
    } else if (t.closest('[data-settings-form-cancel]')) {
      w.form = null;
      render();
    } else if (t.closest('[data-settings-confirm-ok]')) {
      deleteTemplate();
    } else if (t.closest('[data-settings-confirm-cancel]')) {
      w.confirm = null;
      render();
    }
  }
  function onField(event) {
    const field = event.target instanceof Element ? event.target.closest('[data-appearance]') : null;
    if (!field || !w) return;
    const member = field.dataset.appearance;
    let value = field.type === 'checkbox' ? field.checked : field.value;
    if (NUMBER_MEMBERS.test(member)) {
      if (field.value.trim() === '') return;
      value = Number(field.value);
    }
    change(member, value);
    if (member === 'backgroundType' && event.type === 'change') render(`[data-appearance="${member}"]`);
  }
  function onOutside(event) {
    if (w?.menu && !event.target.closest?.('.chart-settings-template-anchor')) {
      w.menu = false;
      render();
    }
  }
  // Escape: the confirmation, the palette (keeping its choice), an open menu, then the window.
  function handleKey(event) {
    if (!w) return false;
    if (event.key === 'Tab') return keepTabInside(element.querySelector('[data-settings-form], [data-settings-confirm]') ?? element, event);
    if (event.key !== 'Escape') return false;
    event.preventDefault();
    if (w.confirm || w.form) {
      w.confirm = null;
      w.form = null;
      render();
    } else if (palette.isOpen()) palette.close(true, true);
    else if (w.menu) {
      w.menu = false;
      render('[data-settings-template-toggle]');
    } else cancel();
    return true;
  }
  const onKey = (event) => {
    if (handleKey(event)) event.stopPropagation();
  };
  element.addEventListener('click', onClick);
  element.addEventListener('input', onField);
  element.addEventListener('change', onField);
  element.addEventListener('keydown', onKey, true);
  element.addEventListener('pointerdown', onOutside);
  for (const type of ['pointerdown', 'wheel', 'contextmenu']) element.addEventListener(type, (event) => event.stopPropagation());
  // A shared change: only a saved appearance replaces the chart's own look.
  const followShared = () => {
    if (!saved()) return;
    const a = read();
    apply(a);
    commitZone(a);
  };
  const unsubscribe = actions.subscribe?.(() => {
    if (w) waiting = true;
    else followShared();
  }) ?? (() => {});

  // A chart shows its own look until an appearance was saved.
  const initial = read();
  if (saved()) apply(initial);
  else applied = structuredClone(initial);
  setCursor(initial);

  const api = {
    open,
    cancel,
    ok,
    isOpen: () => w !== null,
    handleKey,
    showTab(tab) {
      if (!w) return;
      w.tab = tab === 'canvas' ? 'canvas' : 'symbol';
      render('[role="tab"][aria-selected="true"]');
    },
    /** The appearance on the chart now. */
    appearance: () => structuredClone(applied),
    /**
     * The chart's owner put its own look on the chart: a saved shared appearance (or the open
     * window's draft) goes back over it; without one the owner's candle colours become the base
     * of the chart style.
     */
    reapply() {
      if (w || saved()) apply(w ? w.draft : read());
      else {
        const options = series.options();
        surface.chartTypes?.appearanceChanged(Object.fromEntries(OWNER_COLOURS.map((member) => [member, options[member]])));
      }
    },
    destroy() {
      unsubscribe();
      if (w) cancel();
      palette.destroy();
      element.remove();
    },
  };
  return api;
}

/** The actions of the open window's frame controls. */
export const chartSettingsActions = {
  chartSettingsCancel: () => current?.cancel(),
  chartSettingsOk: () => current?.ok(),
  chartSettingsTab: (element) => current?.showTab(element.dataset.tab),
};
