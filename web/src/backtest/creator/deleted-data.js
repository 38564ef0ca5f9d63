// A shared candle series a backtest profile uses was deleted: the profile is marked through the
// copies this window holds, so what it shows and what its downloads do agree with the store at once.
import { profiles, profileState, profileStorageKey, qmStore } from '../../profiles/index.js';
import { changeBacktestState } from '../session-state.js';
import { readDownloadStatus, saveDownloadStatus } from './download-service.js';

/**
 * `mark(backtest, status)` marks the profile's backtest state and its download status (either may
 * be null). The loaded profile is marked in a copy written through the store and saved; another one in its stored document.
 * The status is the one this window's queue holds, saved (stamped, stored and announced), so the
 * market is downloaded again without a reload.
 */
export async function markBacktestDataDeleted(profileId, mark) {
  const status = await readDownloadStatus(profileId);
  if (profileId === profileState.activeProfileId && profileState.backtestState) {
    const next = structuredClone(profileState.backtestState);
    mark(next, status);
    changeBacktestState(next);
    await profiles.saveMembers(['backtestState']);
  } else {
    const key = profileStorageKey(profileId);
    const doc = JSON.parse((await qmStore.loadItem(key)) ?? 'null');
    mark(doc?.backtest ?? null, status);
    if (doc?.backtest) await qmStore.setItem(key, JSON.stringify(doc));
  }
  if (status?.windowed) await saveDownloadStatus(status);
}
