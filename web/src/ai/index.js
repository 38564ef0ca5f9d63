// The AI client of every window: requests through `callAI`, the credit balance and quote, the
// effort, the job bar with its stop, and (in the main window) the recovery pass with the
// "Analysis ready" list. Features acknowledge a delivered answer with `acknowledgeAiAnswer` and
// register where their recovered answers are filed with `registerAiAnswerFiler`.
import {
  closeModal, registerActions, registerStartStep, saveSettings, showModal, store, toast,
} from '../app/index.js';
import { drawParts } from '../lib/index.js';
import { accountChecking, quillmarkAccount, signOutRejectedSession } from '../account/index.js';
import { activeProfile, changeGlobalDocument, profileById, profileState, switchProfile } from '../profiles/index.js';
import { hasHost, invoke, invokeWithBytes } from '../platform/index.js';
import { createAiClient } from './client.js';
import { createPendingJournal } from './pending-journal.js';
import { storedScreenshotPath } from './stored-screenshots.js';
import { createRecoveredAnswers } from './recovered-answers.js';
import { AI_RECOVERY_INTERVAL_MS, createAiRecovery } from './recovery.js';
import { createFiling } from './filing.js';
import { installJournalAi } from './journal-ai.js';
import { guardJobBarDuringQuote } from './job-bar-guard.js';
import { AI_SESSION_REJECTED_CODE, aiCancelledMessage, aiEffortOf, quillmarkCreditBalanceLabel } from './rules.js';
import { dockChanged, dockItem, removeDockItem } from './dock.js';
import { creditQuoteMarkup, jobBarParts, recoveredListMarkup, stopConfirmMarkup } from './view.js';

export { addToGlobalTokenTotal, tokenUsageLabel } from './token-usage.js';
export {
  AI_CREDIT_MULTIPLIER, AI_EFFORTS, aiCompletionNotice, aiCreditsUsedLine, MAX_AI_IMAGES, quillmarkCreditBalanceLabel,
} from './rules.js';
export { aiErrorMessage } from './error-text.js';

const STOP_FAILED_TEXT = 'Could not confirm cancellation. Quillmark will check again; the analysis may still be running.';
const FINISHED_FIRST_TEXT = 'The analysis finished before cancellation. Its answer is preserved.';

/** The page run's id: answers of another run are told apart as recovered after a restart. */
const AI_APP_SESSION = globalThis.crypto?.randomUUID?.() ?? `${Date.now()}-${Math.random()}`;

const accountId = () => quillmarkAccount()?.id ?? null;
const connection = () => store.get('account')?.connection ?? 'offline';
const now = () => Date.now();
const sha256Hex = async (text) => {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
};

let pendingQuote = null;
function quote(texts) {
  return new Promise((resolve) => {
    pendingQuote = resolve;
    const modal = showModal(creditQuoteMarkup(texts));
    modal._onClose = () => {
      pendingQuote = null;
      resolve({ accepted: false });
    };
  });
}
function answerQuote(accepted) {
  const resolve = pendingQuote;
  pendingQuote = null;
  const dontShowAgain = Boolean(document.getElementById('ai-credit-dont-show')?.checked);
  const modal = document.getElementById('modal');
  if (modal) modal._onClose = null;
  closeModal();
  resolve?.({ accepted, dontShowAgain });
}

// A screenshot of the active profile's trades that is stored as a file: the one read from `readFrom`, or the one
// whose text it is.
function storedScreenshot(mediaType, data, readFrom) {
  const path = readFrom ?? storedScreenshotPath(profileState.trades, mediaType, data);
  return path && profileState.activeProfileId ? { profileId: profileState.activeProfileId, path } : null;
}

/**
 * The AI's requests to the account service. One the service answers with a session it no longer takes signs every
 * window out, as a rejected account lookup does: nothing more is asked with that session, and the requests the
 * service may hold wait in the journal for the next sign-in.
 */
async function askService(cmd, args) {
  try {
    return await invoke(cmd, args);
  } catch (error) {
    if (error?.message === AI_SESSION_REJECTED_CODE) signOutRejectedSession();
    throw error;
  }
}

const filing = createFiling({ accountId, profileById });
const journal = createPendingJournal({ invoke, invokeWithBytes, now, storedScreenshot });
const answers = createRecoveredAnswers({ invoke, now });
let shownAnswers = [];

