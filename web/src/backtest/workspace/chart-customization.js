// What the trader changes about the backtest chart beyond the replay itself: the chart settings
// dialog and the display time zone applied to the live chart, and the profile's custom intervals
// added to the timeframe select.
import { closeModal, showModal } from '../../app/index.js';
import { setMarkup } from '../../lib/index.js';
import { profileState } from '../../profiles/index.js';
import { changeBacktestState } from '../session-state.js';
import { openReplayChartSettings } from './chart-settings-dialog.js';
import { customIntervalMarkup, timeframeOptionsMarkup } from './chart-settings-markup.js';
import { customIntervalResult } from '../../markets/index.js';
import { backtestWorkspaceParts, scheduleBacktestSave, setBacktestControl, showBacktestDisplayZone } from './workspace.js';


function applyToChart(settings, { gridOnly }) {
  const { surface } = backtestWorkspaceParts();
  if (!surface) return;
  if (gridOnly) surface.applyGrid(settings);
  else surface.applySettings(settings);
}

/** The chart settings dialog on its symbol or canvas tab. */
export function openBacktestChartSettings(tab = 'symbol') {
  openReplayChartSettings({ apply: applyToChart, applyZone: showBacktestDisplayZone, tab });
}

/** The time zone settings: the dialog's canvas tab, where the zone is chosen. */
export const openReplayTimezoneSettings = () => openBacktestChartSettings('canvas');

export const openCustomReplayInterval = () => showModal(customIntervalMarkup());

/** Adds the dialog's interval to the profile's custom timeframes (saved, debounced) and shows it. */
export function addCustomReplayTimeframe() {
  const modal = document.getElementById('modal');
  const s = profileState.backtestState;
  if (!modal || !s) return;
  const result = customIntervalResult({
    number: modal.querySelector('#bt-interval-number')?.value, unit: modal.querySelector('#bt-interval-unit')?.value, state: s,
  });
  if (result.error) {
    modal.querySelector('#bt-interval-error').textContent = result.error;
    return;
  }
  changeBacktestState({ customTimeframes: [...(Array.isArray(s.customTimeframes) ? s.customTimeframes : []), result.value] });
  scheduleBacktestSave();
  closeModal();
  const select = document.getElementById('bt-timeframe');
  if (select) setMarkup(select, timeframeOptionsMarkup(s, result.value));
  setBacktestControl('timeframe', result.value);
}
