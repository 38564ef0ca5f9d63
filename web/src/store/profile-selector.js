// The profile selector screen and the dialogs that create, rename and delete profiles, plus the
// notice a window shows when another window saved the same profile first.
import { APP_VERSION, BRAND_LOGO_URI, DUKASCOPY_INSTRUMENTS } from '../shell/constants.js';
import { html } from '../shell/html.js';
import { callIfPresent } from '../shell/optional.js';
import { closeModal, render, showModal, toast } from '../shell/page.js';
import { state } from '../shell/state.js';
import { profileStorageKey } from './keys.js';
import { BACKTEST_STRATEGY_TEMPLATE } from './profile-documents.js';
import { profiles } from './profiles-window.js';
import { qmStore } from './qm-store.js';

const CURRENCIES = ['USD', 'EUR', 'GBP', 'JPY', 'AUD', 'CAD', 'CHF', 'PHP'];
const GROUP_ICONS = { Forex: 'ti-arrows-exchange', Metals: 'ti-diamond', Indices: 'ti-chart-line', Crypto: 'ti-currency-bitcoin' };
const DAY_MS = 86_400_000;
const utcDate = (ms) => new Date(ms).toISOString().slice(0, 10);

const profileById = (id) => state.profiles.find((p) => p && p.id === id) || null;

function storedTradeCount(id) {
  if (id === state.activeProfileId && qmStore.getItem(profileStorageKey(id)) === null) return state.trades.length;
  try {
    const doc = JSON.parse(qmStore.getItem(profileStorageKey(id)));
    return Array.isArray(doc?.trades) ? doc.trades.length : 0;
  } catch {
    return 0;
  }
}

function profileCard(p) {
  const backtest = p.type === 'backtest';
  const count = storedTradeCount(p.id);
  const letter = String(p.name ?? '').trim().charAt(0).toUpperCase() || '?';
  const icon = backtest ? html`<i class="ti ti-player-play"></i>` : letter;
  return html`<div class="profile-card" data-profile-id="${p.id}" onclick="selectProfileAndEnter(this.dataset.profileId)">
  <div class="profile-card-icon">${icon}</div>
  <div class="profile-card-text">
    <div class="profile-card-name">${p.name}</div>
    <div class="profile-card-meta">${backtest ? 'Backtesting · ' : 'Live journal · '}${count} ${count === 1 ? 'trade' : 'trades'}</div>
  </div>
  <button class="profile-card-btn" title="${backtest ? 'Edit backtesting profile' : 'Rename profile'}" data-profile-id="${p.id}"
    onclick="event.stopPropagation(); openRenameProfile(this.dataset.profileId)"><i class="ti ti-pencil"></i></button>
  <button class="profile-card-btn profile-card-delete" title="Delete profile" data-profile-id="${p.id}"
    onclick="event.stopPropagation(); deleteProfile(this.dataset.profileId)"><i class="ti ti-trash"></i></button>
</div>`;
}

function cardSection(title, list, empty) {
  return html`<div class="profile-section-title">${title}</div>
<div class="profile-list">${list.length ? list.map(profileCard) : html`<div class="profile-empty">${empty}</div>`}</div>`;
}

/** Shows the selector in place of the whole application area. */
export function renderProfileSelector() {
  if (state.view === 'backtestCharts' && globalThis.__offlineReplayState) {
    callIfPresent('persistBacktestReplayState');
    callIfPresent('destroyReplayChart');
    state.view = 'journal';
  }
  const app = document.getElementById('app');
  if (!app) return;
  const journals = state.profiles.filter((p) => p && p.type !== 'backtest');
  const backtests = state.profiles.filter((p) => p && p.type === 'backtest');
  app.innerHTML = String(html`<div class="profile-selector">
  <div class="profile-logo">
    <img class="profile-logo-img" src="${BRAND_LOGO_URI}" alt="">
    <div class="profile-logo-title">Quillmark Trading Journal <small>v${APP_VERSION}</small></div>
    <div class="profile-tagline"><em>Your Psychological Trading Journal</em></div>
    <p class="profile-intro">Choose a strategy profile to continue. Each profile keeps its own trades, screenshots, and AI conversations completely separate.</p>
  </div>
  ${cardSection('LIVE JOURNALS', journals, 'No live journal profiles yet.')}
  ${cardSection('BACKTESTING', backtests, 'No backtesting profiles yet.')}
  <button class="btn btn-primary profile-new" onclick="openNewProfileChooser()"><i class="ti ti-plus"></i> New Profile</button>
</div>`);
}

