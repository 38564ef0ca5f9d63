// The records of a backtest session that the engine and the journal's deletions both write: identifiers
// (prefix, "_", the time in ms in base 36, "_", 6 random base-36 characters) and ledger entries.

/** Whether `id` has the form `engineId(prefix)` gives. */
export const isEngineId = (id, prefix) => typeof id === 'string' && new RegExp(`^${prefix}_[0-9a-z]+_[0-9a-z]{6}$`).test(id);

export function engineId(prefix, nowMs = Date.now(), random = Math.random) {
  let tail = '';
  for (let i = 0; i < 6; i += 1) tail += Math.floor(random() * 36).toString(36);
  return `${prefix}_${nowMs.toString(36)}_${tail}`;
}

/** A ledger entry; only the given optional members are set. */
export function ledgerEntry(type, data, { id, recordedAt, replayTime }) {
  const entry = { id, type, recordedAt, replayTime: replayTime ?? null };
  for (const key of ['symbol', 'orderId', 'positionId', 'detail']) {
    if (data?.[key] !== undefined) entry[key] = data[key];
  }
  return entry;
}
