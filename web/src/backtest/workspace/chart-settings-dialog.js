// The "Chart settings" dialog of the backtest chart: edits a draft copy that the live chart shows
// on the next paint frame (only the grid when only the grid changed; the time zone and the grid
// toggles at once); Save stores the draft for the profile, closing otherwise shows the original
// again, Escape closes without saving.
import { closeModal, showModal } from '../../app/index.js';
import { displayZoneOf, onlyGridChanged } from '../../markets/index.js';
import { chartSettingsMarkup } from './chart-settings-markup.js';
import { activeReplayChartSettings, saveReplayChartSettings, showReplayChartSettings } from './display-settings.js';

const copy = (settings) => JSON.parse(JSON.stringify(settings));
const IMMEDIATE = new Set(['timezone', 'vertGridVisible', 'horzGridVisible']);
const NUMERIC = new Set(['vertGridOpacity', 'horzGridOpacity', 'crosshairOpacity', 'crosshairWidth']);

let dialog = null;

function valueOf(control) {
  const key = control.dataset.setting;
  if (control.type === 'checkbox') return control.checked;
  return NUMERIC.has(key) ? Number(control.value) : control.value;
}

/**
 * Opens the dialog on tab `tab`. `apply(settings, {gridOnly})` shows settings on the live chart;
 * `applyZone(zone)` switches the display zone (labels, clock, status).
 */
export function openReplayChartSettings({ apply, applyZone, tab = 'symbol' }) {
  const original = activeReplayChartSettings();
  const state = { draft: copy(original), applied: copy(original), saved: false, frame: null };
  const show = (settings, gridOnly = false) => {
    showReplayChartSettings(settings);
    apply(settings, { gridOnly });
    if (displayZoneOf(settings) !== displayZoneOf(state.applied)) applyZone(displayZoneOf(settings));
    state.applied = copy(settings);
  };
  const flush = () => {
    cancelAnimationFrame(state.frame);
    state.frame = null;
    show(state.draft, onlyGridChanged(state.applied, state.draft));
  };
  const modal = showModal(chartSettingsMarkup(original, tab), 'bt-chart-settings');
  const listeners = new AbortController();
  const onEdit = (event) => {
    const control = event.target;
    if (!control?.dataset?.setting) return;
    state.draft[control.dataset.setting] = valueOf(control);
    if (IMMEDIATE.has(control.dataset.setting)) flush();
    else state.frame ??= requestAnimationFrame(flush);
  };
  modal.addEventListener('input', onEdit, { signal: listeners.signal });
  modal.addEventListener('change', onEdit, { signal: listeners.signal });
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    closeModal();
  }, { signal: listeners.signal });
  modal._onClose = () => {
    listeners.abort();
    cancelAnimationFrame(state.frame);
    dialog = null;
    if (state.saved) return;
    show(original);
    showReplayChartSettings(null);
  };
  dialog = {
    save() {
      cancelAnimationFrame(state.frame);
      state.frame = null;
      state.saved = true;
      saveReplayChartSettings(state.draft);
      show(state.draft);
      showReplayChartSettings(null);
      closeModal();
    },
  };
}

/** Saves the open dialog's draft for the profile and closes it. */
export const saveOpenReplayChartSettings = () => dialog?.save();

/** Shows one tab of the open dialog. */
export function showChartSettingsTab(tab) {
  for (const el of document.querySelectorAll('#modal [data-chart-settings-tab]')) el.hidden = el.dataset.chartSettingsTab !== tab;
}
