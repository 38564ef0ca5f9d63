// The simulated-trades feature: a full close in the backtest workspace becomes a journal trade (saved,
// announced to the other windows); a loaded backtest profile is reconciled with its closed positions;
// the `main` window builds the evidence of simulated trades in the background; the editor shows the
// locked summary and the evidence panel; the workspace lists closed trades and deletes them safely.
import { bus, closeModal, registerActions, registerSlot, showModal, slotMarkup, store, toast } from '../app/index.js';
import { activeProfile, backtestSessionToken, changeProfileDocument, profileState, profiles } from '../profiles/index.js';
import {
  EXIT_SCREENSHOT_EVENT, POSITION_CLOSED_EVENT, backtestWorkspaceParts, backtestWorkspaceState, refreshBacktestPanels,
} from '../backtest/index.js';
import { readM1Candles, REPLAY_TIMEFRAMES, replayReadArgs, usableReplayBars } from '../markets/index.js';
import {
  TRADES_DELETED_BUS_EVENT, deleteTradesSafely, editorTrade, openImageViewer, tradeIdText, updateEditorTrade,
} from '../journal/index.js';
import { newYorkDateTimeToUtc, replaceWithMarkup } from '../lib/index.js';
import { captureBacktestExecutedChart, renderBacktestEvidenceSnapshot } from './capture.js';
import { entryEvidenceActions, entryEvidencePanelMarkup } from './entry-panel.js';
import { marketActions, marketPanelMarkup } from './market-panel.js';
import { installWhatIf } from './what-if-panel.js';
import { EXECUTION_MISSING_ERROR, MAX_EVIDENCE_TIMEFRAMES, buildEvidence, evidenceRange, evidenceTimeframes } from './evidence.js';
import { createEvidenceJobs, evidenceJobKey } from './evidence-jobs.js';
import {
  AUTO_CAPTURE_SOURCE, EXECUTED_SECTION, backtestClosedToJournalTrade, isSimulatedBacktestTrade, reconcileBacktestJournalTrades,
} from './journal-trade.js';
import {
  backtestEvidencePanelMarkup, closedTradesMarkup, deleteClosedQuestionMarkup, simulatedSummaryMarkup,
} from './panels.js';

export const QUEUED_UPDATE_TEXT = 'Update queued after initial evidence preparation.';
export const DELETED_TEXT = 'Simulated trade and linked journal entry deleted.';
export const SNAPSHOT_UNAVAILABLE_TEXT = 'No stored candles to draw for this trade.';
export const LAST_FRAME_TEXT = 'Keep at least one evidence timeframe.';
export const MAX_FRAMES_TEXT = `Choose at most ${MAX_EVIDENCE_TIMEFRAMES} evidence timeframes.`;

const isSecondary = () => Boolean(store.get('app').isSecondaryQuillmarkWindow);
const isBacktestProfile = () => activeProfile()?.type === 'backtest';
const listedTrade = (id) => profileState.trades.find((t) => tradeIdText(t?.id) === tradeIdText(id)) ?? null;
// A trade of the active profile as it is, its evidence written a moment ago included.
function withPending(trade) {
  const fields = trade && pendingProfileId === profileState.activeProfileId ? pendingEvidence.get(tradeIdText(trade.id)) : null;
  return fields ? { ...trade, ...fields } : trade;
}
const findTrade = (id) => withPending(listedTrade(id));

// Evidence written a moment ago, per trade id, for the profile `pendingProfileId` (see queueEvidence).
const pendingEvidence = new Map();
let pendingProfileId = null;
let evidenceSaveTimer = null;

// Copies of closed positions for their evidence jobs, so a job does not depend on the state document.
const heldExecutions = new Map();
// Per trade id, the timeframes being edited in the evidence panel.
const evidenceDrafts = new Map();

// ---- journal trades from closes ----

