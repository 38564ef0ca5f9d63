// The indicator controls of a chart: the rows of its indicators, the picker and the settings
// window, over the indicator set that draws them. The committed list is saved after every
// change; a settings window previews each change at once and keeps a copy of the record as it
// was, for Cancel and Escape.
import { globalToolPreferences, saveGlobalToolPreferences, subscribeChartPreferences } from '../../charts/index.js';
import { html, keepingFocus, safeColor, setMarkup } from '../../lib/index.js';
import { createOverlay, LAYER } from '../frame/index.js';
import { openSettingsFrame } from '../settings/index.js';
import {
  bandOf, hasVolume, indicatorAddRefusal, indicatorChangeRefusal, indicatorOf, referenceLevelsOf, VOLUME_UNAVAILABLE_TEXT,
} from '../studies/index.js';
import { templateScope } from '../templates/index.js';
import {
  applyField, applyIndicatorTemplate, defaultOf, indicatorSettingValue, recordFromDefault, resetAppearance,
} from './editing.js';
import { createIndicatorSet } from './indicator-set.js';
import {
  indicatorSettingsBody, indicatorTabs, PICKER_TEXTS, pickerMarkup, rowsMarkup, rowValueText,
} from './markup.js';
import { indicatorRowPlaces, rowLayoutKey } from './row-layout.js';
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
 * where the host keeps it, `onMessage(text)` the chart's message line, `host` {dailyKey, timezone (the chart's zone, {get()})} for
 * day restarts and sessions, `historyStatus()` {ready, message} of the host's candle history (always ready without
 * it), `newId()` a fresh record id. The rows float over the panes of `plot` (the element that
 * holds the chart); the picker goes into `slot`. The settings window opens in `windowLayer` (the
 * chart's floating layer; the slot without one), centred over `plot`. `history` is the surface's
 * undo history ({join(port), record(before)}): every committed change is one step, so a removal undoes.
 */
export function mountIndicatorPanel({
  slot, chart, series, coords, scope, scopes, storage, list = storedList(storage), onMessage, host = {}, priceFormat,
  historyStatus = () => READY, newId = () => crypto.randomUUID(), windowLayer = slot, plot = slot, history = null,
}) {
  const set = createIndicatorSet({ chart, series, coords, priceFormat, host });
  const precision = priceFormat?.precision ?? 2;
  const picker = document.createElement('div');
  picker.dataset.indicatorPickerArea = '';
  slot.append(picker);
  const parts = {
    picker,
    rows: createOverlay(plot, { className: 'chart-indicator-rows', role: 'group', label: 'Indicators', name: 'indicatorRowsArea', layer: LAYER.indicatorRows }),
  };
  const p = {
    records: list.read(), picker: false, query: '', status: '', editing: null, data: null, failures: [],
    collapsed: toolPreferences()?.indicatorListCollapsed === true,
  };

  let shownRows = null;
  // What had the focus when the picker opened (its button, when clicked or pressed).
  let opener = null;
  // The open settings window (the shared frame) of the record in p.editing.
  let frame = null;
  const locked = () => !!scopes().lockIndicators;
  const recordsShown = () => (p.editing ? p.records.map((r) => (r.id === p.editing.record.id ? p.editing.record : r)) : p.records);

  // The rows are built without their values, which change with every candle and are written
  // into the value texts in place; a step that leaves the rows as they were does not rebuild them.
  const noValues = (id) => set.lastValues(id).map(() => Number.NaN);
  // What the rows were last made from (records are replaced, never changed in place): while it
  // stays the same, as on a replay step, the markup is not made again.
  let rowsMadeFrom = [];
  // The value texts of the rows as made: {record, values (its last values), spans (one per value)}.
  let valueRows = [];
  function renderRows() {
    const volume = hasVolume(p.data?.candles);
    const pending = !historyStatus().ready;
    const records = recordsShown();
    const values = new Map(records.map((r) => [r.id, set.lastValues(r.id)]));
    const madeFrom = [records, p.records, volume, pending, locked(), p.collapsed, records.map((r) => values.get(r.id).length).join()];
    if (madeFrom.some((value, i) => value !== rowsMadeFrom[i])) {
      rowsMadeFrom = madeFrom;
      const notes = new Map(p.records.map((r) => [r.id, `${pending ? HISTORY_PENDING_NOTE : ''}${indicatorOf(r.kind).volume && !volume ? PICKER_TEXTS.volumeUnavailable : ''}`]));
      const markup = rowsMarkup(records, { lastValues: noValues, notes, locked: locked(), precision, collapsed: p.collapsed });
      if (String(markup) !== shownRows) {
        shownRows = String(markup);
        setMarkup(parts.rows, markup);
        parts.rows.hidden = !p.records.length;
        for (const value of parts.rows.querySelectorAll('[data-colour]')) value.style.color = safeColor(value.dataset.colour);
        layoutRows(true);
      }
      valueRows = [...parts.rows.querySelectorAll('[data-indicator-values]')].flatMap((row) => {
        const record = records.find((r) => r.id === row.dataset.indicatorValues);
        return record ? [{ record, values: [], spans: [...row.children] }] : [];
      });
    }
    // Only a value that moved is formatted and written.
    for (const row of valueRows) {
      const next = values.get(row.record.id) ?? [];
      next.forEach((value, i) => {
        const span = row.spans[i];
        if (!span || Object.is(value, row.values[i])) return;
        const text = rowValueText(row.record.kind, value, precision);
        if (span.textContent !== text) span.textContent = text;
      });
      row.values = next;
    }
  }

  // The pane boxes of the chart in the plot's space from the panes' own elements; a pane the
  // chart has not laid out yet has no height until its next paint.
  function paneBoxes() {
    const base = plot.getBoundingClientRect();
    let top = 0;
    return chart.panes().map((pane) => {
      const element = pane.getHTMLElement?.();
      // A pane resized by its separator moves the rows below it.
      if (element) resized?.observe(element);
      const box = element?.getBoundingClientRect();
      const place = box ? { top: box.top - base.top, height: box.height } : { top, height: 0 };
      top = place.top + place.height;
      return place;
    });
  }
  // The rows over their panes, 8 pixels right of the left scale and inside the right one. What
  // they are placed by is read from the chart first: a candle that leaves the panes, scales and
  // colours as they were does not lay them out again (that would measure the page every step);
  // `force` lays them out anyway (new rows, a resized plot or pane).
  let laidOut = null;
  function layoutRows(force = false) {
    const items = [...parts.rows.children];
    if (!items.length) return;
    const left = chart.priceScale('left').width() + 8;
    const right = chart.priceScale('right').width();
    // The rows take the chart's own background and text colours, so they read on any chart look.
    const { layout } = chart.options();
    const background = `color-mix(in srgb, ${safeColor(layout.background?.color ?? layout.background?.topColor, '#ffffff')} 85%, transparent)`;
    const text = safeColor(layout.textColor, '#131722');
    const rows = items.map((item) => ({ pane: item.dataset.indicatorRow ? set.paneOf(item.dataset.indicatorRow) : 0, keep: !item.dataset.indicatorRow }));
    const key = rowLayoutKey({ left, right, background, text, panes: chart.panes().map((pane) => pane.getHeight?.() ?? 0), rows });
    if (!force && key === laidOut) return;
    laidOut = key;
    parts.rows.style.left = `${left}px`;
    parts.rows.style.width = `${Math.max(0, plot.clientWidth - left - right - 8)}px`;
    const places = indicatorRowPlaces(rows, paneBoxes());
    items.forEach((item, i) => {
      item.style.background = background;
      item.style.color = text;
      item.style.top = `${places[i].top}px`;
      item.hidden = !places[i].shown;
    });
  }
  // Panes appear, go and change size after the chart's next paint: the rows follow then.
  let layoutPending = null;
  const requestLayout = (force = false) => {
    if (layoutPending !== null) {
      layoutPending ||= force;
      return;
    }
    layoutPending = force;
    scope.frame(() => {
      const forced = layoutPending;
      layoutPending = null;
      layoutRows(forced);
    });
  };
  const resized = typeof ResizeObserver === 'function' ? new ResizeObserver(() => requestLayout(true)) : null;
  resized?.observe(plot);
  function renderPicker() {
    if (!p.picker) {
      parts.picker.replaceChildren();
      return;
    }
    const focused = document.activeElement?.matches?.('[data-indicator-search]');
    const inside = parts.picker.contains(document.activeElement);
    const history = historyStatus();
    keepingFocus(parts.picker, () => setMarkup(parts.picker, pickerMarkup({
      query: p.query, volume: hasVolume(p.data?.candles), locked: locked(), status: p.status, historyMessage: history.ready ? '' : history.message,
    })));
    if (focused) parts.picker.querySelector('[data-indicator-search]')?.focus();
    // A control that is gone or can no longer take the focus (an Add button the search filtered out
    // or a lock disabled) hands it to the picker itself: on the page's body, Escape would not reach it.
    if (inside && !parts.picker.contains(document.activeElement)) parts.picker.querySelector('[data-indicator-picker]')?.focus({ preventScroll: true });
  }
  const renderWindow = (focusField = null) => frame?.render(focusField ? `[data-setting="${CSS.escape(focusField)}"]` : null);

  // The settings window of the record being edited, in the shared settings frame.
  function openWindow(record) {
    const entry = indicatorOf(record.kind);
    frame = openSettingsFrame({
      layer: windowLayer, plot, name: { attribute: 'indicatorWindow', value: record.id }, frameKind: 'indicator-settings', title: entry.name,
      tabs: () => indicatorTabs(p.editing.record),
      tab: () => p.editing.tab,
      setTab: (tab) => {
        p.editing.tab = tab;
        p.editing.error = '';
      },
      body: () => html`<p class="warn chart-indicator-status" role="status" data-indicator-error>${p.editing.error}</p>${indicatorSettingsBody(p.editing.record, { tab: p.editing.tab, locked: locked() })}`,
      read: (key) => indicatorSettingValue(p.editing.record, key),
      change: (key, value, { quiet = false } = {}) => panel.change(key, value, quiet),
      live: false,
      scope: templateScope(record.kind, true),
      appearance: () => defaultOf(p.editing.record),
      applyTemplate: (template) => edit(applyIndicatorTemplate(p.editing.record, template.style)),
      reset: () => edit(resetAppearance(p.editing.record)),
      locked,
      finish: (keep) => (keep ? confirmEditing() : dropEditing()),
      onClose: () => {
        frame = null;
      },
    });
  }
  // A whole new record in the window (template, reset): the frame draws the fields again.
  const edit = (record) => {
    p.editing.record = record;
    p.editing.error = '';
    calculate();
  };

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
    requestLayout();
  }

  function save() {
    const failed = list.write(p.records);
    if (failed) onMessage(failed);
  }
  const commit = (records) => {
    const before = p.records;
    p.records = records;
    save();
    calculate();
    history?.record(before);
  };
  const refuse = (text) => {
    p.status = text;
    onMessage(text);
    renderPicker();
    return false;
  };

  function confirmEditing() {
    const { record } = p.editing;
    p.editing = null;
    const before = toolPreferences();
    if (before) {
      const after = { ...before, indicatorDefaults: { ...before.indicatorDefaults, [record.kind]: defaultOf(record) } };
      Promise.resolve().then(() => saveGlobalToolPreferences(before, after)).catch(() => onMessage(SAVE_SHARED_FAILED_TEXT));
    }
    commit(p.records.map((r) => (r.id === record.id ? record : r)));
  }
  function dropEditing() {
    p.editing = null;
    calculate();
  }

  const panel = {
    /** New candles: `candles` on screen, `minutes` the one-minute candles up to the same moment. */
    update(data) {
      p.data = data;
      calculate();
      if (p.picker) renderPicker();
    },
    /** Draws again with the last data (the surface's scopes changed). */
    refresh() {
      calculate();
      if (p.picker) renderPicker();
    },
    togglePicker() {
      const focusInside = parts.picker.contains(document.activeElement);
      if (!p.picker) opener = document.activeElement;
      p.picker = !p.picker;
      p.status = '';
      renderPicker();
      if (!p.picker) {
        // Closed from inside (Escape, its close button): the focus goes back to what opened it.
        if (focusInside && opener?.isConnected) opener.focus({ preventScroll: true });
        opener = null;
        return;
      }
      // The whole picker in view (in a short window it reaches below the fold), its search focused.
      parts.picker.querySelector('[data-indicator-picker]')?.scrollIntoView?.({ block: 'nearest' });
      parts.picker.querySelector('[data-indicator-search]')?.focus({ preventScroll: true });
    },
    /** Folds the rows away or shows them again; the choice is kept in the shared preferences. */
    toggleCollapsed() {
      p.collapsed = !p.collapsed;
      renderRows();
      const before = toolPreferences();
      if (!before) return onMessage(SAVE_SHARED_FAILED_TEXT);
      return Promise.resolve().then(() => saveGlobalToolPreferences(before, { ...before, indicatorListCollapsed: p.collapsed }))
        .catch(() => onMessage(SAVE_SHARED_FAILED_TEXT));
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
    /** Shows `records` again (undo and redo), saved, without a new history step. */
    restore(records) {
      panel.cancel();
      p.records = structuredClone(records);
      save();
      calculate();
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
      openWindow(record);
      return true;
    },
    /** One field of the open window: previews at once; a refused value shows the record's again. */
    change(field, value, quiet = false) {
      if (!p.editing || locked()) return;
      const record = p.editing.record;
      const result = applyField(record, field, value, { levels: referenceLevelsOf(record), band: bandOf(record) });
      p.editing.error = result.error ?? '';
      p.editing.record = result.record;
      renderWindow(result.revert || quiet ? null : field);
      if (result.record !== record) calculate();
    },
    /** OK: the record is committed and saved as its kind's default. */
    ok: () => frame?.close(true),
    /** Cancel or Escape: the record as it was. */
    cancel() {
      if (!frame) return false;
      frame.close(false);
      return true;
    },
    state: () => ({
      records: structuredClone(p.records), picker: p.picker, editing: p.editing ? structuredClone(p.editing) : null,
      failures: [...p.failures], collapsed: p.collapsed, ...set.probe(), valuePaints,
    }),
    destroy() {
      frame?.close(false);
      unsubscribe();
      chart.unsubscribeCrosshairMove(onCrosshair);
      resized?.disconnect();
      set.destroy();
      slot.replaceChildren();
      parts.rows.remove();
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
  listen('keydown', (event) => {
    if (event.key !== 'Escape' || !p.picker) return;
    event.stopPropagation();
    event.preventDefault();
    panel.togglePicker();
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
    // The rows now show the crosshair's values: the next step writes every last value again.
    for (const row of valueRows) row.values = [];
  };
  const onCrosshair = (param) => {
    // Off the candles (no time) the rows show each line's last value.
    crosshair = param?.time === undefined ? null : param.seriesData;
    if (painting) return;
    painting = true;
    scope.frame(paintValues);
  };
  chart.subscribeCrosshairMove(onCrosshair);
  // Another window's collapse choice applies here too.
  const unsubscribe = subscribeChartPreferences(() => {
    const collapsed = toolPreferences()?.indicatorListCollapsed === true;
    if (collapsed === p.collapsed) return;
    p.collapsed = collapsed;
    renderRows();
  });

  current = panel;
  history?.join({ records: () => p.records, restore: panel.restore });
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
  chartIndicatorCollapse: withPanel((panel) => panel.toggleCollapsed()),
};