const client = createAiClient({
  invoke: askService, journal, now, sha256Hex, accountId, connection, accountChecking,
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  randomId: () => crypto.randomUUID(),
  effort: () => profileState.orvoEffort,
  profile: () => activeProfile(),
  sessionId: AI_APP_SESSION,
  confirmation: (id) => profileState.aiCreditConfirmByAccount?.[id] ?? null,
  saveConfirmation: confirmCredits,
  quote,
  changed: () => renderAiJobControl(),
  warn: (text) => console.warn(text),
});

const recovery = createAiRecovery({
  invoke: askService, journal, answers, client, accountId, connection, hasHost, sessionId: AI_APP_SESSION, now,
  toast: (text) => toast(text),
  changed: () => refreshAnswers(),
  delivered: (answer) => filing.holds(answer),
});

const JOB_BAR_ID = 'ai-job-control';
let jobBarDrawn = null;

/** Redraws the job bar: the running job, else the recovered answers, else nothing. */
function renderAiJobControl() {
  if (typeof document === 'undefined') return;
  const parts = jobBarParts({ job: client.state.activeJob, answers: shownAnswers, now: now() });
  if (!parts) {
    removeDockItem(JOB_BAR_ID);
    jobBarDrawn = null;
    return;
  }
  jobBarDrawn = drawParts(dockItem(JOB_BAR_ID, { role: 'status' }), parts, jobBarDrawn);
  dockChanged();
}

async function refreshAnswers() {
  shownAnswers = await answers.list(accountId()).catch(() => shownAnswers);
  renderAiJobControl();
}

/** Sends an AI request through the one client of this window (see client.js). */
const callAIWithProvider = (messages, options) => client.callAIWithProvider(messages, options);
export const callAI = callAIWithProvider;

/** Whether a request, a job or a recovery pass holds this window's one AI request. */
export const aiRequestBusy = () => Boolean(client.state.inFlight || client.state.activeJob || client.state.recoveryBusy);

/** A feature has saved its answer: the journal and the recovered list let it go. */
export async function acknowledgeAiAnswer(result) {
  if (!result?.requestId) return;
  const id = result._accountId ?? accountId();
  await journal.removeRequest(result.requestId, id);
  if (id) await answers.dismiss(id, result.requestId);
  await refreshAnswers();
}

/**
 * Registers where recovered answers of a destination kind are filed and, with `holds`, how to tell
 * that their place holds one already (see filing.js).
 */
export const registerAiAnswerFiler = (kind, file, holds) => filing.register(kind, file, holds);

/** The credit balance of the signed-in account, refreshed; every balance line is rewritten. */
export async function refreshQuillmarkAiCredits() {
  const balance = await client.refreshCredits();
  drawCreditBalance();
  return balance;
}

function drawCreditBalance() {
  for (const element of document.querySelectorAll('[data-ai-credit-balance]')) {
    element.textContent = quillmarkCreditBalanceLabel(client.state.credits);
  }
}

/** Sets the reasoning effort (other values are ignored) and saves it. */
export async function onModelChange(effort) {
  const chosen = aiEffortOf(effort);
  if (!chosen) return;
  changeGlobalDocument({ orvoEffort: chosen });
  for (const select of document.querySelectorAll('[data-ai-effort-select]')) select.value = chosen;
  const info = document.getElementById('chat-info');
  if (info) info.textContent = `Using: Quillmark AI · ${chosen} reasoning`;
  await saveSettings();
}

function confirmStopAiJob() {
  const job = client.state.activeJob;
  if (!job || job.stopping) return;
  const modal = showModal(stopConfirmMarkup());
  modal.dataset.requestId = job.requestId;
}

async function stopAiJob() {
  const requestId = document.getElementById('modal')?.dataset.requestId;
  closeModal();
  const job = client.state.activeJob;
  if (!job || job.requestId !== requestId) return;
  job.stopping = true;
  job.stopRequested = true;
  renderAiJobControl();
  try {
    if (job.fingerprint) await journal.set(job.fingerprint, { stopRequested: true });
    const result = await askService('desktop_ai_job', { requestId: job.requestId, action: 'stop' });
    job.stopResult = result;
    if (result?.status === 'cancelled') toast(aiCancelledMessage(result));
    else if (result?.status === 'completed') toast(FINISHED_FIRST_TEXT);
  } catch {
    job.stopping = false;
    toast(STOP_FAILED_TEXT);
  }
  renderAiJobControl();
}

