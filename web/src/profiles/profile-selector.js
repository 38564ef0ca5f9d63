// The profile selector screen and the dialogs that create, rename and delete profiles, plus the
// notice a window shows when another window saved the same profile first.
import {
  APP_VERSION, BRAND_LOGO_URI, bus, closeModal, focusCurrentTab, homeView, mountedView, navigate, showModal, toast,
} from '../app/index.js';
import { DUKASCOPY_INSTRUMENTS, controlAgain, html, keepingFocus, setMarkup } from '../lib/index.js';
import { profileStorageKey } from './keys.js';
import { BACKTEST_STRATEGY_TEMPLATE } from './profile-documents.js';
import { activateProfile, profileById, profiles, profilesChanged, saveGlobalQuietly, settleProfileSaves } from './profiles-window.js';
import { profileState as state, qmStore } from './qm-store.js';

const CURRENCIES = ['USD', 'EUR', 'GBP', 'JPY', 'AUD', 'CAD', 'CHF', 'PHP'];
const GROUP_ICONS = { Forex: 'ti-arrows-exchange', Metals: 'ti-diamond', Indices: 'ti-chart-line', Crypto: 'ti-currency-bitcoin' };
const DAY_MS = 86_400_000;
const utcDate = (ms) => new Date(ms).toISOString().slice(0, 10);

export const NO_SAVED_SESSION_TEXT = 'This backtesting profile has no saved session.';

const parsed = (text) => {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
};

const hasSavedBacktest = async (id) => {
  const backtest = parsed(await qmStore.loadItem(profileStorageKey(id)))?.backtest;
  return backtest !== null && typeof backtest === 'object' && !Array.isArray(backtest);
};

// The profiles this window had not read when the selector wanted their counts: read a few at a
// time, and the selector drawn again once they are in.
const COUNT_READS_IN_FLIGHT = 4;
let countReads = null;
function readForCounts() {
  if (countReads) return;
  const keys = state.profiles.map((p) => profileStorageKey(p?.id)).filter((key) => qmStore.isUnread(key));
  const reader = async () => {
    while (keys.length) await qmStore.loadItem(keys.shift()).catch(() => null);
  };
  countReads = Promise.all(Array.from({ length: COUNT_READS_IN_FLIGHT }, reader)).finally(() => {
    countReads = null;
    profilesChanged();
  });
}

/** A profile's stored trade count; null while its document is still to be read. */
function storedTradeCount(id) {
  const key = profileStorageKey(id);
  if (qmStore.isUnread(key)) {
    readForCounts();
    return null;
  }
  if (id === state.activeProfileId && qmStore.getItem(key) === null) return state.trades.length;
  const doc = parsed(qmStore.getItem(key));
  return Array.isArray(doc?.trades) ? doc.trades.length : 0;
}

const countText = (count) => (count === null ? '' : html` · ${count} ${count === 1 ? 'trade' : 'trades'}`);

const cardNotes = [];
/** Adds a line under each profile card's meta: `render(profile)` answers markup, or '' for none. */
export const registerProfileCardNote = (render) => cardNotes.push(render);

function profileCard(p) {
  const backtest = p.type === 'backtest';
  const count = storedTradeCount(p.id);
  const letter = String(p.name ?? '').trim().charAt(0).toUpperCase() || '?';
  const icon = backtest ? html`<i class="ti ti-player-play"></i>` : letter;
  // The name is the button that enters the profile, so the keyboard reaches it; it covers the whole card for the pointer.
  return html`<div class="profile-card" data-profile-id="${p.id}">
  <div class="profile-card-icon">${icon}</div>
  <div class="profile-card-text">
    <div class="profile-card-name"><button class="profile-card-open" data-profile-id="${p.id}" data-action="selectProfileAndEnter">${p.name}</button></div>
    <div class="profile-card-meta">${backtest ? 'Backtesting' : 'Live journal'}${countText(count)}</div>
    ${cardNotes.map((render) => render(p))}
  </div>
  <button class="profile-card-btn" title="${backtest ? 'Edit backtesting profile' : 'Rename profile'}" data-profile-id="${p.id}"
    data-action="openRenameProfile"><i class="ti ti-pencil"></i></button>
  <button class="profile-card-btn profile-card-delete" title="Delete profile" data-profile-id="${p.id}"
    data-action="deleteProfile"><i class="ti ti-trash"></i></button>
</div>`;
}

