// The settings view: one column of cards. The cards other features put first (`settings:top`,
// the account), the profile card, the backtest strategy card, the journal settings card with its
// five tabs, the cards other features register in the `settings:card` slot, and the about card
// with the licence viewer. Every edit saves the profile; a success text shows only after the write
// succeeded (a failure or conflict is shown by the save).
import {
  APP_VERSION, BRAND_LOGO_URI, autoGrow, autoGrowAll, bus, closeModal, mountedView, navigate, registerActions, registerSlot,
  registerView, showModal, slotActive, slotMarkup, store, toast,
} from '../app/index.js';
import { journalFilters, setJournalFilters } from '../journal/index.js';
import { drawParts, FREE_TEXT_MAX_CHARS, html, keepingFocus, setMarkup, STRATEGY_MAX_CHARS } from '../lib/index.js';
import {
  activeProfile, changeProfileDocument as changeProfile, currentProfileName, profileState, profiles,
} from '../profiles/index.js';
import { applyCustomTheme, renderColorPicker } from '../themes/index.js';
import {
  JOURNAL_SETTINGS_RESET_TEXT, JOURNAL_SETTINGS_TABS, WEEKLY_PRESET_SAVED_TEXT, chartLayoutHint, chartLayoutModeChange,
  extraFieldRows, journalSettingsDefaults, journalSettingsTab, toggleExtraField, weeklyPresetReset, weeklyPresetText,
} from './journal-settings.js';
import { licenceActions } from './licence-viewer.js';
import { dropRulesDraft, rulesEditorActions, rulesTabMarkup, syncRulesDraft } from './rules-editor.js';
import {
  SECTIONS_RESET_TEXT, addSection, defaultSections, deleteSection, moveSection, renameSection, sectionRows,
} from './sections.js';
import { strategyCardState, strategyTemplate, saveStrategyDefinition } from './strategy.js';

/**
 * Saves the members `members` of the active profile that an edit changed; toasts `text` once the
 * write succeeded. Answers whether it did.
 */
export async function saveProfile(text, members) {
  try {
    await profiles.saveMembers(members);
  } catch {
    return false; // the profile save showed the failure or the conflict
  }
  if (text) toast(text);
  return true;
}


function profileCard() {
  const p = activeProfile();
  return html`<div class="settings-sc"><div class="settings-sc-h"><i class="ti ti-folder"></i> Current Strategy Profile</div>
<div class="settings-sc-body">
  <p class="settings-text">You are currently in <b>${currentProfileName()}</b>. Rename it, or switch to a different strategy profile.</p>
  <div class="settings-row">
    ${p ? html`<button class="btn btn-sm" data-profile-id="${p.id}" data-action="openRenameProfile">Rename this profile</button>` : ''}
    <button class="btn btn-sm" id="settings-switch-profile" data-action="renderProfileSelector">Switch profile</button>
    <button class="btn btn-sm" data-action="replayOnboarding">Show tutorial again</button>
  </div>
</div></div>`;
}

function strategyCard() {
  if (activeProfile()?.type !== 'backtest' || !profileState.backtestState) return '';
  const text = String(profileState.backtestState.strategyDefinition ?? '');
  const state = strategyCardState(text);
  return html`<div class="settings-sc" id="backtest-strategy-definition"><div class="settings-sc-h"><i class="ti ti-list-check"></i> Backtesting Strategy Definition</div>
<div class="settings-sc-body">
  <p class="settings-text">Optional. Answer the guided questions to describe the rules this strategy should follow. Completed answers are automatically supplied to AI analysis for this backtesting profile so the AI can evaluate rule compliance instead of guessing from charts.</p>
  <label class="settings-label" for="settings-bt-strategy">Strategy rules and setup</label>
  <textarea class="fi settings-strategy autogrow" id="settings-bt-strategy" maxlength="${STRATEGY_MAX_CHARS}" placeholder="Setup, market bias, sessions, entry confirmations, stop-loss, take-profit, invalidation, risk limits, and no-trade conditions…">${text}</textarea>
  <div class="settings-muted">${state.statusLine}</div>
  <div class="settings-row">
    ${state.canLoadTemplate ? html`<button class="btn btn-sm" data-action="loadBacktestStrategyTemplate">Load strategy template</button>` : ''}
    <button class="btn btn-sm btn-primary" data-action="saveBacktestStrategyDefinition">Save strategy definition</button>
  </div>
</div></div>`;
}

