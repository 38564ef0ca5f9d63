// The indicator controls of a chart: the rows of its indicators, the picker and the settings
// window, over the indicator set that draws them. The committed list is saved after every
// change; a settings window previews each change at once and keeps a copy of the record as it
// was, for Cancel and Escape.
import { globalToolPreferences, saveGlobalToolPreferences } from '../../charts/index.js';
import { safeColor, setMarkup } from '../../lib/index.js';
import {
  bandOf, hasVolume, indicatorAddRefusal, indicatorChangeRefusal, indicatorOf, referenceLevelsOf, VOLUME_UNAVAILABLE_TEXT,
} from '../studies/index.js';
import { applyField, defaultOf, recordFromDefault, resetAppearance } from './editing.js';
import { createIndicatorSet } from './indicator-set.js';
import { PICKER_TEXTS, pickerMarkup, rowsMarkup, rowValueText, settingsMarkup } from './markup.js';
import { readStoredIndicators, writeStoredIndicators } from './stored-list.js';

const SAVE_SHARED_FAILED_TEXT = 'Could not save shared chart preferences. Please retry your change.';

// The shared tool preferences, or null while they are unavailable.
function toolPreferences() {
  try {
    return globalToolPreferences();
  } catch {
    return null;
  }
}

let current = null;
const READY = { ready: true, message: '' };
const HISTORY_PENDING_NOTE = ' · History pending';

// The reference chart's list in web storage.
const storedList = (storage) => ({ read: () => readStoredIndicators(storage), write: (records) => writeStoredIndicators(storage, records) });

/** The panel of the live chart, for the actions of its controls. */
export const currentIndicatorPanel = () => current;

/**
 * Mounts the controls into `slot` over `chart` and its candle `series`. `coords()` is the drawing
 * layer's mapping, `scope` the surface's resource scope, `scopes()` the surface's scopes,
 * `storage` the web storage of the list, or `list` {read(), write(records) → failure text or null}
 * where the host keeps it, `onMessage(text)` the chart's message line, `host` {dailyKey} for day
 * restarts, `historyStatus()` {ready, message} of the host's candle history (always ready without
 * it), `newId()` a fresh record id.
 */