function cardSection(title, list, empty) {
  return html`<div class="profile-section-title">${title}</div>
<div class="profile-list">${list.length ? list.map(profileCard) : html`<div class="profile-empty">${empty}</div>`}</div>`;
}

function globalUnreadableNotice() {
  return html`<div class="profile-notice" role="alert">
  <p><strong>Settings and the profile list could not be read.</strong> The damaged file was kept as it is; nothing was written over it.</p>
  <p class="modal-note">Rebuild the list from the profile files on disk into fresh settings; the damaged file stays beside them.</p>
  <button class="btn btn-primary" data-action="rebuildProfileList">Rebuild profile list</button>
</div>`;
}

function selectorMarkup() {
  const journals = state.profiles.filter((p) => p && p.type !== 'backtest');
  const backtests = state.profiles.filter((p) => p && p.type === 'backtest');
  return html`<div class="profile-selector">
  <div class="profile-logo">
    <img class="profile-logo-img" src="${BRAND_LOGO_URI}" alt="">
    <div class="profile-logo-title">Quillmark Trading Journal <small>v${APP_VERSION}</small></div>
    <div class="profile-tagline"><em>Your Psychological Trading Journal</em></div>
    <p class="profile-intro">Choose a strategy profile to continue. Each profile keeps its own trades, screenshots, and AI conversations completely separate.</p>
  </div>
  ${state.globalUnreadable ? globalUnreadableNotice() : ''}
  ${cardSection('LIVE JOURNALS', journals, 'No live journal profiles yet.')}
  ${cardSection('BACKTESTING', backtests, 'No backtesting profiles yet.')}
  <button class="btn btn-primary profile-new" data-action="openNewProfileChooser"><i class="ti ti-plus"></i> New Profile</button>
</div>`;
}

// The selector's first control for the keyboard: the active profile, else the first one listed, else the
// first button (the list's rebuild, "New Profile").
const firstControl = (root) =>
  root.querySelector(`.profile-card[data-profile-id="${CSS.escape(String(state.activeProfileId ?? ''))}"] .profile-card-open`)
  ?? root.querySelector('.profile-card-open') ?? root.querySelector('button');

// The control the trader was on when the selector opened (its top-bar button, the settings page's "Switch
// profile"): entering a profile gives the keyboard back to it where the new page has it again, else to the tab
// of the page shown. Forgotten when the selector goes another way.
let opener = null;

/**
 * The selector, in place of the whole application area; it follows the profiles slice while shown. It
 * takes the keyboard when it opens (the page it replaced held it), and a redraw keeps it on the same
 * control, or on the first one when that control went with its profile. A dialog over it keeps its own.
 */
export const profileSelectorView = {
  id: 'profileSelector',
  layout: 'full',
  mount(root, { subscribe }) {
    const takeFocus = () => {
      if (!document.getElementById('modal') && !root.contains(document.activeElement)) firstControl(root)?.focus();
    };
    setMarkup(root, selectorMarkup());
    takeFocus();
    subscribe(() => {
      const held = root.contains(document.activeElement);
      keepingFocus(root, () => setMarkup(root, selectorMarkup()));
      if (held) takeFocus();
    }, { slice: 'profiles' });
    return () => {
      opener = null;
    };
  },
};

const focusedControl = () => {
  const active = document.activeElement;
  return active && active !== document.body && active !== document.documentElement ? active : null;
};

