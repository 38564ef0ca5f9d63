import test from 'node:test';
import assert from 'node:assert/strict';
import { DEFAULT_REFLECTION_PRESET, DEFAULT_SECTIONS, DEFAULT_TRADING_RULES } from '../../src/lib/index.js';
import { emptyJournalFilters as defaultJournalFilters } from '../../src/journal/filters.js';
import {
  backupSummaryLine, chartLayoutModeChange, extraFieldRows, journalSettingsDefaults, journalSettingsTab,
  toggleExtraField, weeklyPresetReset, weeklyPresetText,
} from '../../src/settings/journal-settings.js';

test('layout mode: "tabs" stays tabs, anything else is stacked; the chart tab selection is cleared', () => {
  const cases = [['tabs', 'tabs', 'Tabbed chart view enabled.'], ['stacked', 'stacked', 'Stacked chart view enabled.'],
    ['Tabs', 'stacked', 'Stacked chart view enabled.'], [undefined, 'stacked', 'Stacked chart view enabled.']];
  for (const [mode, expected, toast] of cases) {
    const change = chartLayoutModeChange(mode);
    assert.deepEqual(change, { chartLayoutMode: expected, toast });
  }
});

test('tabs: unknown tabs read as the rules tab', () => {
  for (const [tab, expected] of [['charts', 'charts'], ['theme', 'theme'], ['nope', 'rules'], [undefined, 'rules']]) {
    assert.equal(journalSettingsTab(tab), expected);
  }
});

test('trade fields: News Impact only for journals; setup grade checked unless exactly false', () => {
  const fields = { session: true, rMultiple: false, percentGain: true, newsImpact: false, setupGrade: undefined };
  const journal = extraFieldRows(fields, 'journal');
  assert.deepEqual(journal.map((r) => [r.key, r.checked]),
    [['session', true], ['rMultiple', false], ['percentGain', true], ['newsImpact', false], ['setupGrade', true]]);
  assert.deepEqual(extraFieldRows(fields, 'backtest').map((r) => r.key), ['session', 'rMultiple', 'percentGain', 'setupGrade']);
  assert.equal(extraFieldRows({ setupGrade: false }, 'journal').at(-1).checked, false);
});

test('turning Trading Session off clears a session filter that holds values; other changes leave the filters', () => {
  const filtered = { ...defaultJournalFilters(), session: ['London'], pair: ['EURUSD'] };
  const off = toggleExtraField({ session: true }, filtered, 'session', false);
  assert.equal(off.extraFields.session, false);
  assert.deepEqual(off.journalFilters, { ...filtered, session: [] });
  assert.deepEqual(filtered.session, ['London'], 'the old filters are not changed in place');
  const cases = [
    [filtered, 'session', true],
    [defaultJournalFilters(), 'session', false],
    [filtered, 'rMultiple', false],
  ];
  for (const [filters, key, on] of cases) assert.equal(toggleExtraField({}, filters, key, on).journalFilters, null, `${key} ${on}`);
  assert.equal(toggleExtraField({}, filtered, 'bogus', false), null);
});

test('a backtest profile keeps its stored News Impact value when another field changes', () => {
  const next = toggleExtraField({ newsImpact: false, session: true }, defaultJournalFilters(), 'session', false);
  assert.deepEqual(next.extraFields, { session: false, rMultiple: true, percentGain: true, newsImpact: false, setupGrade: true });
});

test('weekly preset: an empty preset shows the default; reset only offers the default text', () => {
  assert.equal(weeklyPresetText(''), DEFAULT_REFLECTION_PRESET);
  assert.equal(weeklyPresetText('Mine'), 'Mine');
  assert.deepEqual(weeklyPresetReset(), {
    text: DEFAULT_REFLECTION_PRESET,
    toast: 'Restored original wording — click "Save as default" to keep it',
  });
});

test('resetting the journal settings restores every member', () => {
  const d = journalSettingsDefaults();
  assert.deepEqual(d.sections.map((s) => s.id), DEFAULT_SECTIONS.map((s) => s.id));
  assert.deepEqual(d.tradingRules, DEFAULT_TRADING_RULES);
  assert.notEqual(d.tradingRules, DEFAULT_TRADING_RULES);
  assert.deepEqual(d.extraFields, { session: true, rMultiple: true, percentGain: true, newsImpact: true, setupGrade: true });
  assert.equal(d.chartLayoutMode, 'tabs');
  assert.equal(d.weeklyReflectionPreset, DEFAULT_REFLECTION_PRESET);
});

test('backup line counts profiles and trades', () => {
  assert.equal(backupSummaryLine(1, 0), '1 profile, 0 trades in the current profile, saved locally in this browser.');
  assert.equal(backupSummaryLine(3, 1), '3 profiles, 1 trade in the current profile, saved locally in this browser.');
});
