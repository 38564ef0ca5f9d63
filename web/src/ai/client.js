// The AI request client: one request at a time per window, the preflight and the credit quote,
// the pending-request journal written before anything is sent, retries with the same request id,
// long requests followed as jobs, and the credit balance. Everything outside reaches it through
// ports, so tests drive it with fakes and their own clock.
import {
  AI_ACCOUNT_CHANGED_JOB_TEXT, AI_ACCOUNT_CHANGED_KEPT_TEXT, AI_ACCOUNT_CHANGED_TEXT, AI_IN_PROGRESS_TEXT,
  AI_ACCOUNT_CHECKING_TEXT, AI_JOB_CHECK_FAILED_TEXT, AI_NO_BALANCE_TEXT, AI_NOT_ENOUGH_CREDITS_TEXT, AI_NOT_FOUND_CODE,
  AI_OFFLINE_TEXT, AI_QUOTE_DECLINED_TEXT, AI_SESSION_REJECTED_CODE, AI_SESSION_REJECTED_KEPT_TEXT, AI_STOPPED_UNSENT_TEXT, AI_TRADE_ANALYSIS_WARN_TOKENS, aiBase64ImagesInTurns, aiChartEvidenceCount, aiCreditQuoteTexts, aiFeatureCreditCost,
  aiFeatureOf, aiJobPhase, aiRequestCanRecover, aiRequestPreflight, aiTerminalJobError, aiTradeAnalysisInputEstimate,
} from './rules.js';
import { imageBase64, storedImagePathOfUrl } from '../lib/index.js';
import { STORED_IMAGE_PATH } from './stored-screenshots.js';

export const AI_RETRY_WAIT_MS = 2_000;
export const AI_JOB_POLL_MS = 2_500;
export const AI_ATTEMPTS = 3;

/** An Error with `text` as its message; `recoverable` marks one whose answer may still come. */
export function aiError(text, { recoverable = false } = {}) {
  const error = new Error(String(text));
  if (recoverable) error.aiRecoverable = true;
  return error;
}

const messageOf = (error) => String(error?.message ?? error ?? '');
const sessionRejected = (error) => messageOf(error) === AI_SESSION_REJECTED_CODE;
// A request the service may hold already, asked about with a session it no longer takes: its record stays for the
// next sign-in, which asks about it again.
const keptForSignIn = () => aiError(AI_SESSION_REJECTED_KEPT_TEXT, { recoverable: true });

const mapParts = (messages, change) =>
  messages.map((message) => (Array.isArray(message?.content) ? { ...message, content: message.content.map(change) } : message));

/**
 * A copy of the messages a caller may go on changing. Texts are never changed in place, so the
 * copy shares them: screenshots of tens of megabytes are not copied on the page's event loop.
 */
export function copyMessages(value) {
  if (Array.isArray(value)) return value.map(copyMessages);
  if (value === null || typeof value !== 'object') return value;
  return Object.fromEntries(Object.entries(value).map(([key, member]) => [key, copyMessages(member)]));
}

/**
 * The messages (a copy of the caller's, changed in place) with every stored screenshot that stands by its
 * address (`source.url`) carried as its bytes' base64 text: the page holds a stored image as text only from
 * here until the request is sent. Its stored path stays on the source (STORED_IMAGE_PATH), so the host
 * reads the file itself when it sends the request.
 */
export async function withStoredImagesRead(messages, read = imageBase64) {
  for (const message of messages) {
    const content = Array.isArray(message?.content) ? message.content : [];
    for (let i = 0; i < content.length; i += 1) {
      const part = content[i];
      if (part?.type !== 'image' || typeof part.source?.url !== 'string') continue;
      const image = await read(part.source.url);
      if (!image) throw new Error('A selected screenshot could not be read. Reopen the trade and try again.');
      const source = { ...part.source, media_type: image.mime, data: image.data };
      delete source.url;
      const path = storedImagePathOfUrl(part.source.url);
      if (path !== null) source[STORED_IMAGE_PATH] = path;
      content[i] = { ...part, source };
    }
  }
  return messages;
}

/**
 * The fingerprint of a request: SHA-256 (hex) of [accountId, profileId, scope or payload]. In the
 * payload each screenshot's data stands as "sha256:" and the SHA-256 of its text, so the digest
 * of a request with twenty screenshots never needs one text of all of them.
 */
export async function aiRequestFingerprint(sha256Hex, { accountId, profileId, recoveryKey, payload }) {
  let scope = { scope: recoveryKey, effort: payload.effort, feature: payload.feature };
  if (!recoveryKey) {
    const digests = [];
    for (const message of payload.messages) {
      for (const part of Array.isArray(message?.content) ? message.content : []) {
        if (part?.type === 'image' && typeof part.source?.data === 'string') digests.push(`sha256:${await sha256Hex(part.source.data)}`);
      }
    }
    let next = 0;
    const messages = mapParts(payload.messages, (part) => (part?.type === 'image' && typeof part.source?.data === 'string'
      ? { ...part, source: { ...part.source, data: digests[next++] } } : part));
    scope = { ...payload, messages };
  }
  return sha256Hex(JSON.stringify([accountId ?? null, profileId ?? null, scope]));
}