/** Shows the profile selector; shown already (another window's change), it is drawn again with the keyboard where it was. */
export function renderProfileSelector() {
  const shown = mountedView() === 'profileSelector';
  const from = shown ? opener : focusedControl();
  const held = shown ? focusedControl() : null;
  navigate('profileSelector');
  opener = from;
  if (held && !document.getElementById('modal')) controlAgain(held)?.focus();
}

// Leaves for the home page; from the selector, the keyboard goes where `opener` says.
function showHome() {
  const fromSelector = mountedView() === 'profileSelector';
  const from = opener;
  navigate(homeView());
  if (!fromSelector) return;
  const back = controlAgain(from);
  if (back) back.focus();
  else focusCurrentTab();
}

/** Opens the journal of the active profile; a tour waiting for the first profile starts on it. */
export function enterActiveProfile() {
  const tourPending = state.tourPendingAfterProfileCreate;
  if (tourPending) {
    state.tourPendingAfterProfileCreate = false;
    saveGlobalQuietly();
  }
  showHome();
  if (tourPending) setTimeout(() => bus.emit('tour:start'), 150);
}

/** Activates a profile from the selector and opens its journal. */
export async function selectProfileAndEnter(id) {
  if (!profileById(id)) return;
  await activateProfile(id);
  saveGlobalQuietly();
  enterActiveProfile();
}

/** Lets the active profile's saves finish, then activates another one; a failed save keeps the current one. */
export async function switchProfile(id) {
  if (!profileById(id)) return;
  try {
    await settleProfileSaves();
  } catch {
    return;
  }
  await activateProfile(id);
  saveGlobalQuietly();
  navigate(homeView());
}

export function openNewProfileChooser() {
  showModal(html`<h3>Create a new profile</h3>
<p class="modal-note">Choose how you want to record and review trades. You can create more profiles later.</p>
<div class="profile-choices">
  <button class="profile-choice" data-action="openLiveProfileCreator"><i class="ti ti-notebook"></i><strong>Live Journal</strong>
    <span>Manually record live or previously completed trades.</span></button>
  <button class="profile-choice" data-action="openBacktestProfileCreator"><i class="ti ti-player-play"></i><strong>Backtesting</strong>
    <span>Replay historical data and simulate strategy trades.</span></button>
</div>
<div class="modal-btns"><button class="btn" data-action="closeModal">Cancel</button></div>`, true);
}

export function openLiveProfileCreator() {
  showModal(html`<h3>Create Live Journal</h3>
<p class="modal-note">Create a separate journal for live or manually entered trades.</p>
<label class="field-label" for="profile-name-input">Profile name</label>
<input id="profile-name-input" class="input" placeholder="e.g. GOLD Practice" maxlength="120"
  data-enter-action="createLiveProfileFromModal">
<div class="modal-btns"><button class="btn" data-action="openNewProfileChooser">Back</button>
<button class="btn btn-primary" data-action="createLiveProfileFromModal">Create Live Journal</button></div>`, true);
  document.getElementById('profile-name-input')?.focus();
}

export function createLiveProfileFromModal() {
  const input = document.getElementById('profile-name-input');
  const name = String(input?.value ?? '').trim();
  if (!name) {
    toast('Enter a profile name.');
    input?.focus();
    return;
  }
  const id = profiles.createProfile(name, 'journal');
  if (!id) return;
  const modal = document.getElementById('modal');
  if (typeof modal?._markDraftComplete === 'function') modal._markDraftComplete();
  closeModal();
  toast(`"${name}" journal profile created!`);
  selectProfileAndEnter(id);
}

function marketGroups() {
  const groups = [...new Set(DUKASCOPY_INSTRUMENTS.map((i) => i.group))];
  return groups.map((group) => html`<div class="bt-market-group"><div class="bt-market-group-title"><i class="ti ${GROUP_ICONS[group] ?? 'ti-chart-line'}"></i> ${group}</div>
<div class="bt-market-grid">${DUKASCOPY_INSTRUMENTS.filter((i) => i.group === group).map((i) => html`<label class="bt-market-card">
<input type="checkbox" name="bt-market" value="${i.symbol}"${i.symbol === 'XAUUSD' ? html` checked` : ''} data-change-action="updateBacktestMarketCount">
<span class="bt-market-symbol">${i.symbol}</span><span class="bt-market-label">${i.label}</span></label>`)}</div></div>`);
}

