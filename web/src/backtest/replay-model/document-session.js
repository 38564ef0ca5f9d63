// A backtest session's hold on the profile document it began on. The session knows that document
// by the profiles' session token, not by the state object (every write is a new state): while the
// token is the same it reads the state through the store and writes through it; once another
// document was loaded it keeps to the state it last saw and writes nothing, so work begun earlier
// (a candle read, a step of the other markets) changes nothing of the new one.

/**
 * `token()` answers the token of the document loaded now, `state()` the backtest state the store
 * holds and `write(next)` writes a next state through the store. Answers {isCurrent(), read(), commit(next)}.
 */
export function bindSessionToDocument({ token, state, write }) {
  const began = token();
  const isCurrent = () => token() === began;
  let seen = state();
  return {
    isCurrent,
    read() {
      if (isCurrent()) seen = state();
      return seen;
    },
    commit(next) {
      if (isCurrent()) write(next);
    },
  };
}