function sectionsTab() {
  const mode = profileState.chartLayoutMode === 'tabs' ? 'tabs' : 'stacked';
  const rows = sectionRows(profileState.sections).map((r) => html`<div class="tf-row" data-index="${r.index}">
  <button class="btn btn-sm" title="Move up" data-index="${r.index}" data-direction="-1" data-action="moveSection" ${r.canMoveUp ? '' : 'disabled'}><i class="ti ti-arrow-up"></i></button>
  <button class="btn btn-sm" title="Move down" data-index="${r.index}" data-direction="1" data-action="moveSection" ${r.canMoveDown ? '' : 'disabled'}><i class="ti ti-arrow-down"></i></button>
  <input class="fi tf-label" aria-label="Chart section name" value="${r.label}" data-index="${r.index}" data-change-action="renameSection" ${r.locked ? 'readonly' : ''}>
  ${r.recommended ? html`<span class="badge">DEFAULT AI</span>` : ''}
  ${r.locked
    ? html`<span class="badge" title="This core section cannot be renamed, moved, or removed">LOCKED</span>`
    : html`<button class="btn btn-sm" title="Remove section" data-index="${r.index}" data-action="deleteSection"><i class="ti ti-trash"></i></button>`}
</div>`);
  const modeButton = (value, label) =>
    html`<button class="btn btn-sm${mode === value ? ' btn-primary' : ''}" data-mode="${value}" data-action="setChartLayoutMode">${label}</button>`;
  return html`<p class="settings-text">Choose how chart screenshots appear throughout the journal. This changes only the layout—saved screenshots, notes, drawings, and AI selections remain untouched.</p>
<div class="settings-label">Chart display layout</div>
<div class="settings-row">${modeButton('stacked', 'Stacked view')}${modeButton('tabs', 'Tabbed view')}</div>
<div class="settings-muted">${chartLayoutHint(mode)}</div>
<p class="settings-text">Customize which chart timeframes appear on every trade form. Add, rename, remove, or reorder sections to match your own trading style. New trades use this list going forward—existing trades keep their saved data.</p>
<div id="tf-list">${rows}</div>
<div class="settings-row">
  <input class="fi" id="tf-new-name" aria-label="New chart section name" placeholder="Add a new chart section (e.g. 30 min chart)…" data-enter-action="addSection">
  <button class="btn btn-sm" data-action="addSection">Add</button>
  <button class="btn btn-sm settings-right" data-action="resetSections">Reset to default</button>
</div>`;
}

const weeklyTab = () => html`<p class="settings-text">Edit the guide questions that pre-fill every new week's reflection box. Weeks that already have a saved reflection are not changed.</p>
<textarea class="fi settings-weekly autogrow" id="weekly-preset-editor" aria-label="Weekly reflection guide questions" maxlength="${FREE_TEXT_MAX_CHARS}">${weeklyPresetText(profileState.weeklyReflectionPreset)}</textarea>
<div class="settings-row">
  <button class="btn btn-sm btn-primary" data-action="saveWeeklyPreset">Save as default</button>
  <button class="btn btn-sm" data-action="resetWeeklyPreset">Reset to original default</button>
</div>`;

function fieldsTab() {
  const type = activeProfile()?.type === 'backtest' ? 'backtest' : 'journal';
  const rows = extraFieldRows(profileState.extraFields, type).map((f) => html`<label class="settings-check">
  <input type="checkbox" data-key="${f.key}" data-change-action="toggleExtraField" ${f.checked ? 'checked' : ''}> ${f.label}</label>`);
  return html`<p class="settings-text">These fields are optional and only apply to this strategy profile. Turn off anything you don't want cluttering your trade form.</p>${rows}`;
}

const themeTab = () => html`<p class="settings-text">Pick your page background, panel, and accent colors. Quillmark automatically uses black or white text for the clearest contrast.</p>
${renderColorPicker()}
<div class="settings-row"><button class="btn btn-sm btn-primary" data-action="applyCustomThemeFromSettings">Apply custom theme</button></div>`;

const TAB_CONTENT = { rules: rulesTabMarkup, charts: sectionsTab, weekly: weeklyTab, fields: fieldsTab, theme: themeTab };

function journalSettingsCard() {
  const tab = journalSettingsTab(store.get('settings').journalSettingsTab);
  const tabs = JOURNAL_SETTINGS_TABS.map((t) =>
    html`<button class="btn btn-sm${t.id === tab ? ' btn-primary' : ''}" data-tab="${t.id}" data-action="setJournalSettingsTab">${t.label}</button>`);
  return html`<div class="settings-sc journal-settings" id="journal-settings-sc"><div class="settings-sc-h"><i class="ti ti-adjustments"></i> Journal Settings</div>
<div class="settings-sc-body"><div class="settings-row settings-tabs">${tabs}</div>
<div id="journal-settings-content">${TAB_CONTENT[tab]()}</div></div></div>`;
}

