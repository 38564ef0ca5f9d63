// The chart settings of the backtest chart in this window: the active profile's stored settings,
// saving them to the shared UI settings, and the settings the live chart shows now (a dialog's
// draft while it previews, else the stored ones).
import { changeSharedUiSettings, profileState } from '../../profiles/index.js';
import {
  displayZoneOf, loadReplayChartSettings, replayChartSettingsScope, storeReplayChartSettings,
} from '../../markets/index.js';

let shown = null;

const scope = () => replayChartSettingsScope(true, profileState.activeProfileId);

/** The active backtest profile's chart settings (stored over the defaults). */
export const activeReplayChartSettings = () => loadReplayChartSettings(profileState.sharedUiSettings, scope());

/** Stores the settings for the active profile's scope and writes the shared UI settings document. */
export function saveReplayChartSettings(settings) {
  shown = null;
  return changeSharedUiSettings(storeReplayChartSettings(profileState.sharedUiSettings, scope(), settings)).catch((error) => console.error('Chart settings could not be saved', error));
}

/** The settings the live chart shows: a preview when one is set, else the stored ones. */
export const shownReplayChartSettings = () => shown ?? activeReplayChartSettings();

/** Marks `settings` as what the chart shows (null: the stored settings again). */
export function showReplayChartSettings(settings) {
  shown = settings;
}

/** The display zone the chart's time labels and the replay clock use. */
export const replayDisplayZone = () => displayZoneOf(shownReplayChartSettings());