function restoreRoot() {
  const app = document.getElementById('app');
  if (app) app.innerHTML = '<div id="root"></div>';
}

function prepareBacktestData(id) {
  if (profileById(id)?.type !== 'backtest') return;
  setTimeout(() => {
    if (state.activeProfileId !== id) return;
    Promise.resolve()
      .then(() => callIfPresent('ensureImportedBacktestMarketData', id))
      .catch((error) => {
        console.error('Market data could not be prepared', error);
        toast('Market data could not be prepared. Open Download details to retry.');
      });
  }, 0);
}

const saveGlobalQuietly = () => profiles.saveGlobal().catch(() => {});

/** Activates a profile from the selector and opens its journal. */
export function selectProfileAndEnter(id) {
  if (!profileById(id)) return;
  state.activeProfileId = id;
  profiles.loadProfileData(id);
  prepareBacktestData(id);
  saveGlobalQuietly();
  restoreRoot();
  state.view = 'journal';
  if (state.tourPendingAfterProfileCreate) {
    state.tourPendingAfterProfileCreate = false;
    saveGlobalQuietly();
    render();
    setTimeout(() => callIfPresent('startFeatureTour'), 150);
  } else {
    render();
  }
}

/** Saves the active profile, then activates another one; a failed save keeps the current one. */
export async function switchProfile(id) {
  if (!profileById(id)) return;
  try {
    await profiles.saveProfileData();
  } catch {
    return;
  }
  state.activeProfileId = id;
  profiles.loadProfileData(id);
  prepareBacktestData(id);
  saveGlobalQuietly();
  state.view = 'journal';
  render();
  callIfPresent('maybeRunDailyMemoryUpdate');
}

/** Creates the entry and the document of a new profile; answers its id. */
export function createProfile(name, type, document = null) {
  return profiles.createProfile(name, type, document);
}

export function openNewProfileChooser() {
  showModal(String(html`<h3>Create a new profile</h3>
<p class="modal-note">Choose how you want to record and review trades. You can create more profiles later.</p>
<div class="profile-choices">
  <button class="profile-choice" onclick="openLiveProfileCreator()"><i class="ti ti-notebook"></i><strong>Live Journal</strong>
    <span>Manually record live or previously completed trades.</span></button>
  <button class="profile-choice" onclick="openBacktestProfileCreator()"><i class="ti ti-player-play"></i><strong>Backtesting</strong>
    <span>Replay historical data and simulate strategy trades.</span></button>
</div>
<div class="modal-btns"><button class="btn" onclick="closeModal()">Cancel</button></div>`), true);
}

export function openLiveProfileCreator() {
  showModal(String(html`<h3>Create Live Journal</h3>
<p class="modal-note">Create a separate journal for live or manually entered trades.</p>
<label class="field-label" for="profile-name-input">Profile name</label>
<input id="profile-name-input" class="input" placeholder="e.g. GOLD Practice" maxlength="120"
  onkeydown="if (event.key === 'Enter') createLiveProfileFromModal()">
<div class="modal-btns"><button class="btn" onclick="openNewProfileChooser()">Back</button>
<button class="btn btn-primary" onclick="createLiveProfileFromModal()">Create Live Journal</button></div>`), true);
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
<input type="checkbox" name="bt-market" value="${i.symbol}"${i.symbol === 'XAUUSD' ? html` checked` : ''} onchange="updateBacktestMarketCount()">
<span class="bt-market-symbol">${i.symbol}</span><span class="bt-market-label">${i.label}</span></label>`)}</div></div>`);
}

/** The base form of the backtest profile creator; creating from it belongs to the profile set-up. */
export function openBacktestProfileCreator() {
  const today = Date.now();
  showModal(String(html`<h3>Create Backtesting Profile</h3>
<label class="field-label" for="bt-name">Profile name</label>
<input id="bt-name" class="input" placeholder="e.g. 2023 Forex Backtest" maxlength="120">
<label class="field-label" for="bt-balance">Starting virtual balance</label>
<input id="bt-balance" class="input" type="number" min="1" value="10000">
<label class="field-label" for="bt-currency">Account currency</label>
<select id="bt-currency" class="input">${CURRENCIES.map((c) => html`<option value="${c}">${c}</option>`)}</select>
<label class="field-label" for="bt-start">Backtest start date — YYYY-MM-DD</label>
<input id="bt-start" class="input" type="date" value="${utcDate(today - 30 * DAY_MS)}" onchange="updateBacktestRangeSummary()">
<label class="field-label" for="bt-end">Backtest end date — YYYY-MM-DD</label>
<input id="bt-end" class="input" type="date" value="${utcDate(today)}" onchange="updateBacktestRangeSummary()">
<div id="bt-range-summary" class="modal-note"></div>
<label class="field-label" for="bt-strategy">Strategy definition</label>
<textarea id="bt-strategy" class="input" maxlength="6000" rows="10">${BACKTEST_STRATEGY_TEMPLATE}</textarea>
<p class="modal-note">Answer or edit the prefilled questions. Quillmark uses completed answers as AI strategy context for this backtesting profile. An untouched template is not sent to AI, and you can edit it later in Settings.</p>
<div class="field-label">Markets <span id="bt-market-count">1 / 5 selected</span></div>
<p class="modal-note">Choose up to five markets. Missing dates download automatically and existing cached dates are reused.</p>
${marketGroups()}
<div class="modal-btns"><button class="btn" onclick="closeModal()">Cancel</button>
<button class="btn btn-primary" id="bt-create" onclick="createBacktestProfileFromModal()">Create &amp; prepare data</button></div>`), 'modal-backtest-profile');
  callIfPresent('updateBacktestRangeSummary');
}