const aboutCard = () => html`<div class="settings-sc"><div class="settings-sc-h"><i class="ti ti-info-circle"></i> About &amp; Credits</div>
<div class="settings-sc-body">
  <div class="settings-about"><img class="settings-logo" src="${BRAND_LOGO_URI}" alt=""><div><b>Quillmark Trading Journal</b>
  <div class="settings-tagline"><i>Your Psychological Trading Journal</i></div><div class="settings-muted">Version ${APP_VERSION}</div></div></div>
  <h4>Third-party licenses</h4>
  <p class="settings-text">Quillmark is built with lightweight-charts, the Tabler icon font, nlohmann-json, libcurl, cpp-httplib, liblzma, libsodium, GTK and WebKitGTK; their licenses apply to their components.</p>
  <button class="btn btn-sm" data-action="showThirdPartyLicenses">View licenses &amp; notices</button>
</div></div>`;

// The page's cards in order, each drawn on its own.
const settingsCards = () => [...slotMarkup('settings:top'), profileCard(), strategyCard(), journalSettingsCard(), ...slotMarkup('settings:card'), aboutCard()]
  .map((card) => html`${card}`);

let drawMounted = null;

/** Draws the settings page again while it is shown. */
const redraw = () => drawMounted?.();

const index = (element) => Number(element.dataset.index);

/** Saves a new section list (and the other members the operation answers). */
function saveSections(result, text) {
  if (!result) return undefined;
  if (result.error) {
    toast(result.error);
    return undefined;
  }
  const { sections, removedSectionLabels } = Array.isArray(result) ? { sections: result } : result;
  const patch = { ...(sections ? { sections } : {}), ...(removedSectionLabels ? { removedSectionLabels } : {}) };
  changeProfile(patch);
  return saveProfile(text, Object.keys(patch));
}

function sectionActions() {
  return {
    moveSection: (element) => saveSections(moveSection(profileState.sections, index(element), Number(element.dataset.direction))),
    renameSection: (element) => {
      const renamed = renameSection(profileState.sections, index(element), element.value);
      if (!renamed) {
        redraw();
        return undefined;
      }
      return saveSections(renamed);
    },
    deleteSection: (element) => {
      const result = deleteSection(profileState.sections, profileState.removedSectionLabels, index(element));
      if (!result) return undefined;
      if (result.error) return saveSections(result);
      return saveSections({ sections: result.sections, removedSectionLabels: result.removedSectionLabels }, result.toast);
    },
    addSection: () => {
      const input = document.getElementById('tf-new-name');
      const result = addSection(profileState.sections, input?.value);
      if (result.error) {
        toast(result.error);
        return undefined;
      }
      return saveSections({ sections: result.sections }, result.toast);
    },
    resetSections: () => showModal(html`<h3>Reset chart sections?</h3>
<p>This restores the default TradingView-style timeframe sections. Your saved trades keep their existing chart data.</p>
<div class="settings-row"><button class="btn btn-sm" data-action="closeModal">Cancel</button><button class="btn btn-sm btn-primary" data-action="confirmResetSections">Reset</button></div>`),
    confirmResetSections: () => {
      closeModal();
      return saveSections({ sections: defaultSections() }, SECTIONS_RESET_TEXT);
    },
  };
}

function journalSettingsActions() {
  return {
    setJournalSettingsTab: (element) => {
      store.update('settings', { journalSettingsTab: journalSettingsTab(element.dataset.tab) });
      if (element.dataset.tab === 'weekly') setTimeout(autoGrowAll, 0);
    },
    setChartLayoutMode: (element) => {
      const { toast: text, ...patch } = chartLayoutModeChange(element.dataset.mode);
      changeProfile(patch);
      return saveProfile(text, Object.keys(patch));
    },
    toggleExtraField: (element) => {
      const result = toggleExtraField(profileState.extraFields, journalFilters(), element.dataset.key, element.checked);
      if (!result) return undefined;
      if (result.journalFilters) setJournalFilters(result.journalFilters);
      changeProfile({ extraFields: result.extraFields });
      return saveProfile(undefined, ['extraFields']);
    },
    saveWeeklyPreset: () => {
      changeProfile({ weeklyReflectionPreset: document.getElementById('weekly-preset-editor')?.value ?? '' });
      return saveProfile(WEEKLY_PRESET_SAVED_TEXT, ['weeklyReflectionPreset']);
    },
    resetWeeklyPreset: () => {
      const editor = document.getElementById('weekly-preset-editor');
      const { text, toast: message } = weeklyPresetReset();
      if (editor) {
        editor.value = text;
        autoGrow(editor);
      }
      toast(message);
    },
    resetJournalSettings: () => showModal(html`<h3>Reset Journal Settings?</h3>
<p>This restores the default Trade Criteria, manual grades (<b>S+, A+, B+, C+</b>), Chart Sections, Weekly Reflection guide, and optional Trade Fields for <b>${currentProfileName()}</b>.</p>
<p class="settings-muted">Your saved trades, screenshots, notes, AI analyses, and journal inputs will not be deleted or changed.</p>
<div class="settings-row"><button class="btn btn-sm" data-action="closeModal">Cancel</button><button class="btn btn-sm btn-primary" data-action="confirmResetJournalSettings">Reset settings</button></div>`),
    confirmResetJournalSettings: () => {
      closeModal();
      dropRulesDraft();
      const defaults = journalSettingsDefaults();
      changeProfile(defaults);
      redraw();
      return saveProfile(JOURNAL_SETTINGS_RESET_TEXT, Object.keys(defaults));
    },
    applyCustomThemeFromSettings: () => applyCustomTheme(),
  };
}

