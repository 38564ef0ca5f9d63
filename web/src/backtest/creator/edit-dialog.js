// Changing an existing backtest profile: "Edit Backtesting Profile" (name, a later end, the
// period mode, added markets, strategy, execution assumptions) and the standalone "Execution
// assumptions" dialog. A profile without set-up is given assumptions from its flat fees first.
// Both write the live state when the profile is active, else the stored document on the
// profile's write queue.
import { closeModal, isMainWindow, toast } from '../../app/index.js';
import { html } from '../../lib/index.js';
import {
  changeProfileDocument, profileById, profiles, profilesChanged, profileState, profileStorageKey, qmStore,
} from '../../profiles/index.js';
import {
  assumptionsError, editedBacktestFields, editError, editExtends, extendedStatus,
  latestUsableDay, periodNote, rangeSummary, sessionEndOf, updatedAssumptionsFields, windowedBacktestState, windowedStatusFor,
} from '../setup/index.js';
import { engineId } from '../../markets/index.js';
import {
  assumptionsMarkup, creatorForm, marketPicker, openForm, openFormState, setSubmitting, showCreatorError,
} from './creator-dialog.js';
import {
  downloadBusy, downloadQueue, readDownloadStatus, saveDownloadStatus,
} from './download-service.js';

const SAVE_FAILED = 'Could not save this profile.';
const isActive = (id) => profileState.activeProfileId === id && !!profileState.backtestState;

/** The profile's backtest state: the live one when active, else the stored one; null without one. */
async function backtestStateOf(id) {
  if (isActive(id)) return profileState.backtestState;
  try {
    return JSON.parse((await qmStore.loadItem(profileStorageKey(id))) ?? 'null')?.backtest ?? null;
  } catch {
    return null;
  }
}

/**
 * Applies `change` (the converted state → the fields to store, or a thrown refusal) to the
 * profile's backtest state: the live state and its save when active, else the stored document
 * on the profile's write queue. Answers the state as stored.
 */
async function updateBacktestState(id, change) {
  const apply = (state) => {
    const current = windowedBacktestState(state);
    return {
      profileSetup: current.profileSetup, periodMode: current.periodMode, historyFrom: current.historyFrom, ...change(current),
    };
  };
  if (isActive(id)) {
    changeProfileDocument({}, { backtest: { ...profileState.backtestState, ...apply(profileState.backtestState) } });
    await profiles.saveMembers(['backtestState']);
    return profileState.backtestState;
  }
  return profiles.queueProfileWrite(id, async () => {
    const key = profileStorageKey(id);
    const doc = JSON.parse((await qmStore.loadItem(key)) ?? 'null');
    if (!doc?.backtest) throw new Error('Session was not found.');
    doc.backtest = { ...doc.backtest, ...apply(doc.backtest) };
    await qmStore.setItem(key, JSON.stringify(doc));
    return doc.backtest;
  });
}

function editMarkup() {
  const form = openFormState();
  const latest = latestUsableDay(Date.now());
  const automatic = form.periodMode === 'automatic';
  const end = sessionEndOf(form.periodMode, form.startDate, form.customEnd, latest);
  const basics = form.tab !== 'more';
  const endMax = form.savedEnd > latest ? form.savedEnd : latest;
  return html`<h3 data-bt-form>Edit Backtesting Profile</h3>
<div class="bt-tabs" role="tablist"><button class="btn btn-sm${basics ? ' active' : ''}" data-action="showBacktestCreatorTab" data-tab="basics">Basics</button><button class="btn btn-sm${basics ? '' : ' active'}" data-action="showBacktestCreatorTab" data-tab="more">More options</button></div>
<div class="bt-tab"${basics ? '' : html` hidden`}>
<label class="field-label" for="bt-name">Profile name</label>
<input id="bt-name" class="input" maxlength="120" value="${form.name}">
<label class="field-label" for="bt-balance">Starting virtual balance (${form.currency})</label>
<input id="bt-balance" class="input" type="number" value="${form.startingBalance}" disabled>
<label class="field-label" for="bt-start">Start date</label>
<input id="bt-start" class="input" type="date" value="${form.startDate}" disabled>
<div class="bt-period"><button class="btn btn-sm${automatic ? ' active' : ''}" data-action="setBacktestPeriod" data-period="automatic">Automatic end</button>
<button class="btn btn-sm${automatic ? '' : ' active'}" data-action="setBacktestPeriod" data-period="custom">Custom end</button></div>
<label class="field-label" for="bt-end">End date</label>
<input id="bt-end" class="input" type="date" min="${form.savedEnd}" max="${endMax}" value="${end}"${automatic ? html` disabled` : ''} data-change-action="refreshBacktestCreator">
<div id="bt-range-summary" class="modal-note">${rangeSummary(form.startDate, end)}</div>
<p class="modal-note">${periodNote(form.periodMode)}</p>
${marketPicker()}
<div id="bt-market-error" class="modal-note bt-error">${form.marketError ?? ''}</div>
<label class="field-label" for="bt-strategy">Strategy definition</label>
<textarea id="bt-strategy" class="input" maxlength="6000" rows="8">${form.strategyDefinition}</textarea></div>
<div class="bt-tab"${basics ? html` hidden` : ''}>${assumptionsMarkup(form.markets, form.assumptions, { costs: form.costs, hedgingLocked: form.lockedMarkets, currency: form.currency })}</div>
<div id="bt-create-error" class="modal-note bt-error" role="alert">${form.error ?? ''}</div>
<div class="modal-btns"><button class="btn" data-action="closeModal">Cancel</button>
<button class="btn btn-primary" id="bt-create" data-action="saveEditedBacktestProfile">Save changes</button></div>`;
}

