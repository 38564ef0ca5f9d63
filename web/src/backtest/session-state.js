// The active profile's backtest session state, changed only through the profiles' store operation:
// a change is a new state whose unchanged members are shared with the one before.
import { changeProfileDocument, profileState } from '../profiles/index.js';

/**
 * Writes the active profile's backtest state with `changes` (members replaced whole, a member given
 * as undefined removed) as a new state; nothing without one.
 */
export function changeBacktestState(changes) {
  const current = profileState.backtestState;
  if (!current) return null;
  const next = { ...current, ...changes };
  for (const [member, value] of Object.entries(changes)) if (value === undefined) delete next[member];
  changeProfileDocument({}, { backtest: next });
  return profileState.backtestState;
}
