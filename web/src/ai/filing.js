// Filing a recovered answer into its original place. Each destination kind has a filer, which the
// feature that made the request registers; a filer answers {saved, text, open?} or throws when it
// could not save. Beside it a feature may name how to tell that its place already holds an answer
// (`holds`): an answer its feature saved before the page closed, when the page went before its
// pending record did, is then let go instead of being offered again.

const OTHER_ACCOUNT_TEXT = 'Return to the account this analysis belongs to.';
const PROFILE_GONE_TEXT = 'The original journal is no longer available. You can still copy this answer.';
const PLACE_GONE_TEXT = 'The original trade, draft, or chat is no longer available. You can still copy this answer.';
const SAVE_FAILED_TEXT = 'Could not save this answer. Its temporary copy is still available.';

/** Ports: accountId(), profileById(id). */
export function createFiling(ports) {
  const filers = new Map();
  const holders = new Map();
  return {
    /** `holds(answer)` (optional) answers whether the answer's place already holds it. */
    register(kind, file, holds = null) {
      if (filers.has(kind)) throw new Error(`a filer of ${kind} answers is registered already`);
      filers.set(kind, file);
      if (holds) holders.set(kind, holds);
    },
    /** Whether the answer's original place holds it already; false when that cannot be told. */
    async holds(answer) {
      const holds = holders.get(answer?.destination?.kind);
      if (!holds || answer.accountId !== ports.accountId()) return false;
      if (answer.profileId && !ports.profileById(answer.profileId)) return false;
      try {
        return Boolean(await holds(answer));
      } catch {
        return false;
      }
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