function strategyActions() {
  return {
    loadBacktestStrategyTemplate: () => {
      const area = document.getElementById('settings-bt-strategy');
      const { text, toast: message } = strategyTemplate();
      if (area) {
        area.value = text;
        autoGrow(area);
        area.focus();
      }
      toast(message);
    },
    saveBacktestStrategyDefinition: () => {
      const text = document.getElementById('settings-bt-strategy')?.value;
      const result = saveStrategyDefinition(activeProfile()?.type, profileState.backtestState, text);
      if (!result) return undefined;
      changeProfile({ backtestState: result.backtestState });
      return saveProfile(result.toast, ['backtestState']);
    },
  };
}

export const settingsView = {
  id: 'settings',
  layout: 'frame',
  mount(root, { subscribe }) {
    // A change redraws only the cards it changed: what the trader is typing in another card, and the focus,
    // stay (a background save of the profile, an update check ending). An action's own redraw draws them all.
    setMarkup(root, html`<div class="settings-wrap"></div>`);
    const wrap = root.firstElementChild;
    let drawn = null;
    // A card drawn again under the keyboard (a tab picked, a row added) gives the focus back to the same control.
    const drawAs = (always) => {
      syncRulesDraft(root);
      drawn = keepingFocus(wrap, () => drawParts(wrap, settingsCards(), always ? null : drawn));
    };
    const draw = () => drawAs(false);
    const drawAll = () => drawAs(true);
    drawAll();
    drawMounted = drawAll;
    for (const slice of ['profiles', 'app', 'settings', 'themes', 'account']) subscribe(draw, { slice });
    return () => {
      if (drawMounted === drawAll) drawMounted = null;
    };
  },
};

// The top bar's settings button; an active `topbar:settings` entry (an update is available) marks it.
function settingsButton() {
  const title = slotActive('topbar:settings') ? 'Settings — update available' : 'Settings';
  return html`<button class="btn btn-sm" id="tour-settings-btn" title="${title}" aria-label="${title}" data-action="switchView" data-view="settings"><i class="ti ti-settings"></i>${slotMarkup('topbar:settings')}</button>`;
}

/** Shows the settings page on a tab of the journal settings card ("rules" for an unknown one). */
export function showJournalSettingsTab(tab) {
  if (mountedView() !== 'settings') navigate('settings');
  store.update('settings', { journalSettingsTab: journalSettingsTab(tab) });
}

/** The palette button: the theme tab of the journal settings, scrolled into view. */
function openCustomThemeEditor() {
  showJournalSettingsTab('theme');
  setTimeout(() => {
    document.querySelector('.settings-sc.journal-settings, .settings-sc')?.scrollIntoView({ behavior: 'smooth', block: 'start' });
  }, 50);
}

export function installSettings() {
  // The settings page's screen memory: the open tab of the journal settings card.
  store.addSlice('settings', { journalSettingsTab: 'rules' });
  registerView(settingsView);
  registerSlot('topbar:end', 'settingsButton', { order: 0, render: settingsButton });
  registerActions({
    openCustomThemeEditor: () => openCustomThemeEditor(),
    ...sectionActions(),
    ...journalSettingsActions(),
    ...strategyActions(),
    ...rulesEditorActions({ redraw, saveProfile }),
    ...licenceActions(),
    replayOnboarding: () => bus.emit('tour:start'),
  });
  // Another profile brings its own rules: a draft of the last one is dropped.
  bus.on('profile:loaded', dropRulesDraft);
}
