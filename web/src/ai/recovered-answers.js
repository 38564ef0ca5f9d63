// Recovered answers: per account, the answers that finished without reaching their feature, kept
// for 24 hours as the flat document "quillmark_ai_recovered_" + account id. Readers take it from
// disk; a window's changes run one after another.

export const AI_ANSWER_RETENTION_MS = 24 * 60 * 60 * 1000;
export const recoveredAnswersKey = (accountId) => `quillmark_ai_recovered_${accountId}`;

/** Whether an entry is still shown at `now`. */
export const isShownAnswer = (entry, now) =>
  typeof entry?.text === 'string' && Number.isFinite(entry?.savedAt) && entry.savedAt + AI_ANSWER_RETENTION_MS > now;

/** The recovered answers over the store commands: `invoke(cmd, args)`, `now()`. */
export function createRecoveredAnswers({ invoke, now }) {
  let chain = Promise.resolve();
  const inTurn = (change) => {
    const run = chain.then(change);
    chain = run.then(() => {}, () => {});
    return run;
  };
  const readAll = async (accountId) => {
    const doc = await invoke('read_json', { key: recoveredAnswersKey(accountId) });
    return Array.isArray(doc) ? doc : [];
  };
  const write = (accountId, list) => invoke('write_json', { key: recoveredAnswersKey(accountId), value: list });

  return {
    /** The shown answers of an account, from disk. */
    async list(accountId) {
      if (!accountId) return [];
      const at = now();
      return (await readAll(accountId)).filter((entry) => isShownAnswer(entry, at));
    },
    /** Keeps an answer once per request id; answers whether it was added. */
    archive: (accountId, entry) => inTurn(async () => {
      const list = await readAll(accountId);
      if (list.some((e) => e?.requestId === entry.requestId)) return false;
      await write(accountId, [...list, entry]);
      return true;
    }),
    /** Removes one answer, or every answer without a request id. */
    dismiss: (accountId, requestId = null) => inTurn(async () => {
      const list = await readAll(accountId);
      const kept = requestId ? list.filter((e) => e?.requestId !== requestId) : [];
      if (kept.length !== list.length) await write(accountId, kept);
    }),
    /** Rewrites the document without expired entries. */
    prune: (accountId) => inTurn(async () => {
      const list = await readAll(accountId);
      const at = now();
      const kept = list.filter((entry) => isShownAnswer(entry, at));
      if (kept.length !== list.length) await write(accountId, kept);
    }),
  };
}