/** The base form of the backtest profile creator; creating from it belongs to the profile set-up. */
export function openBacktestProfileCreator() {
  const today = Date.now();
  showModal(html`<h3>Create Backtesting Profile</h3>
<label class="field-label" for="bt-name">Profile name</label>
<input id="bt-name" class="input" placeholder="e.g. 2023 Forex Backtest" maxlength="120">
<label class="field-label" for="bt-balance">Starting virtual balance</label>
<input id="bt-balance" class="input" type="number" min="1" value="10000">
<label class="field-label" for="bt-currency">Account currency</label>
<select id="bt-currency" class="input">${CURRENCIES.map((c) => html`<option value="${c}">${c}</option>`)}</select>
<label class="field-label" for="bt-start">Backtest start date — YYYY-MM-DD</label>
<input id="bt-start" class="input" type="date" value="${utcDate(today - 30 * DAY_MS)}">
<label class="field-label" for="bt-end">Backtest end date — YYYY-MM-DD</label>
<input id="bt-end" class="input" type="date" value="${utcDate(today)}">
<div id="bt-range-summary" class="modal-note"></div>
<label class="field-label" for="bt-strategy">Strategy definition</label>
<textarea id="bt-strategy" class="input" maxlength="6000" rows="10">${BACKTEST_STRATEGY_TEMPLATE}</textarea>
<p class="modal-note">Answer or edit the prefilled questions. Quillmark uses completed answers as AI strategy context for this backtesting profile. An untouched template is not sent to AI, and you can edit it later in Settings.</p>
<div class="field-label">Markets <span id="bt-market-count">1 / 5 selected</span></div>
<p class="modal-note">Choose up to five markets. Missing dates download automatically and existing cached dates are reused.</p>
${marketGroups()}
<div class="modal-btns"><button class="btn" data-action="closeModal">Cancel</button>
<button class="btn btn-primary" id="bt-create" data-action="createBacktestProfileFromModal">Create &amp; prepare data</button></div>`, 'modal-backtest-profile');
  bus.emit('profiles:backtest-creator-opened');
}

export function updateBacktestMarketCount() {
  const count = document.querySelectorAll('input[name="bt-market"]:checked').length;
  const label = document.getElementById('bt-market-count');
  if (label) label.textContent = `${count} / 5 selected`;
}

export async function openRenameProfile(id) {
  const p = profileById(id);
  if (!p) return;
  if (p.type === 'backtest') {
    if (await hasSavedBacktest(id)) bus.emit('profiles:edit-backtest', { profileId: id });
    else toast(NO_SAVED_SESSION_TEXT);
    return;
  }
  showModal(html`<h3>Rename profile</h3>
<input id="rename-profile-input" class="input" aria-label="Profile name" data-profile-id="${p.id}" value="${p.name}" maxlength="120"
  data-enter-action="confirmRenameProfile">
<div class="modal-btns"><button class="btn" data-action="closeModal">Cancel</button>
<button class="btn btn-primary" data-profile-id="${p.id}" data-action="confirmRenameProfile">Save</button></div>`, true);
  setTimeout(() => {
    const input = document.getElementById('rename-profile-input');
    input?.focus();
    input?.select();
  }, 50);
}

// The selector and the settings page follow the slice; from anywhere else the selector opens.
function rerenderAfterProfileChange() {
  profilesChanged();
  if (!['profileSelector', 'settings'].includes(mountedView())) renderProfileSelector();
}

export function confirmRenameProfile(id) {
  const p = profileById(id);
  const name = String(document.getElementById('rename-profile-input')?.value ?? '').trim();
  if (!p) return;
  if (!name) {
    toast('Profile name cannot be empty');
    return;
  }
  if (profiles.nameTakenByOther(id, name)) {
    toast('Another profile already has that name');
    return;
  }
  p.name = name;
  saveGlobalQuietly();
  closeModal();
  toast(`Profile renamed to "${name}"`);
  rerenderAfterProfileChange();
}

