// Calls into screens that other modules provide; a screen that is not part of this build is simply skipped.

/** The global function of that name, or null. */
export function optionalFunction(name) {
  const fn = globalThis[name];
  return typeof fn === 'function' ? fn : null;
}

/** Calls the global function when it exists and answers its result, else undefined. */
export function callIfPresent(name, ...args) {
  const fn = optionalFunction(name);
  return fn ? fn(...args) : undefined;
}