export function updateBacktestMarketCount() {
  const count = document.querySelectorAll('input[name="bt-market"]:checked').length;
  const label = document.getElementById('bt-market-count');
  if (label) label.textContent = `${count} / 5 selected`;
}

export function openRenameProfile(id) {
  const p = profileById(id);
  if (!p) return;
  if (p.type === 'backtest') {
    callIfPresent('openEditBacktestProfile', id);
    return;
  }
  showModal(String(html`<h3>Rename profile</h3>
<input id="rename-profile-input" class="input" data-profile-id="${p.id}" value="${p.name}" maxlength="120"
  onkeydown="if (event.key === 'Enter') confirmRenameProfile(this.dataset.profileId)">
<div class="modal-btns"><button class="btn" onclick="closeModal()">Cancel</button>
<button class="btn btn-primary" data-profile-id="${p.id}" onclick="confirmRenameProfile(this.dataset.profileId)">Save</button></div>`), true);
  setTimeout(() => {
    const input = document.getElementById('rename-profile-input');
    input?.focus();
    input?.select();
  }, 50);
}

function rerenderAfterProfileChange() {
  if (document.querySelector('#app .profile-selector')) renderProfileSelector();
  else if (state.view === 'settings' && document.getElementById('view-content')) callIfPresent('renderView');
  else renderProfileSelector();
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
  showModal(String(html`<div class="modal-warning-icon"><i class="ti ti-alert-triangle"></i></div>
<h3 class="profile-delete-title">Delete "${p.name}"?</h3>
<p>This will permanently delete all trades, screenshots, AI conversations${ohlc} in this strategy profile. This cannot be undone.</p>
<p><strong>Tip:</strong> export a backup first if you want to keep a copy.</p>
<div class="modal-btns"><button class="btn" onclick="closeModal()">Cancel</button>
<button class="btn btn-danger" data-profile-id="${p.id}" onclick="confirmDeleteProfile(this.dataset.profileId)">Delete profile</button></div>`), true);
}

export function confirmDeleteProfile(id) {
  const jobs = globalThis.backtestDownloadJobs;
  if (jobs && typeof jobs.has === 'function' && jobs.has(id)) {
    toast('Pause this profile’s market-data download before deleting it.');
    return;
  }
  profiles.removeProfile(id);
  saveGlobalQuietly();
  closeModal();
  toast('Profile deleted');
  renderProfileSelector();
}

/** The save that met another window's save: says where the pending copy is and offers the stored profile. */
export function showProfileSaveConflict(text, id) {
  showModal(String(html`<h3>Profile changed in another window</h3>
<p class="profile-conflict-text">${text}</p>
<p class="modal-note">Reload the profile from disk to continue with the saved version; your pending changes stay in the copy named above.</p>
<div class="modal-btns"><button class="btn" onclick="closeModal()">Not now</button>
<button class="btn btn-primary" data-profile-id="${id}" onclick="reloadProfileFromDiskFromModal(this.dataset.profileId)">Reload from disk</button></div>`), true);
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

Object.assign(globalThis, {
  renderProfileSelector,
  selectProfileAndEnter,
  switchProfile,
  createProfile,
  openNewProfileChooser,
  openLiveProfileCreator,
  createLiveProfileFromModal,
  openBacktestProfileCreator,
  updateBacktestMarketCount,
  openRenameProfile,
  confirmRenameProfile,
  deleteProfile,
  confirmDeleteProfile,
  showProfileSaveConflict,
  reloadProfileFromDiskFromModal,
});