async function openRecoveredAiAnswers() {
  await refreshAnswers();
  if (shownAnswers.length) showModal(recoveredListMarkup(shownAnswers), true);
}

async function dismissAiAnswers(requestId = null) {
  const id = accountId();
  if (id) await answers.dismiss(id, requestId);
  await refreshAnswers();
  if (!shownAnswers.length) closeModal();
  else if (document.getElementById('ai-recovered-list')) showModal(recoveredListMarkup(shownAnswers), true);
}

async function copyAiAnswer(requestId) {
  const answer = shownAnswers.find((a) => a.requestId === requestId);
  try {
    await navigator.clipboard.writeText(answer?.text ?? '');
    toast('Answer copied.');
  } catch {
    toast('Could not copy. Select the answer text to copy it.');
  }
}

async function openAiAnswerOriginal(requestId) {
  const answer = shownAnswers.find((a) => a.requestId === requestId);
  if (!answer) return;
  const outcome = await filing.file(answer);
  if (!outcome.saved) {
    toast(outcome.text);
    return;
  }
  await acknowledgeAiAnswer({ requestId: answer.requestId, _accountId: answer.accountId });
  closeModal();
  if (answer.profileId && answer.profileId !== profileState.activeProfileId) await switchProfile(answer.profileId);
  outcome.open?.();
  toast(outcome.text);
}

/** Records the credit confirmation preference of an account and saves the settings. */
async function confirmCredits(id, preference) {
  changeGlobalDocument({ aiCreditConfirmByAccount: { ...profileState.aiCreditConfirmByAccount, [id]: preference } });
  await saveSettings();
}

/** Turns the credit confirmation on again for the signed-in account. */
async function restoreAiCreditConfirmation() {
  const id = accountId();
  if (!id) return;
  await confirmCredits(id, { firstSuccessful: true, dontShowAgain: false });
}

let journalAi = null;
/** Rewrites the active profile's trader memory (after an AI result or a confirmed chart fact is saved). */
export const syncTraderMarkdown = (profileId, subset) => journalAi?.syncTraderMarkdown(profileId, subset);

export function install() {
  journalAi = installJournalAi({
    callAI, acknowledgeAiAnswer, registerAiAnswerFiler, accountId, restoreConfirmation: restoreAiCreditConfirmation,
    credits: () => client.state.credits, refreshCredits: () => refreshQuillmarkAiCredits(),
  });
  guardJobBarDuringQuote();
  // Every applied account status, and every sign-out, lets go of another account's job and
  // forgets the credit balance; a signed-in, online account's balance is asked for again.
  let applied = quillmarkAccount();
  store.subscribe(() => {
    if (quillmarkAccount() === applied) return;
    applied = quillmarkAccount();
    drawCreditBalance();
    client.followAccount().then(drawCreditBalance);
  }, { slice: 'account' });
  registerActions({
    confirmStopAiJob: () => confirmStopAiJob(),
    stopAiJob: () => stopAiJob(),
    acceptAiCredits: () => answerQuote(true),
    declineAiCredits: () => answerQuote(false),
    openRecoveredAiAnswers: () => openRecoveredAiAnswers(),
    dismissAiAnswers: () => dismissAiAnswers(),
    dismissAiAnswer: (element) => dismissAiAnswers(element.dataset.requestId),
    copyAiAnswer: (element) => copyAiAnswer(element.dataset.requestId),
    openAiAnswerOriginal: (element) => openAiAnswerOriginal(element.dataset.requestId),
    changeAiEffort: (element) => onModelChange(element.value),
  });
  // The main window keeps the bar's clock going and asks about journaled requests; it also asks
  // as soon as the account is known, so a restart finds its answers without waiting a pass.
  registerStartStep('ready', 'aiRecovery', () => {
    setInterval(renderAiJobControl, 1_000);
    setInterval(() => recovery.recoverPendingAiAnswers().catch(() => {}), AI_RECOVERY_INTERVAL_MS);
    let known = accountId();
    store.subscribe(() => {
      if (accountId() === known) return;
      known = accountId();
      recovery.recoverPendingAiAnswers().catch(() => {}).then(refreshAnswers);
    }, { slice: 'account' });
    recovery.recoverPendingAiAnswers().catch(() => {}).then(refreshAnswers);
  });
}
