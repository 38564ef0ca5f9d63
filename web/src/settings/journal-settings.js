// The journal settings card apart from its lists: tabs, the chart layout mode, the optional trade
// fields (and the journal filter a hidden field must stop applying), the weekly reflection preset,
// the reset of the whole card, and the backup card's count line.
import {
  DEFAULT_REFLECTION_PRESET,
  DEFAULT_TRADING_RULES,
  deepCopy,
} from '../lib/index.js';
import { defaultExtraFields } from '../profiles/index.js';
import { defaultSections } from './sections.js';

export const JOURNAL_SETTINGS_TABS = [
  { id: 'rules', label: 'Trading Rules' },
  { id: 'charts', label: 'Chart Sections' },
  { id: 'weekly', label: 'Weekly Reflection' },
  { id: 'fields', label: 'Trade Fields' },
  { id: 'theme', label: 'Custom Theme' },
];

/** A known tab id, else "rules". */
export const journalSettingsTab = (tab) => (JOURNAL_SETTINGS_TABS.some((t) => t.id === tab) ? tab : 'rules');

/** "tabs" stays "tabs", anything else is "stacked"; with the toast the change answers. */
export function chartLayoutModeChange(mode) {
  const next = mode === 'tabs' ? 'tabs' : 'stacked';
  return {
    chartLayoutMode: next,
    toast: next === 'tabs' ? 'Tabbed chart view enabled.' : 'Stacked chart view enabled.',
  };
}

export const chartLayoutHint = (mode) =>
  mode === 'tabs'
    ? 'Keep Annotation and Executed visible; switch the remaining charts with timeframe buttons.'
    : 'Show every chart vertically and scroll through them.';

// `filter`: the journal filter category that reads the field, cleared when the field is hidden.
export const EXTRA_FIELDS = [
  { key: 'session', label: 'Trading Session (New York / London / Asian)', filter: 'session' },
  { key: 'rMultiple', label: 'R-Multiple result (+2R, -1R, etc.)' },
  { key: 'percentGain', label: 'Percent Account Gain/Loss' },
  { key: 'newsImpact', label: 'News Impact (Red / Orange / Yellow / White / None)', journalOnly: true },
  { key: 'setupGrade', label: 'Trading Rules / Setup Grade' },
];

const fieldIsOn = (fields, key) => (key === 'setupGrade' ? fields?.[key] !== false : Boolean(fields?.[key]));

/** The switches the Trade Fields tab shows for a profile type, each with its checked state. */
export function extraFieldRows(fields, profileType) {
  return EXTRA_FIELDS.filter((f) => !(f.journalOnly && profileType === 'backtest')).map((f) => ({
    key: f.key,
    label: f.label,
    checked: fieldIsOn(fields, f.key),
  }));
}

/**
 * Switches one optional field. Answers the new `extraFields` and, when turning the field off
 * empties a journal filter that still held values, the new `journalFilters` (else null), so a
 * hidden field never narrows the list. Fields not shown for the profile type keep their stored value.
 */
export function toggleExtraField(fields, journalFilters, key, on) {
  const field = EXTRA_FIELDS.find((f) => f.key === key);
  if (!field) return null;
  const extraFields = { ...defaultExtraFields(), ...(fields || {}), [key]: Boolean(on) };
  const held = field.filter && journalFilters?.[field.filter];
  const clearFilter = !on && Array.isArray(held) && held.length > 0;
  return {
    extraFields,
    journalFilters: clearFilter ? { ...journalFilters, [field.filter]: [] } : null,
  };
}

export const WEEKLY_PRESET_SAVED_TEXT = 'Default weekly reflection preset saved!';
export const WEEKLY_PRESET_RESTORED_TEXT =
  'Restored original wording — click "Save as default" to keep it';

/** The text the preset editor shows: the profile's preset, the default when it is empty. */
export const weeklyPresetText = (preset) => (typeof preset === 'string' && preset ? preset : DEFAULT_REFLECTION_PRESET);

/** What "Reset to original default" puts into the editor (nothing is saved). */
export const weeklyPresetReset = () => ({ text: DEFAULT_REFLECTION_PRESET, toast: WEEKLY_PRESET_RESTORED_TEXT });

export const JOURNAL_SETTINGS_RESET_TEXT = 'Journal Settings restored to defaults. Your trades were not changed.';

/** The profile members "Reset settings" restores. */
export function journalSettingsDefaults() {
  return {
    sections: defaultSections(),
    tradingRules: deepCopy(DEFAULT_TRADING_RULES),
    weeklyReflectionPreset: DEFAULT_REFLECTION_PRESET,
    extraFields: defaultExtraFields(),
    chartLayoutMode: 'tabs',
  };
}

const counted = (n, one, many) => `${n} ${n === 1 ? one : many}`;

/** The backup card's line: "<n> profile(s), <m> trade(s) in the current profile, saved locally in this browser." */
export const backupSummaryLine = (profileCount, tradeCount) =>
  `${counted(profileCount, 'profile', 'profiles')}, ${counted(tradeCount, 'trade', 'trades')} in the current profile, saved locally in this browser.`;