export function deleteProfile(id) {
  const p = profileById(id);
  if (!p) return;
  const ohlc = p.type === 'backtest' ? ', and independently downloaded OHLC files' : '';
  showModal(html`<div class="modal-warning-icon"><i class="ti ti-alert-triangle"></i></div>
<h3 class="profile-delete-title">Delete "${p.name}"?</h3>
<p>This will permanently delete all trades, screenshots, AI conversations${ohlc} in this strategy profile. This cannot be undone.</p>
<p><strong>Tip:</strong> export a backup first if you want to keep a copy.</p>
<div class="modal-btns"><button class="btn" data-action="closeModal">Cancel</button>
<button class="btn btn-danger" data-profile-id="${p.id}" data-action="confirmDeleteProfile">Delete profile</button></div>`, true);
}

/** Refusals of a deletion by other features: fn(id) → true while the profile must stay. */
const deletionBlockers = new Set();
export const blockProfileDeletion = (isBusy) => deletionBlockers.add(isBusy);

export function confirmDeleteProfile(id) {
  if ([...deletionBlockers].some((isBusy) => isBusy(id))) {
    toast('Pause this profile’s market-data download before deleting it.');
    return;
  }
  profiles.removeProfile(id);
  saveGlobalQuietly();
  closeModal();
  toast('Profile deleted');
  profilesChanged();
  renderProfileSelector();
}

/** Rebuilds the profile list from the profile documents on disk when the global document was damaged. */
export async function rebuildProfileList() {
  try {
    const count = await profiles.rebuildProfileList();
    toast(`Profile list rebuilt: ${count} ${count === 1 ? 'profile' : 'profiles'} found.`);
  } catch (error) {
    console.error('Profile list could not be rebuilt', error);
    toast('The profile list could not be rebuilt. The damaged file was kept; please retry.');
  }
  profilesChanged();
}

/** A profile whose file could not be read: offers to start it fresh with the damaged file kept beside it. */
export function offerProfileFreshStart(id, text) {
  const p = profileById(id);
  if (!p) return;
  showModal(html`<h3>Profile could not be loaded</h3>
<p class="profile-conflict-text">${text}</p>
<p class="modal-note">Changes to "${p.name}" are not saved while its file cannot be read. Start this profile fresh? The damaged file is kept beside the new one.</p>
<div class="modal-btns"><button class="btn" data-action="closeModal">Not now</button>
<button class="btn btn-primary" data-profile-id="${id}" data-action="startProfileFresh">Start fresh profile</button></div>`, true);
}

export async function startProfileFresh(id) {
  closeModal();
  try {
    await profiles.startProfileFresh(id);
    toast('The profile starts fresh; its damaged file was kept beside it.');
  } catch (error) {
    console.error('Profile could not start fresh', error);
    toast('The profile could not start fresh. Its damaged file was kept; please retry.');
  }
}

/** The save that met another window's save: says where the pending copy is and offers the stored profile. */
export function showProfileSaveConflict(text, id) {
  showModal(html`<h3>Profile changed in another window</h3>
<p class="profile-conflict-text">${text}</p>
<p class="modal-note">Reload the profile from disk to continue with the saved version; your pending changes stay in the copy named above.</p>
<div class="modal-btns"><button class="btn" data-action="closeModal">Not now</button>
<button class="btn btn-primary" data-profile-id="${id}" data-action="reloadProfileFromDiskFromModal">Reload from disk</button></div>`, true);
}

export async function reloadProfileFromDiskFromModal(id) {
  closeModal();
  try {
    await profiles.reloadProfileFromDisk(id);
  } catch (error) {
    console.error('Profile could not be reloaded', error);
    toast('Profile could not be reloaded. Please retry.');
  }
}