/**
 * Ports: invoke(cmd, args), journal (pending-journal.js), now(), wait(ms), randomId(), sha256Hex(text),
 * accountId(), connection(), accountChecking() (the account is being looked up), effort(), profile() → {id, name}, sessionId, confirmation(accountId) →
 * preference or null, saveConfirmation(accountId, preference), quote(texts) → {accepted,
 * dontShowAgain} (its box starts unticked), changed() (the job bar redraws), warn(text).
 */
export function createAiClient(ports) {
  const { invoke, journal, now, wait } = ports;
  const state = { inFlight: false, activeJob: null, recoveryBusy: false, credits: null, creditVersion: 0 };

  function detachJobForAccount() {
    if (state.activeJob && state.activeJob.accountId !== ports.accountId()) state.activeJob = null;
  }

  async function refreshCredits() {
    const version = ++state.creditVersion;
    const accountId = ports.accountId();
    if (!accountId || ports.connection() !== 'online') return null;
    const balance = await invoke('desktop_ai_credit_balance', {});
    if (version !== state.creditVersion || accountId !== ports.accountId() || ports.connection() !== 'online') return null;
    state.credits = balance;
    ports.changed();
    return balance;
  }
  const refreshQuietly = () => refreshCredits().catch(() => null);

  /**
   * A new account status was applied (or the account went away): a job of another account is let
   * go, the balance is forgotten and, while signed in and online, asked for again in the background.
   */
  function followAccount() {
    detachJobForAccount();
    state.credits = null;
    ports.changed();
    return refreshQuietly();
  }

  /** Follows a long request until it completes, asking to stop it once the user has. */
  async function waitForJob(job) {
    for (;;) {
      if (job.accountId !== ports.accountId()) throw aiError(AI_ACCOUNT_CHANGED_JOB_TEXT, { recoverable: true });
      // A stop's answer that the request is still winding down is asked about again.
      let result = job.stopResult;
      if (!result || aiJobPhase(result) === 'running') {
        try {
          result = await invoke('desktop_ai_job', { requestId: job.requestId, action: job.stopRequested ? 'stop' : 'status' });
        } catch (error) {
          if (messageOf(error) === AI_NOT_FOUND_CODE) throw aiError(AI_NOT_FOUND_CODE);
          if (sessionRejected(error)) throw keptForSignIn();
          throw aiError(AI_JOB_CHECK_FAILED_TEXT, { recoverable: true });
        }
      }
      const phase = aiJobPhase(result);
      if (phase === 'completed') return result;
      if (phase === 'terminal') throw aiError(aiTerminalJobError(result));
      await wait(AI_JOB_POLL_MS);
    }
  }

  // Sends (or, when recovering, asks again about) the request once; answers a completed result.
  // `sendable()` answers the messages with their screenshots kept by the host.
  async function attempt(job, record, sendable, recovering) {
    let result = record.result ?? null;
    if (!result && recovering) {
      try {
        result = await waitForJob(job);
      } catch (error) {
        if (messageOf(error) !== AI_NOT_FOUND_CODE) throw error;
        if (job.stopRequested) throw aiError(AI_STOPPED_UNSENT_TEXT);
      }
    }
    if (!result) {
      // A recovered request is sent again as it was first sent; its messages are read back only now.
      const messages = (recovering ? await journal.messages(record) : null) ?? await sendable();
      const sentBefore = recovering || job.sent;
      job.sent = true;
      try {
        result = await invoke('desktop_ai_respond', { requestId: record.requestId, ...record.payload, messages });
      } catch (error) {
        // Refused at its first sending, the request never ran; once sent before, the service may be answering it.
        if (sentBefore && sessionRejected(error)) throw keptForSignIn();
        throw error;
      }
    }
    const phase = aiJobPhase(result);
    if (phase === 'running') return waitForJob(job);
    if (phase === 'terminal') throw aiError(aiTerminalJobError(result));
    return result;
  }

  // `afterQuote()` runs once a shown quote is answered, accepted or not (the caller's own modal
  // gave way to it).
  async function quoteIfNeeded({ accountId, feature, effort, cost, evidence, balance }, afterQuote) {
    const preference = accountId ? ports.confirmation(accountId) : null;
    if (accountId && preference?.firstSuccessful && preference?.dontShowAgain) return false;
    const texts = aiCreditQuoteTexts({ feature, effort, cost, evidence, balance });
    let answer;
    try {
      // The box starts unticked in every state: a paid request is only ever asked for without a
      // quote once the trader ticked "don't show again" themselves.
      answer = await ports.quote(texts);
    } finally {
      afterQuote?.();
    }
    if (!answer?.accepted) throw aiError(AI_QUOTE_DECLINED_TEXT);
    if (accountId !== ports.accountId()) throw aiError(AI_ACCOUNT_CHANGED_TEXT);
    await ports.saveConfirmation(accountId, { firstSuccessful: true, dontShowAgain: Boolean(answer.dontShowAgain) });
    return answer;
  }

  async function run(messages, options, claim) {
    // Before the account is known the request waits for nothing: the trader is told it is being looked up.
    if (!ports.accountId() && ports.accountChecking()) throw aiError(AI_ACCOUNT_CHECKING_TEXT);
    if (ports.connection() === 'unauthenticated') throw aiError(AI_NO_BALANCE_TEXT);
    if (ports.connection() !== 'online') throw aiError(AI_OFFLINE_TEXT);
    const copied = await withStoredImagesRead(copyMessages(messages));
    const { feature, effort } = aiFeatureOf(options, ports.effort());
    if (feature === 'trade_analysis') {
      const estimate = aiTradeAnalysisInputEstimate(copied);
      if (estimate > AI_TRADE_ANALYSIS_WARN_TOKENS) ports.warn(`Trade analysis input estimate is ${estimate} tokens.`);
    }
    const evidence = aiChartEvidenceCount(copied);
    const cost = aiFeatureCreditCost(feature, effort, evidence.units);
    const base64 = await aiBase64ImagesInTurns(copied);
    const refused = aiRequestPreflight(copied, { feature, effort, cost, images: evidence.images, isBase64: (data) => base64.has(data) });
    if (refused) throw aiError(refused);

    const accountId = ports.accountId();
    const profile = ports.profile();
    const profileId = options.profileId ?? profile?.id ?? null;
    const payload = { effort, feature, messages: copied, recoverable: true };
    if (feature === 'trade_followup') Object.assign(payload, { parentRequestId: options.parentRequestId, parentAnalysis: options.parentAnalysis });
    const fingerprint = await aiRequestFingerprint(ports.sha256Hex, { accountId, profileId, recoveryKey: options.recoveryKey, payload });
    const earlier = await journal.find(fingerprint);
    const recovering = Boolean(earlier);

    const balance = await refreshCredits();
    if (accountId !== ports.accountId()) throw aiError(AI_ACCOUNT_CHANGED_TEXT);
    if (!balance) throw aiError(AI_NO_BALANCE_TEXT);
    if (!recovering && Number(balance.remaining) < cost) throw aiError(AI_NOT_ENOUGH_CREDITS_TEXT);
    const quoted = !recovering && !options.background
      ? await quoteIfNeeded({ accountId, feature, effort, cost, evidence, balance }, options.afterQuote)
      : false;

    const record = earlier ?? {
      requestId: ports.randomId(),
      createdAt: now(),
      payload,
      recoverable: true,
      accountId,
      profileId,
      profileName: options.profileName ?? profile?.name ?? null,
      sessionId: ports.sessionId,
      destination: options.destination ?? null,
    };
    await journal.put(fingerprint, record);
    if (accountId !== ports.accountId()) throw aiError(AI_ACCOUNT_CHANGED_TEXT);
    const job = {
      requestId: record.requestId, accountId, feature, createdAt: record.createdAt,
      stopRequested: Boolean(record.stopRequested), stopping: false, stopResult: null, recovered: false, fingerprint, sent: false,
    };
    state.activeJob = job;
    claim.job = job;
    ports.changed();

    // Screenshots are handed to the host once, and only when the request is really sent.
    let kept = null;
    const sendable = () => {
      kept ??= journal.keepImages(record.requestId, payload.messages).catch((error) => {
        kept = null;
        throw error;
      });
      return kept;
    };
    let result;
    for (let n = 1; ; n += 1) {
      try {
        result = await attempt(job, record, sendable, recovering);
        break;
      } catch (error) {
        if (aiRequestCanRecover(error) && n < AI_ATTEMPTS) {
          await wait(AI_RETRY_WAIT_MS);
          continue;
        }
        if (!aiRequestCanRecover(error) && !error?.aiRecoverable) await journal.remove(fingerprint).catch(() => {});
        await refreshQuietly();
        throw error instanceof Error ? error : aiError(messageOf(error));
      }
    }
    if (accountId !== ports.accountId()) throw aiError(AI_ACCOUNT_CHANGED_KEPT_TEXT);
    const answered = { status: 'completed', ...result };
    if (options.background) await journal.remove(fingerprint);
    else await journal.set(fingerprint, { result: answered, receivedAt: now() });
    if (quoted) await ports.saveConfirmation(accountId, { firstSuccessful: true, dontShowAgain: Boolean(quoted.dontShowAgain) });
    await refreshQuietly();
    return { ...answered, requestId: record.requestId, _accountId: accountId, _requestStartedAt: record.createdAt };
  }

  /** Sends one AI request; answers the result or rejects with an Error of a user text or code. */
  async function callAIWithProvider(messages, options = {}) {
    detachJobForAccount();
    if (state.inFlight || state.activeJob || state.recoveryBusy) throw aiError(AI_IN_PROGRESS_TEXT);
    state.inFlight = true;
    const claim = { job: null };
    try {
      return await run(messages, options, claim);
    } finally {
      state.inFlight = false;
      if (claim.job && state.activeJob === claim.job) state.activeJob = null;
      ports.changed();
    }
  }

  return { state, callAIWithProvider, waitForJob, refreshCredits, detachJobForAccount, followAccount };
}
