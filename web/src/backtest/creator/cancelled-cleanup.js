// Removing what a cancelled creation owns, in order: the profile's host data and Markdown, its
// documents in the store, then its place in the profile list. A step that fails stops the removal
// before the profile leaves the list, so a retry finds everything it still has to remove.

export const CLEANUP_FAILED_TEXT = 'Download stopped. The unfinished profile could not be fully removed. Retry cleanup.';

/**
 * ports: {settled() (the status writes), invoke(command, args), storeKeys(id), removeItem(key),
 * forgetStatus(id), removeProfile(id), saveGlobal()}. Answers null when everything went, else the
 * first error.
 */
export async function removeCancelledProfile(id, ports) {
  await ports.settled();
  const removals = [
    () => ports.invoke('delete_backtest_profile_data', { profileId: id }),
    () => ports.invoke('delete_profile_markdown', { profileId: id }),
    ...ports.storeKeys(id).map((key) => () => ports.removeItem(key)),
  ];
  const outcomes = await Promise.allSettled(removals.map((removal) => Promise.resolve().then(removal)));
  const failed = outcomes.find((outcome) => outcome.status === 'rejected');
  if (failed) return failed.reason ?? new Error(CLEANUP_FAILED_TEXT);
  ports.forgetStatus(id);
  ports.removeProfile(id);
  try {
    await ports.saveGlobal();
  } catch (error) {
    return error ?? new Error(CLEANUP_FAILED_TEXT);
  }
  return null;
}