function journalClosedPosition({ profileId, closed }) {
  const s = profileState.backtestState;
  const journaled = () => profileState.trades.some((t) => isSimulatedBacktestTrade(t) && t.simulation.executionId === closed.id);
  if (!closed || closed.status !== 'closed' || closed.journalDetached || profileId !== profileState.activeProfileId || !s || journaled()) {
    // No trade is made for this close, so no screenshot is taken for it.
    if (closed?.id) reportExitScreenshot(profileId, closed.id, false);
    return;
  }
  const shown = backtestWorkspaceState().symbol === closed.symbol;
  const capture = shown ? captureBacktestExecutedChart(backtestWorkspaceParts(), closed) : null;
  const trade = backtestClosedToJournalTrade(closed, { sections: profileState.sections, profileId, startingBalance: s.startingBalance, capture });
  closed.journalTradeId = trade.id;
  closed.journalDetached = false;
  heldExecutions.set(evidenceJobKey(profileId, closed.id), structuredClone(closed));
  changeProfileDocument({ trades: [...profileState.trades, trade] });
  const saved = profiles.saveProfileEdits([trade])
    .then(() => profiles.announceBacktestJournalCreated(trade))
    .then(() => true, (error) => {
      console.error('The simulated trade could not be journaled', error);
      return false;
    });
  // The `main` window tells how the exit screenshot went once the evidence job ends; another window
  // builds no evidence and tells once the trade with its capture is saved.
  if (!isSecondary()) scheduleEvidence(profileId, trade, null);
  else saved.then((ok) => reportExitScreenshot(profileId, closed.id, ok && Boolean(capture)));
}

const FAILED_EVIDENCE = new Set(['unavailable', 'incomplete']);

function reportExitScreenshot(profileId, executionId, ok) {
  bus.emit(EXIT_SCREENSHOT_EVENT, { profileId, executionId, ok });
}

// ---- reconciliation at load ----

function reconcileLoadedProfile() {
  const id = profileState.activeProfileId;
  const s = profileState.backtestState;
  if (!id || !s || !isBacktestProfile() || isSecondary() || profiles.isProfileUnloadable(id)) return;
  const loaded = new Set(profileState.trades);
  const result = reconcileBacktestJournalTrades(profileState.trades, s, { sections: profileState.sections, profileId: id });
  if (result.changed) {
    changeProfileDocument({ trades: result.trades });
    // The trades made or repaired, and the closed positions that now name them.
    const changed = result.trades.filter((trade) => !loaded.has(trade));
    setTimeout(() => {
      if (profileState.activeProfileId === id) profiles.saveProfileEdits(changed, ['backtestState']).catch(() => {});
    }, 0);
  }
  setTimeout(scheduleMissingBacktestEvidence, 50);
}

// ---- evidence ----

const jobs = createEvidenceJobs({
  run: (job) => generateBacktestEvidence(job.tradeId, job.executionId, job.requested, job.selectNew),
  afterJob: (job, waiting) => {
    const status = findTrade(job.tradeId)?.backtestEvidence?.status;
    reportExitScreenshot(job.profileId, job.executionId, Boolean(status) && !FAILED_EVIDENCE.has(status));
    if (waiting && profileState.activeProfileId === job.profileId) {
      jobs.schedule({ ...job, requested: waiting.requested, selectNew: waiting.selectNew });
    }
  },
});

function scheduleEvidence(profileId, trade, requested, selectNew = null) {
  return jobs.schedule({ profileId, tradeId: tradeIdText(trade.id), executionId: trade.simulation.executionId, requested, selectNew });
}

/** Schedules evidence for every simulated trade of the active profile without evidence or still preparing (the `main` window only). */
export function scheduleMissingBacktestEvidence() {
  const id = profileState.activeProfileId;
  if (!id || isSecondary() || !isBacktestProfile()) return;
  for (const trade of profileState.trades.map(withPending)) {
    if (isSimulatedBacktestTrade(trade) && (!trade.backtestEvidence || trade.backtestEvidence.status === 'preparing')) scheduleEvidence(id, trade, null);
  }
}

// Hands the trade's evidence to the editor at once when the trade is open there, and writes it into
// the list and the profile with the others of the moment.
function storeEvidence(tradeId, evidence, extra = {}) {
  const trade = findTrade(tradeId);
  if (!trade) return null;
  const next = { ...trade, ...extra, backtestEvidence: evidence };
  const open = editorTrade();
  if (open && tradeIdText(open.id) === tradeIdText(tradeId)) {
    const fields = { backtestEvidence: evidence, ...extra };
    if (!open.charts?.[EXECUTED_SECTION]?.img && trade.charts?.[EXECUTED_SECTION]?.img) fields.charts = { ...open.charts, [EXECUTED_SECTION]: trade.charts[EXECUTED_SECTION] };
    updateEditorTrade(tradeId, fields);
  }
  queueEvidence(next.id, { ...extra, backtestEvidence: evidence });
  return next;
}

