// The "Session Settings" dialog of one workspace (Sessions and Skip days pages) and the "Go to"
// menu's starred quick buttons, stored with the profile's chart settings.
import { closeModal, showModal } from '../../app/index.js';
import { setMarkup } from '../../lib/index.js';
import { zoneLabel } from '../../markets/index.js';
import { JUMP_KEYS, KEEP_ONE_DAY_TEXT, savedJumpSettings, shownJumpTime, skipDaysSummary } from '../replay-model/index.js';
import { activeReplayChartSettings, saveReplayChartSettings } from './display-settings.js';
import { gotoMarkup, sessionSettingsMarkup } from './workspace-markup.js';

/** `find(id)` answers an element of the workspace; `present()` the replay present (seconds) or null. */
export function createSessionSettings({ find, present }) {
  // The jump times as the dialog showed them: a time left as shown keeps its stored rule.
  let shownTimes = {};

  function drawGoto() {
    const goto = find('bt-goto');
    if (goto) setMarkup(goto, gotoMarkup(activeReplayChartSettings().jumpFavorites ?? []));
  }

  function open() {
    // The dialog replaces the menu it was chosen from: the menu folds away, and the focus the dialog
    // gives back on closing lands on the menu's own button rather than on a hidden row.
    const menu = find('bt-goto')?.querySelector('details');
    if (menu?.open) {
      menu.open = false;
      menu.querySelector('summary')?.focus({ preventScroll: true });
    }
    const settings = activeReplayChartSettings();
    const at = present() ?? Date.now() / 1000;
    shownTimes = Object.fromEntries(JUMP_KEYS.map((key) => [key, shownJumpTime(key, settings, at)]));
    showModal(sessionSettingsMarkup({
      times: shownTimes, favorites: settings.jumpFavorites ?? [], skipWeekdays: settings.skipWeekdays ?? [], zone: zoneLabel(settings.timezone),
    }));
    const modal = document.getElementById('modal');
    modal?.addEventListener('change', (event) => {
      const box = event.target;
      if (!box?.dataset?.skipDay) return;
      const checked = [...modal.querySelectorAll('[data-skip-day]:checked')];
      const error = modal.querySelector('#bt-settings-error');
      if (checked.length >= 7) {
        box.checked = false;
        if (error) error.textContent = KEEP_ONE_DAY_TEXT;
      }
      const summary = modal.querySelector('#bt-skip-summary');
      if (summary) summary.textContent = skipDaysSummary([...modal.querySelectorAll('[data-skip-day]:checked')]);
    });
  }

  function save() {
    const modal = document.getElementById('modal');
    if (!modal) return;
    const times = Object.fromEntries([...modal.querySelectorAll('[data-jump-time]')].map((el) => [el.dataset.jumpTime, el.value]));
    const favorites = [...modal.querySelectorAll('[data-jump-favorite]:checked')].map((el) => el.dataset.jumpFavorite);
    const skipWeekdays = [...modal.querySelectorAll('[data-skip-day]:checked')].map((el) => Number(el.dataset.skipDay));
    const result = savedJumpSettings(activeReplayChartSettings(), { times, shown: shownTimes, favorites, skipWeekdays });
    if (result.error) {
      const error = modal.querySelector('#bt-settings-error');
      if (error) error.textContent = result.error;
      return;
    }
    saveReplayChartSettings(result.settings);
    closeModal();
    drawGoto();
  }

  /** Stars or unstars a jump in the "Go to" menu: a starred one is a quick button beside it. */
  function toggleFavorite(key) {
    const settings = activeReplayChartSettings();
    const favorites = settings.jumpFavorites ?? [];
    const next = favorites.includes(key) ? favorites.filter((k) => k !== key) : [...favorites, key];
    saveReplayChartSettings({ ...settings, jumpFavorites: JUMP_KEYS.filter((k) => next.includes(k)) });
    drawGoto();
    const menu = find('bt-goto')?.querySelector('details');
    if (menu) menu.open = true;
  }

  return { open, save, toggleFavorite };
}

/** Shows one page of the open Session Settings dialog. */
export function showSessionSettingsPage(page) {
  for (const el of document.querySelectorAll('#modal [data-settings-page]')) el.hidden = el.dataset.settingsPage !== page;
}

/** Unticks every skipped day in the open dialog. */
export function clearSkipDays() {
  for (const box of document.querySelectorAll('#modal [data-skip-day]')) box.checked = false;
  const summary = document.querySelector('#modal #bt-skip-summary');
  if (summary) summary.textContent = skipDaysSummary([]);
}
