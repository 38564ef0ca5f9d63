// The recovery pass of the main window: every journaled request of the signed-in account is asked
// about on its own; answers that never reached their feature become recovered answers, finished,
// unknown and expired requests leave the journal, and a request still running becomes the
// window's job.
import { AI_NOT_FOUND_CODE, aiErrorMessage, aiJobPhase } from './rules.js';

export const AI_FRESH_RESULT_MS = 30_000;
export const AI_RECOVERY_INTERVAL_MS = 15_000;
export const AFTER_RESTART_TEXT = 'Your analysis finished while the app was closed. View it in Analysis ready.';
export const READY_TEXT = 'Your analysis is ready. View its answer.';

const messageOf = (error) => String(error?.message ?? error ?? '');

// The service's word that a request's answer will never come: its record goes. An unknown
// request goes quietly (nothing was ever charged for it to be found); a paid answer past its
// recovery time or released is told, so the trader knows why it never appeared.
const GONE_CODES = new Set([AI_NOT_FOUND_CODE, 'ai_response_expired', 'ai_request_released']);

/**
 * Ports: invoke, journal, answers (recovered-answers.js), client (its `state`), accountId(),
 * connection(), hasHost(), sessionId, now(), toast(text), changed(), delivered(answer) (whether the
 * answer's original place already holds it).
 */
export function createAiRecovery(ports) {
  const { client, journal, answers } = ports;
  const state = client.state;

  async function recoverOne(fingerprint, record, accountId) {
    const at = ports.now();
    if (record.result && record.sessionId === ports.sessionId && at - Number(record.receivedAt) < AI_FRESH_RESULT_MS) return;
    const active = state.activeJob?.requestId === record.requestId ? state.activeJob : null;
    let result = record.result;
    if (!result) {
      try {
        const action = record.stopRequested || active?.stopRequested ? 'stop' : 'status';
        result = await ports.invoke('desktop_ai_job', { requestId: record.requestId, action });
      } catch (error) {
        const code = messageOf(error);
        // Anything else (no network, a busy service) may answer on the next pass: the record stays.
        if (!GONE_CODES.has(code)) return;
        if (active) state.activeJob = null;
        await journal.remove(fingerprint);
        if (code !== AI_NOT_FOUND_CODE) ports.toast(aiErrorMessage(code));
        return;
      }
    }
    const phase = aiJobPhase(result);
    if (phase === 'completed' && typeof result.text === 'string') {
      const afterRestart = record.sessionId !== ports.sessionId;
      const answer = {
        requestId: record.requestId, accountId, text: result.text, result, destination: record.destination ?? null,
        feature: record.payload?.feature ?? null, profileId: record.profileId ?? null, profileName: record.profileName ?? null,
        requestStartedAt: record.createdAt ?? null, savedAt: ports.now(), afterRestart,
      };
      // Its feature saved it, and the page went before the record: the trader has it already.
      if (await ports.delivered(answer)) {
        await journal.remove(fingerprint);
        return;
      }
      const added = await answers.archive(accountId, answer);
      await journal.remove(fingerprint);
      if (added) ports.toast(afterRestart ? AFTER_RESTART_TEXT : READY_TEXT);
    } else if (phase === 'terminal' || phase === 'completed') {
      await journal.remove(fingerprint);
    } else if (!state.activeJob) {
      state.activeJob = {
        requestId: record.requestId, accountId, feature: record.payload?.feature ?? null, createdAt: record.createdAt,
        stopRequested: Boolean(record.stopRequested), stopping: false, stopResult: null, recovered: true, fingerprint,
      };
    }
  }

  /** One pass; answers whether it ran. A request the service cannot be asked about now keeps its record. */
  async function recoverPendingAiAnswers() {
    const accountId = ports.accountId();
    if (state.recoveryBusy || state.inFlight || ports.connection() !== 'online' || !accountId || !ports.hasHost()) return false;
    state.recoveryBusy = true;
    try {
      const records = await journal.read();
      // Each request on its own: one that cannot be settled now never holds back another's answer.
      for (const [fingerprint, record] of Object.entries(records)) {
        // A session the service rejected signs the window out: the rest wait for the next sign-in.
        if (ports.accountId() !== accountId) break;
        if (record.accountId !== accountId || !record.recoverable) continue;
        try {
          await recoverOne(fingerprint, record, accountId);
        } catch {
          // A document that could not be written: this record is tried again on the next pass.
        }
      }
      if (ports.accountId() === accountId) {
        await answers.prune(accountId);
        const job = state.activeJob;
        if (job?.recovered) {
          const left = await journal.read();
          if (!left[job.fingerprint]) state.activeJob = null;
        }
      }
      return true;
    } finally {
      state.recoveryBusy = false;
      ports.changed();
    }
  }

  return { recoverPendingAiAnswers };
}