// Evidence results go into the list and the profile together, at most once every 400 ms: each
// change of the list redraws the screens that show trades, and each write passes the whole profile
// document, which grows with every trade's evidence.
const EVIDENCE_SAVE_DELAY_MS = 400;

// `fields` (the evidence and what came with it) are laid over the trade as it is when they are written.
function queueEvidence(tradeId, fields) {
  if (pendingProfileId !== profileState.activeProfileId) pendingEvidence.clear();
  pendingProfileId = profileState.activeProfileId;
  const id = tradeIdText(tradeId);
  pendingEvidence.set(id, { ...pendingEvidence.get(id), ...fields });
  evidenceSaveTimer ??= setTimeout(flushEvidence, EVIDENCE_SAVE_DELAY_MS);
}

function flushEvidence() {
  evidenceSaveTimer = null;
  const waiting = new Map(pendingEvidence);
  pendingEvidence.clear();
  // A profile switch meanwhile drops them all; a deleted trade is not written back.
  if (pendingProfileId !== profileState.activeProfileId) return;
  const written = [];
  changeProfileDocument({
    trades: profileState.trades.map((t) => {
      const fields = waiting.get(tradeIdText(t?.id));
      if (!fields) return t;
      const next = { ...t, ...fields };
      written.push(next);
      return next;
    }),
  });
  if (written.length) profiles.saveProfileEdits(written).catch(() => {});
}

const nextTurn = () => new Promise((resolve) => {
  setTimeout(resolve, 0);
});

const profileStartMs = (s) => newYorkDateTimeToUtc(s?.startDate ?? '');

/** Builds the evidence of a simulated trade of the active profile from the shared candle cache and saves it. */
export async function generateBacktestEvidence(tradeId, executionId, requested, selectNew = null) {
  const profileId = profileState.activeProfileId;
  const s = profileState.backtestState;
  // The evidence belongs to the profile's document as loaded now; a later load drops it.
  const session = backtestSessionToken();
  const trade = findTrade(tradeId);
  if (!profileId || !s || !isSimulatedBacktestTrade(trade)) return;
  const previous = trade.backtestEvidence ?? {};
  const frames = evidenceTimeframes(requested, previous.requestedTimeframes, trade.simulation.timeframe);
  const closed = heldExecutions.get(evidenceJobKey(profileId, executionId)) ?? (s.closedPositions ?? []).find((p) => p?.id === executionId);
  const executedSlot = trade.charts?.[EXECUTED_SECTION];
  const base = {
    ...previous, version: 1, source: 'shared-local-ohlc', timezone: 'America/New_York', symbol: trade.simulation.symbol,
    entryTime: trade.simulation.openedAt, exitTime: trade.simulation.closedAt, requestedTimeframes: frames,
    uncertainties: previous.uncertainties ?? [], timeframes: previous.timeframes ?? [], snapshotAvailable: Boolean(executedSlot?.img),
  };
  if (!closed) {
    storeEvidence(tradeId, { ...base, status: 'unavailable', error: EXECUTION_MISSING_ERROR, generatedAt: new Date().toISOString() });
    return;
  }
  let evidence;
  try {
    const range = evidenceRange(closed, profileStartMs(s), frames);
    const candles = await readM1Candles(replayReadArgs(closed.symbol, range.fromMs, range.toMs, trade.simulation.profileId || profileId));
    // The read, each timeframe's package and the save each take their own turn of the event loop.
    const built = await buildEvidence(usableReplayBars(closed.symbol, candles), closed, frames, { pause: nextTurn });
    await nextTurn();
    if (profileState.activeProfileId !== profileId || backtestSessionToken() !== session) return;
    evidence = { ...base, ...built, generatedAt: new Date().toISOString() };
    if (built.status === 'ready') {
      evidence.execution = structuredClone(trade.simulation);
      evidence.snapshotAvailable = executedSlot?.source === AUTO_CAPTURE_SOURCE && Boolean(executedSlot?.img);
    } else if (built.status === 'unavailable') {
      // Without candles the earlier packages stay as they were.
      evidence.timeframes = previous.timeframes ?? [];
    }
  } catch (error) {
    if (profileState.activeProfileId !== profileId || backtestSessionToken() !== session) return;
    evidence = { ...base, status: 'unavailable', error: String(error?.message ?? error), generatedAt: new Date().toISOString() };
  }
  // After an update the AI reads the frames that are new or were selected before.
  if (selectNew && evidence.status === 'ready') {
    const was = new Set((previous.timeframes ?? []).map((p) => p.timeframe));
    evidence.aiIncludedTimeframes = evidence.timeframes.map((p) => p.timeframe).filter((tf) => !was.has(tf) || selectNew.includes(tf));
  }
  heldExecutions.delete(evidenceJobKey(profileId, executionId));
  storeEvidence(tradeId, evidence);
}

