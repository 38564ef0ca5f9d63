// The shared tool preferences as the rail reads and saves them.
import { globalToolPreferences, saveGlobalToolPreferences, subscribeChartPreferences } from '../../charts/index.js';

export const SAVE_FAILED_TEXT = 'Could not save shared chart preferences. Please retry your change.';

/** The shared chart preferences: read() (null while unavailable), save(before, after), subscribe(listener). */
export const sharedToolPreferences = {
  read() {
    try {
      return globalToolPreferences();
    } catch {
      return null;
    }
  },
  save: (before, after) => Promise.resolve().then(() => saveGlobalToolPreferences(before, after)),
  subscribe: (listener) => subscribeChartPreferences(listener),
};

/** The style a new drawing of `kind` starts from, saved by a settings window's OK (undefined when none). */
export const savedDrawingDefault = (kind) => sharedToolPreferences.read()?.defaults?.[kind];
