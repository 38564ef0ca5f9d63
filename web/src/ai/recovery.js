// The recovery pass of the main window: every journaled request of the signed-in account is asked
// about; answers that never reached their feature become recovered answers, finished and unknown
// requests leave the journal, and a request still running becomes the window's job.
import { AI_NOT_FOUND_CODE, aiJobPhase } from './rules.js';

export const AI_FRESH_RESULT_MS = 30_000;
export const AI_RECOVERY_INTERVAL_MS = 15_000;
export const AFTER_RESTART_TEXT = 'Your analysis finished while the app was closed. View it in Analysis ready.';
export const READY_TEXT = 'Your analysis is ready. View its answer.';

const messageOf = (error) => String(error?.message ?? error ?? '');

/**
 * Ports: invoke, journal, answers (recovered-answers.js), client (its `state`), accountId(),
 * connection(), hasHost(), sessionId, now(), toast(text), changed().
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
        if (messageOf(error) !== AI_NOT_FOUND_CODE) throw error;
        // The service does not know it: nothing will ever come, so the record goes.
        if (active) state.activeJob = null;
        await journal.remove(fingerprint);
        return;
      }
    }
    const phase = aiJobPhase(result);
    if (phase === 'completed' && typeof result.text === 'string') {
      const afterRestart = record.sessionId !== ports.sessionId;
      const added = await answers.archive(accountId, {
        requestId: record.requestId, accountId, text: result.text, result, destination: record.destination ?? null,
        feature: record.payload?.feature ?? null, profileId: record.profileId ?? null, profileName: record.profileName ?? null,
        requestStartedAt: record.createdAt ?? null, savedAt: ports.now(), afterRestart,
      });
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

  /** One pass; answers whether it ran. A service that cannot be reached leaves the journal as it is. */
  async function recoverPendingAiAnswers() {
    const accountId = ports.accountId();
    if (state.recoveryBusy || state.inFlight || ports.connection() !== 'online' || !accountId || !ports.hasHost()) return false;
    state.recoveryBusy = true;
    try {
      const records = await journal.read();
      for (const [fingerprint, record] of Object.entries(records)) {
        if (record.accountId !== accountId || !record.recoverable) continue;
        try {
          await recoverOne(fingerprint, record, accountId);
        } catch {
          break; // tried again on the next pass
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