// ---- the evidence panel ----

const executionExists = (trade) =>
  (profileState.backtestState?.closedPositions ?? []).some((p) => p?.id === trade.simulation.executionId) ||
  jobs.busy(evidenceJobKey(profileState.activeProfileId, trade.simulation.executionId));

function draftOf(trade) {
  const id = tradeIdText(trade.id);
  if (!evidenceDrafts.has(id)) {
    const evidence = trade.backtestEvidence;
    const stored = (evidence?.timeframes ?? []).map((p) => p.timeframe);
    evidenceDrafts.set(id, stored.length ? stored : [...(evidence?.requestedTimeframes ?? [])]);
  }
  return evidenceDrafts.get(id);
}

function evidencePanel(trade) {
  if (!isSimulatedBacktestTrade(trade)) return '';
  const draft = draftOf(trade);
  const custom = profileState.backtestState?.customTimeframes ?? [];
  const addable = [...new Set([...REPLAY_TIMEFRAMES, ...custom])].filter((tf) => !draft.includes(tf));
  return backtestEvidencePanelMarkup(trade, { draft, canChange: executionExists(trade), addable });
}

function refreshBacktestEvidencePanel() {
  const trade = editorTrade();
  const panel = document.getElementById('sim-evidence-panel');
  if (trade && panel) replaceWithMarkup(panel, evidencePanel(trade));
}

function addBacktestEvidenceFrame(element) {
  const trade = editorTrade();
  const tf = document.getElementById('sim-add-frame')?.value;
  if (!trade || !tf || tradeIdText(trade.id) !== element.dataset.tradeId) return;
  const draft = draftOf(trade);
  if (draft.length >= MAX_EVIDENCE_TIMEFRAMES) {
    toast(MAX_FRAMES_TEXT);
    return;
  }
  evidenceDrafts.set(tradeIdText(trade.id), [...draft, tf]);
  refreshBacktestEvidencePanel();
}

function removeBacktestEvidenceFrame(element) {
  const trade = editorTrade();
  if (!trade || tradeIdText(trade.id) !== element.dataset.tradeId) return;
  const draft = draftOf(trade);
  if (draft.length <= 1) {
    toast(LAST_FRAME_TEXT);
    return;
  }
  evidenceDrafts.set(tradeIdText(trade.id), draft.filter((tf) => tf !== element.dataset.timeframe));
  refreshBacktestEvidencePanel();
}

function toggleBacktestAiTimeframe(element) {
  const trade = editorTrade();
  if (!trade?.backtestEvidence || tradeIdText(trade.id) !== element.dataset.tradeId) return;
  const evidence = trade.backtestEvidence;
  const current = new Set(Array.isArray(evidence.aiIncludedTimeframes) ? evidence.aiIncludedTimeframes : evidence.timeframes.map((p) => p.timeframe));
  if (element.checked) current.add(element.dataset.timeframe);
  else current.delete(element.dataset.timeframe);
  const next = { ...evidence, aiIncludedTimeframes: evidence.timeframes.map((p) => p.timeframe).filter((tf) => current.has(tf)) };
  if (findTrade(trade.id)) storeEvidence(trade.id, next);
  else updateEditorTrade(trade.id, { backtestEvidence: next });
}

