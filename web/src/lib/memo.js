// A function's last answer kept for its last arguments.

/**
 * `fn` that answers its last result again while it is called with the same arguments (each the same
 * value or object, `Object.is`). Meant for pure functions of values that are replaced, never changed in place.
 */
export function memoizeLast(fn) {
  let lastArgs = null;
  let lastResult;
  return (...args) => {
    if (lastArgs && lastArgs.length === args.length && args.every((arg, i) => Object.is(arg, lastArgs[i]))) return lastResult;
    lastResult = fn(...args);
    lastArgs = args;
    return lastResult;
  };
}
