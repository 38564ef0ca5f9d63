// Per-profile ordering of writes, the recovery barriers that hold them back, and the records of
// failed saves that a backup, an update or a quit retries first.

/** Runs `promise` to its end and ignores how it ended. */
const settle = (promise) => Promise.resolve(promise).then(() => undefined, () => undefined);

export function createProfileWriteQueue() {
  /** profile id -> promise of the last queued write */
  const profileWriteQueues = new Map();
  /** profile id -> promise every write of that profile waits for first */
  const profileRecoveryBarriers = new Map();
  /** profile id -> error of the last failed save */
  const failedProfileSaves = new Map();
  /** profile id -> deep copy of the snapshot that failed to save */
  const failedProfileSnapshots = new Map();

  /** Runs `work` after the profile's earlier writes and its barrier; a failed write never stops the next. */
  function queueProfileWrite(profileId, work) {
    const previous = profileWriteQueues.get(profileId);
    const next = settle(previous)
      .then(() => profileRecoveryBarriers.get(profileId))
      .then(() => work());
    profileWriteQueues.set(profileId, next);
    const forget = () => {
      if (profileWriteQueues.get(profileId) === next) profileWriteQueues.delete(profileId);
    };
    next.then(forget, forget);
    return next;
  }

  /** Sets the promise every later write of the profile waits for; a rejected one blocks them all. */
  function setRecoveryBarrier(profileId, barrier) {
    // Observed here so a blocked profile is not reported as an unhandled rejection.
    barrier.catch(() => {});
    profileRecoveryBarriers.set(profileId, barrier);
  }

  /** Waits until the queued writes of the given profiles have settled, whatever their outcome. */
  async function waitForProfileWrites(profileIds) {
    for (;;) {
      const pending = profileIds.map((id) => profileWriteQueues.get(id)).filter(Boolean);
      if (!pending.length) return;
      await Promise.all(pending.map(settle));
    }
  }

  function recordFailedSave(profileId, error, snapshot) {
    failedProfileSaves.set(profileId, error);
    failedProfileSnapshots.set(profileId, structuredClone(snapshot));
  }

  function clearFailedSave(profileId) {
    failedProfileSaves.delete(profileId);
    failedProfileSnapshots.delete(profileId);
  }

  const hasFailedSave = (profileId) => failedProfileSaves.has(profileId);

  /**
   * Before a backup or an update: waits for the listed profiles' writes, then retries each failed
   * save from its kept snapshot with `writeSnapshot(profileId, snapshot)`; fails with the text the
   * user needs when a profile cannot be saved.
   */
  async function prepareProfileSavesForBackup(profiles, writeSnapshot) {
    await waitForProfileWrites(profiles.map((p) => p.id));
    for (const profile of profiles) {
      if (!failedProfileSaves.has(profile.id)) continue;
      const snapshot = failedProfileSnapshots.get(profile.id);
      if (!snapshot) {
        throw new Error(`Profile "${profile.name}" has unsaved changes. Reopen it and resolve the save error before backing up.`);
      }
      try {
        await queueProfileWrite(profile.id, () => writeSnapshot(profile.id, structuredClone(snapshot)));
        clearFailedSave(profile.id);
      } catch (error) {
        throw new Error(`Could not save profile "${profile.name}": ${error?.message ?? error}`);
      }
    }
  }

  return {
    profileWriteQueues,
    profileRecoveryBarriers,
    failedProfileSaves,
    failedProfileSnapshots,
    queueProfileWrite,
    setRecoveryBarrier,
    removeRecoveryBarrier: (profileId) => profileRecoveryBarriers.delete(profileId),
    waitForProfileWrites,
    recordFailedSave,
    clearFailedSave,
    hasFailedSave,
    prepareProfileSavesForBackup,
  };
}