/** "Generate" and "Update evidence": runs now, or after the preparation that runs for the execution. */
function regenerateBacktestEvidence(element) {
  const trade = editorTrade();
  const profileId = profileState.activeProfileId;
  if (!trade || !profileId || !isSimulatedBacktestTrade(trade) || tradeIdText(trade.id) !== element.dataset.tradeId) return;
  const requested = [...draftOf(trade)];
  const selectNew = backtestAiSelection(trade);
  const key = evidenceJobKey(profileId, trade.simulation.executionId);
  if (jobs.busy(key)) {
    jobs.queue(key, { requested, selectNew });
    toast(QUEUED_UPDATE_TEXT);
    return;
  }
  evidenceDrafts.delete(tradeIdText(trade.id));
  storeEvidence(trade.id, { ...(trade.backtestEvidence ?? {}), status: 'preparing', requestedTimeframes: requested, error: '' });
  scheduleEvidence(profileId, trade, requested, selectNew);
}

const backtestAiSelection = (trade) => {
  const evidence = trade.backtestEvidence;
  if (!evidence) return [];
  return Array.isArray(evidence.aiIncludedTimeframes) ? evidence.aiIncludedTimeframes : (evidence.timeframes ?? []).map((p) => p.timeframe);
};

// The evidence snapshot of the open trade in the image viewer.
function openBacktestEvidenceSnapshot() {
  const src = renderBacktestEvidenceSnapshot(editorTrade()?.backtestEvidence);
  if (src) openImageViewer({ src });
  else toast(SNAPSHOT_UNAVAILABLE_TEXT);
}

// ---- closed trades of the workspace ----

function closedTradesSection(state) {
  const linked = new Set(profileState.trades.filter(isSimulatedBacktestTrade).map((t) => t.simulation.executionId));
  return closedTradesMarkup(state, { open: document.getElementById('bt-closed-trades')?.open ?? true, linkedIds: linked });
}

function askDeleteClosedBacktestTrade(element) {
  const closed = (profileState.backtestState?.closedPositions ?? []).find((p) => p?.id === element.dataset.positionId);
  if (closed) showModal(deleteClosedQuestionMarkup(closed, profileState.backtestState.currency));
}

async function confirmDeleteClosedBacktestTrade(element) {
  closeModal();
  const id = element.dataset.positionId;
  if (!(await deleteTradesSafely({ executionIds: [id] }))) return;
  refreshBacktestPanels();
  toast(DELETED_TEXT);
}

export function installSimulatedTrades() {
  bus.on(POSITION_CLOSED_EVENT, journalClosedPosition);
  bus.on('profile:loaded', reconcileLoadedProfile);
  bus.on('trades:changed', () => setTimeout(scheduleMissingBacktestEvidence, 50));
  bus.on(TRADES_DELETED_BUS_EVENT, ({ evidenceKeys }) => {
    jobs.forget(evidenceKeys ?? []);
    for (const key of evidenceKeys ?? []) heldExecutions.delete(key);
  });
  registerSlot('editor:top', 'simulatedSummary', {
    order: 10, render: (trade) => simulatedSummaryMarkup(trade, { currency: profileState.backtestState?.currency }),
  });
  registerSlot('editor:panels', 'entryEvidence', { order: 5, render: entryEvidencePanelMarkup });
  registerSlot('editor:panels', 'backtestEvidence', { order: 10, render: evidencePanel });
  // The AI analysis panel and its text blocks come with the AI client: they register into `editor:ai`.
  registerSlot('editor:panels', 'aiAnalysis', { order: 20, render: (trade) => slotMarkup('editor:ai', trade) });
  registerSlot('editor:panels', 'marketUpdate', { order: 30, render: marketPanelMarkup });
  registerSlot('backtest:closed-trades', 'closedSimulatedTrades', { order: 10, render: closedTradesSection });
  registerActions({
    regenerateBacktestEvidence, addBacktestEvidenceFrame, removeBacktestEvidenceFrame, toggleBacktestAiTimeframe,
    askDeleteClosedBacktestTrade, confirmDeleteClosedBacktestTrade, openBacktestEvidenceSnapshot, ...entryEvidenceActions, ...marketActions,
    ...installWhatIf(),
  });
}

/** Resolves once every evidence job scheduled so far has ended (tests). */
export const backtestEvidenceIdle = () => jobs.idle();
