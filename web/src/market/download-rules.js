// Background-download statuses: which of two wins, and how a status left by an earlier page settles.

/** Whether an incoming download status replaces the held one: a higher revision wins, then a later or equal time. */
export function downloadStatusWins(held, incoming) {
  if (!held) return true;
  const heldRevision = Number(held.revision) || 0;
  const incomingRevision = Number(incoming?.revision) || 0;
  if (heldRevision !== incomingRevision) return incomingRevision > heldRevision;
  return !(String(held.updatedAt ?? '') > String(incoming?.updatedAt ?? ''));
}

/**
 * The stored status of a background download that this new page cannot still be running, settled:
 * a windowed one waits ("ready" stays ready, anything but "paused" is queued), any other is paused.
 * Answers null when nothing changes.
 */
export function settleInterruptedDownload(status) {
  if (!status || typeof status !== 'object') return null;
  if (status.phase === 'complete' || status.phase === 'needs-attention') return null;
  const settled = structuredClone(status);
  if (status.windowed) {
    if (status.phase !== 'paused') settled.phase = status.phase === 'ready' ? 'ready' : 'queued';
  } else {
    settled.phase = 'paused';
    const markets = settled.markets && typeof settled.markets === 'object' ? Object.values(settled.markets) : [];
    for (const market of markets) {
      if (market && (market.phase === 'downloading' || market.phase === 'retrying')) market.phase = 'paused';
    }
  }
  return settled;
}