export function mountIndicatorPanel({
  slot, chart, series, coords, scope, scopes, storage, list = storedList(storage), onMessage, host = {}, priceFormat,
  historyStatus = () => READY, newId = () => crypto.randomUUID(),
}) {
  const set = createIndicatorSet({ chart, series, coords, priceFormat, host });
  const precision = priceFormat?.precision ?? 2;
  const parts = Object.fromEntries(['rows', 'picker', 'window'].map((name) => {
    const element = document.createElement('div');
    element.dataset[`indicator${name[0].toUpperCase()}${name.slice(1)}Area`] = '';
    slot.append(element);
    return [name, element];
  }));
  const p = {
    records: list.read(), picker: false, query: '', status: '', editing: null, data: null, failures: [],
  };

  let shownRows = null;
  const locked = () => !!scopes().lockIndicators;
  const recordsShown = () => (p.editing ? p.records.map((r) => (r.id === p.editing.record.id ? p.editing.record : r)) : p.records);

  // The rows are built without their values, which change with every candle and are written
  // into the value texts in place; a step that leaves the rows as they were does not rebuild them.
  const noValues = (id) => set.lastValues(id).map(() => Number.NaN);
  function renderRows() {
    const volume = hasVolume(p.data?.candles);
    const pending = !historyStatus().ready;
    const notes = new Map(p.records.map((r) => [r.id, `${pending ? HISTORY_PENDING_NOTE : ''}${indicatorOf(r.kind).volume && !volume ? PICKER_TEXTS.volumeUnavailable : ''}`]));
    const records = recordsShown();
    const markup = rowsMarkup(records, { lastValues: noValues, notes, locked: locked(), precision });
    if (String(markup) !== shownRows) {
      shownRows = String(markup);
      setMarkup(parts.rows, markup);
      for (const value of parts.rows.querySelectorAll('[data-colour]')) value.style.color = safeColor(value.dataset.colour);
    }
    for (const row of parts.rows.querySelectorAll('[data-indicator-values]')) {
      const record = records.find((r) => r.id === row.dataset.indicatorValues);
      const values = record ? set.lastValues(record.id) : [];
      values.forEach((value, i) => {
        const text = rowValueText(record.kind, value, precision);
        const span = row.children[i];
        if (span && span.textContent !== text) span.textContent = text;
      });
    }
  }
  function renderPicker() {
    if (!p.picker) {
      parts.picker.replaceChildren();
      return;
    }
    const focused = document.activeElement?.matches?.('[data-indicator-search]');
    const history = historyStatus();
    setMarkup(parts.picker, pickerMarkup({
      query: p.query, volume: hasVolume(p.data?.candles), locked: locked(), status: p.status, historyMessage: history.ready ? '' : history.message,
    }));
    if (focused) parts.picker.querySelector('[data-indicator-search]')?.focus();
  }
  function renderWindow(focusField = null) {
    if (!p.editing) {
      parts.window.replaceChildren();
      return;
    }
    setMarkup(parts.window, settingsMarkup(p.editing.record, { tab: p.editing.tab, error: p.editing.error, locked: locked() }));
    if (focusField) parts.window.querySelector(`[data-indicator-field="${CSS.escape(focusField)}"]`)?.focus();
  }

  // Draws again with the last data; the failure lines go to the chart's message line. While the
  // host's history is not ready no study is drawn and its message shows instead.
  function calculate() {
    if (!p.data) return;
    const history = historyStatus();
    if (!history.ready) {
      set.calculate([], { ...p.data, scopes: scopes() });
      p.failures = p.records.length ? [history.message] : [];
      if (p.records.length) onMessage(history.message);
      renderRows();
      return;
    }
    const failures = set.calculate(recordsShown(), { ...p.data, scopes: scopes() });
    const hidden = (scopes().hideIndicators || scopes().hideAll) && p.records.length ? PICKER_TEXTS.hidden : '';
    const text = [...failures, hidden].filter(Boolean).join(' ');
    if (text || p.failures.length) onMessage(text);
    p.failures = failures;
    renderRows();
  }

  function save() {
    const failed = list.write(p.records);
    if (failed) onMessage(failed);
  }
  const commit = (records) => {
    p.records = records;
    save();
    calculate();
  };
  const refuse = (text) => {
    p.status = text;
    onMessage(text);
    renderPicker();
    return false;
  };

  const panel = {
    /** New candles: `candles` on screen, `minutes` the one-minute candles up to the same moment. */
    update(data) {
      p.data = data;
      calculate();
      if (p.picker) renderPicker();
    },
    togglePicker() {
      p.picker = !p.picker;
      p.status = '';
      renderPicker();
      if (p.picker) parts.picker.querySelector('[data-indicator-search]')?.focus();
    },
    /** Adds a record of `kind` from its saved default; the picker stays open. */
    add(kind) {
      const refusal = indicatorAddRefusal(p.records, { locked: locked() });
      if (refusal) return refuse(refusal);
      if (indicatorOf(kind)?.volume && !hasVolume(p.data?.candles)) return refuse(VOLUME_UNAVAILABLE_TEXT);
      const record = recordFromDefault(kind, newId(), toolPreferences()?.indicatorDefaults?.[kind]);
      if (record.error) return refuse(record.error);
      p.status = '';
      commit([...p.records, record]);
      renderPicker();
      return true;
    },
    toggle(id) {
      const record = p.records.find((r) => r.id === id);
      if (!record) return false;
      const refusal = indicatorChangeRefusal(p.records, record, 'toggle', { locked: locked() });
      if (refusal) return refuse(refusal);
      panel.cancel();
      commit(p.records.map((r) => (r.id === id ? { ...r, hidden: !r.hidden } : r)));
      return true;
    },
    remove(id) {
      const record = p.records.find((r) => r.id === id);
      if (!record) return false;
      const refusal = indicatorChangeRefusal(p.records, record, 'remove', { locked: locked() });
      if (refusal) return refuse(refusal);
      panel.cancel();
      commit(p.records.filter((r) => r.id !== id));
      return true;
    },
    /** Removes every indicator unless indicators are locked; answers how many went. */
    removeUnlocked() {
      if (locked() || !p.records.length) return 0;
      const count = p.records.length;
      panel.cancel();
      commit([]);
      return count;
    },
    openSettings(id) {
      const record = p.records.find((r) => r.id === id);
      if (!record) return false;
      panel.cancel();
      p.picker = false;
      renderPicker();
      p.editing = { record: structuredClone(record), tab: 'inputs', error: '' };
      renderWindow();
      parts.window.querySelector('[role="tab"][aria-selected="true"]')?.focus();
      return true;
    },
    setTab(tab) {
      if (!p.editing) return;
      p.editing.tab = tab;
      renderWindow();
      parts.window.querySelector('[role="tab"][aria-selected="true"]')?.focus();
    },
    /** One field of the open window: previews at once; a refused value shows the record's again. */
    change(field, value) {
      if (!p.editing || locked()) return;
      const record = p.editing.record;
      const result = applyField(record, field, value, { levels: referenceLevelsOf(record), band: bandOf(record) });
      p.editing.error = result.error ?? '';
      p.editing.record = result.record;
      renderWindow(result.revert ? null : field);
      if (result.record !== record) calculate();
    },
    reset() {
      if (!p.editing || locked()) return;
      p.editing.record = resetAppearance(p.editing.record);
      p.editing.error = '';
      renderWindow();
      calculate();
    },
    /** OK: the record is committed and saved as its kind's default. */
    ok() {
      if (!p.editing) return;
      const { record } = p.editing;
      p.editing = null;
      renderWindow();
      const before = toolPreferences();
      if (before) {
        const after = { ...before, indicatorDefaults: { ...before.indicatorDefaults, [record.kind]: defaultOf(record) } };
        Promise.resolve().then(() => saveGlobalToolPreferences(before, after)).catch(() => onMessage(SAVE_SHARED_FAILED_TEXT));
      }
      commit(p.records.map((r) => (r.id === record.id ? record : r)));
    },
    /** Cancel or Escape: the record as it was. */
    cancel() {
      if (!p.editing) return false;
      p.editing = null;
      renderWindow();
      calculate();
      return true;
    },
    state: () => ({
      records: structuredClone(p.records), picker: p.picker, editing: p.editing ? structuredClone(p.editing) : null,
      failures: [...p.failures], ...set.probe(), valuePaints,
    }),
    destroy() {
      chart.unsubscribeCrosshairMove(onCrosshair);
      set.destroy();
      slot.replaceChildren();
      if (current === panel) current = null;
    },
  };

  // Plain listeners on the slot, freed with the surface (the scope counts only the window's key handlers).
  const listen = (type, handler) => slot.addEventListener(type, handler, { signal: scope.signal });
  listen('input', (event) => {
    if (!event.target.matches?.('[data-indicator-search]')) return;
    p.query = event.target.value;
    renderPicker();
  });
  listen('change', (event) => {
    const field = event.target.dataset?.indicatorField;
    if (!field) return;
    panel.change(field, event.target.type === 'checkbox' ? event.target.checked : event.target.value);
  });
  listen('keydown', (event) => {
    if (event.key === 'Escape' && (p.editing || p.picker)) {
      event.stopPropagation();
      event.preventDefault();
      if (!panel.cancel()) panel.togglePicker();
      return;
    }
    const tab = event.target.closest?.('[role="tab"]');
    if (!tab || !p.editing) return;
    const tabs = [...parts.window.querySelectorAll('[role="tab"]')];
    const at = tabs.indexOf(tab);
    const next = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: tabs.length - 1 }[event.key];
    if (next === undefined) return;
    event.preventDefault();
    panel.setTab(tabs[(next + tabs.length) % tabs.length].dataset.tab);
  });

  // The rows' values follow the crosshair, repainted at most once per animation frame.
  let crosshair = null;
  let painting = false;
  let valuePaints = 0;
  const paintValues = () => {
    painting = false;
    valuePaints += 1;
    for (const span of parts.rows.querySelectorAll('[data-indicator-values]')) {
      const values = set.valuesAt(span.dataset.indicatorValues, crosshair);
      for (const value of span.querySelectorAll('[data-indicator-value]')) {
        const text = rowValueText(span.dataset.kind, values[Number(value.dataset.indicatorValue)], precision);
        if (value.textContent !== text) value.textContent = text;
      }
    }
  };
  const onCrosshair = (param) => {
    crosshair = param?.seriesData ?? null;
    if (painting) return;
    painting = true;
    scope.frame(paintValues);
  };
  chart.subscribeCrosshairMove(onCrosshair);

  current = panel;
  renderRows();
  return panel;
}

const withPanel = (fn) => (element) => (current ? fn(current, element) : undefined);

/** The actions of the indicator controls. */
export const indicatorActions = {
  chartIndicators: withPanel((panel) => panel.togglePicker()),
  chartIndicatorAdd: withPanel((panel, element) => panel.add(element.dataset.kind)),
  chartIndicatorToggle: withPanel((panel, element) => panel.toggle(element.dataset.id)),
  chartIndicatorRemove: withPanel((panel, element) => panel.remove(element.dataset.id)),
  chartIndicatorSettings: withPanel((panel, element) => panel.openSettings(element.dataset.id)),
  chartIndicatorTab: withPanel((panel, element) => panel.setTab(element.dataset.tab)),
  chartIndicatorOk: withPanel((panel) => panel.ok()),
  chartIndicatorCancel: withPanel((panel) => panel.cancel()),
  chartIndicatorReset: withPanel((panel) => panel.reset()),
};