/** "Edit Backtesting Profile" of a saved backtest profile. */
export async function openEditBacktestProfile(profileId) {
  const profile = profileById(profileId);
  const stored = await backtestStateOf(profileId);
  if (profile?.type !== 'backtest' || !stored) return;
  const state = windowedBacktestState(stored);
  const markets = [...(state.symbols ?? [])];
  openForm({
    profileId,
    name: profile.name,
    startingBalance: String(state.startingBalance ?? ''),
    currency: state.currency || 'USD',
    startDate: state.startDate,
    periodMode: state.periodMode === 'automatic' ? 'automatic' : 'custom',
    customEnd: state.endDate,
    savedEnd: state.endDate,
    markets,
    lockedMarkets: markets,
    costs: !!state.profileSetup.costs,
    assumptions: structuredClone(state.profileSetup.markets ?? {}),
    strategyDefinition: state.strategyDefinition ?? '',
  }, editMarkup);
}

/** Brings the profile's download status in line with an edit that added markets or changed the period, and starts it. */
async function followEditInDownloads(id, state, latestDay) {
  let status = await readDownloadStatus(id);
  if (!status?.windowed) {
    const replayDay = new Date((Number(state.replayCursorTime) || 0) * 1000).toISOString().slice(0, 10);
    status = windowedStatusFor(id, state, { latestDay, anchorDay: replayDay, shown: state.symbol, legacy: status });
  }
  const endDate = sessionEndOf(state.periodMode, state.startDate, state.endDate, latestDay);
  extendedStatus(status, { automatic: state.periodMode === 'automatic', endDate, symbols: state.symbols, currency: state.currency });
  await saveDownloadStatus(status);
  if (isMainWindow() && !downloadBusy.running()) downloadQueue.runQueue(status).catch((e) => console.error('Backtest download failed', e));
}

/** "Save changes" of the edit dialog. */
export async function saveEditedBacktestProfile() {
  const form = openFormState();
  if (!form?.profileId || form.markup !== editMarkup) return;
  const edited = creatorForm();
  const id = edited.profileId;
  const latestDay = latestUsableDay(Date.now());
  const otherProfileNames = profileState.profiles.filter((p) => p && p.id !== id).map((p) => p.name);
  let extending = false;
  setSubmitting(true);
  try {
    const state = await updateBacktestState(id, (saved) => {
      const refusal = editError(saved, edited, {
        otherProfileNames, latestDay, downloadRunning: downloadBusy.running(), secondaryWindow: !isMainWindow(),
      });
      if (refusal) throw new Error(refusal);
      extending = editExtends(saved, edited, latestDay);
      const fields = editedBacktestFields(saved, edited, { latestDay });
      delete fields.added;
      return fields;
    });
    const profile = profileById(id);
    if (profile) profile.name = edited.name.trim();
    await profiles.saveGlobal();
    profilesChanged();
    if (extending) await followEditInDownloads(id, state, latestDay);
    closeModal();
    toast('Profile updated. Saved trades and replay progress were preserved.');
  } catch (error) {
    showCreatorError(String(error?.message || SAVE_FAILED));
    setSubmitting(false);
  }
}

function optionsMarkup() {
  const form = openFormState();
  return html`<h3 data-bt-form>Execution assumptions</h3>
${assumptionsMarkup(form.markets, form.assumptions, { costs: form.costs, hedgingLocked: form.lockedMarkets, currency: form.currency })}
<div id="bt-create-error" class="modal-note bt-error" role="alert">${form.error ?? ''}</div>
<div class="modal-btns"><button class="btn" data-action="closeModal">Cancel</button>
<button class="btn btn-primary" id="bt-create" data-action="saveBacktestProfileOptions">Save assumptions</button></div>`;
}

/** "Execution assumptions" of a backtest profile (the element's `data-profile-id`, else the active one). */
export async function openBacktestProfileOptions(element) {
  const id = element?.dataset?.profileId || profileState.activeProfileId;
  const stored = profileById(id)?.type === 'backtest' ? await backtestStateOf(id) : null;
  if (!stored) return;
  const state = windowedBacktestState(stored);
  const markets = [...(state.symbols ?? [])];
  openForm({
    profileId: id, markets, lockedMarkets: markets, costs: !!state.profileSetup.costs, currency: state.currency || 'USD',
    assumptions: structuredClone(state.profileSetup.markets ?? {}),
  }, optionsMarkup);
}

/** "Save assumptions": checked, stored with a ledger entry, announced. */
export async function saveBacktestProfileOptions() {
  const form = openFormState();
  if (!form?.profileId || form.markup !== optionsMarkup) return;
  const { profileId: id, markets, costs, assumptions } = creatorForm();
  const refusal = assumptionsError(markets, assumptions);
  if (refusal) {
    showCreatorError(refusal);
    return;
  }
  setSubmitting(true);
  try {
    await updateBacktestState(id, (state) => updatedAssumptionsFields(state, { costs, assumptions }, {
      id: engineId('evt'), recordedAt: new Date().toISOString(), replayTime: state.replayCursorTime ?? null,
    }));
    closeModal();
    toast('Execution assumptions saved.');
  } catch (error) {
    showCreatorError(String(error?.message || SAVE_FAILED));
    setSubmitting(false);
  }
}
