// Background-download statuses across windows: another window's newer status of the active
// profile is taken, and at start the statuses no download of this new page can still be running
// for are settled.
import { bus, isMainWindow } from '../app/index.js';
import { profileState, qmStore } from '../profiles/index.js';
import { downloadStatusWins, settleInterruptedDownload } from './download-rules.js';

const log = (text, error) => console.error(text, error);

/** The store key of a backtest profile's download status. */
export const backtestDownloadKey = (id) => `backtest_download_${id}`;

let held = null;

/** The newest status this window knows of the active profile's download, or null. */
export const heldDownloadStatus = () => held;

/**
 * Takes another window's download status when it is about the active profile and not older than
 * the held one; the screens hear it as `market:download-status` {status, completedSymbol}.
 */
export function applyDownloadStatusEvent(payload) {
  const status = payload?.status;
  if (!status || payload.profileId !== profileState.activeProfileId) return;
  if (held?.profileId === payload.profileId && !downloadStatusWins(held.status, status)) return;
  held = { profileId: payload.profileId, status };
  bus.emit('market:download-status', { status, completedSymbol: payload.completedSymbol ?? null });
}

/** At start no download can still be running in this new page: settle every interrupted status. */
export async function settleInterruptedDownloads() {
  if (!qmStore.hasInvoke() || !isMainWindow()) return;
  for (const profile of profileState.profiles) {
    if (profile?.type !== 'backtest') continue;
    const key = backtestDownloadKey(profile.id);
    try {
      const text = await qmStore.peekItem(key);
      const settled = settleInterruptedDownload(text ? JSON.parse(text) : null);
      if (!settled) continue;
      settled.revision = (Number(settled.revision) || 0) + 1;
      settled.updatedAt = new Date().toISOString();
      await qmStore.setItem(key, JSON.stringify(settled));
    } catch (error) {
      log('Download status could not be settled', error);
    }
  }
}
