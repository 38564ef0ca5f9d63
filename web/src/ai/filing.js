// Filing a recovered answer into its original place. Each destination kind has a filer: the
// feature that made the request registers it; the trader summary's is here, as it is a plain
// document of the store. A filer answers {saved, text, open?} or throws when it could not save.

const OTHER_ACCOUNT_TEXT = 'Return to the account this analysis belongs to.';
const PROFILE_GONE_TEXT = 'The original journal is no longer available. You can still copy this answer.';
const PLACE_GONE_TEXT = 'The original trade, draft, or chat is no longer available. You can still copy this answer.';
const SAVE_FAILED_TEXT = 'Could not save this answer. Its temporary copy is still available.';
const NEWER_SUMMARY_TEXT = 'A newer Trader Summary exists. You can still copy this older answer.';

export const traderSummaryKey = (profileId) => `trader-summary:${profileId}`;

const startedAt = (summary) => Number(summary?.requestStartedAt ?? summary?.generatedAt ?? 0);

/** The trader summary's filer: written unless a newer summary exists. */
export function summaryFiler({ invoke, now }) {
  return async (answer) => {
    const key = traderSummaryKey(answer.profileId);
    const stored = await invoke('read_json', { key });
    if (stored && startedAt(stored) > Number(answer.requestStartedAt ?? 0)) return { saved: false, text: NEWER_SUMMARY_TEXT };
    await invoke('write_json', {
      key,
      value: {
        text: answer.text, generatedAt: now(), requestStartedAt: answer.requestStartedAt ?? null,
        fingerprint: answer.destination?.fingerprint ?? null, tradeCount: answer.destination?.tradeCount ?? null,
        requestId: answer.requestId, finishReason: answer.result?.finishReason ?? null,
      },
    });
    return { saved: true, text: 'Trader Summary saved.' };
  };
}

/** Ports: invoke, answers, accountId(), profileById(id), now(). */
export function createFiling(ports) {
  const filers = new Map([['summary', summaryFiler(ports)]]);
  return {
    register(kind, file) {
      if (filers.has(kind) && kind !== 'summary') throw new Error(`a filer of ${kind} answers is registered already`);
      filers.set(kind, file);
    },
    /** Files one answer; answers {saved, text, open?}. */
    async file(answer) {
      if (answer.accountId !== ports.accountId()) return { saved: false, text: OTHER_ACCOUNT_TEXT };
      if (answer.profileId && !ports.profileById(answer.profileId)) return { saved: false, text: PROFILE_GONE_TEXT };
      const filer = filers.get(answer.destination?.kind);
      if (!filer) return { saved: false, text: PLACE_GONE_TEXT };
      try {
        return (await filer(answer)) ?? { saved: false, text: PLACE_GONE_TEXT };
      } catch {
        return { saved: false, text: SAVE_FAILED_TEXT };
      }
    },
  };
}
