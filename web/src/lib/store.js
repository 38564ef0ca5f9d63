// A small store of named slices. Each feature owns its slice: it changes it only through
// `update`, and whoever shows it subscribes instead of being called by hand after each change.

/**
 * slices: { name: initial object }. A slice is one object for the page's life; `update` changes
 * it in place (a patch object is merged, a function may change it or answer a patch) and then
 * tells the subscribers of that slice.
 */
export function createStore(slices = {}) {
  const state = new Map(Object.entries(slices));
  const subscribers = new Set();

  function get(name) {
    if (!state.has(name)) throw new Error(`no store slice "${name}"`);
    return state.get(name);
  }

  function update(name, change = {}) {
    const slice = get(name);
    const patch = typeof change === 'function' ? change(slice) : change;
    if (patch && typeof patch === 'object') Object.assign(slice, patch);
    for (const entry of [...subscribers]) {
      if (entry.slice && entry.slice !== name) continue;
      try {
        entry.fn(slice, name);
      } catch (error) {
        console.error(`a subscriber of "${name}" failed`, error);
      }
    }
    return slice;
  }

  /** Calls fn(slice, name) after each update (of `slice` only, when given) until `signal` aborts. */
  function subscribe(fn, { signal, slice } = {}) {
    if (signal?.aborted) return () => {};
    const entry = { fn, slice };
    subscribers.add(entry);
    const stop = () => subscribers.delete(entry);
    signal?.addEventListener('abort', stop, { once: true });
    return stop;
  }

  /** Adds a slice; a name is taken once. */
  function addSlice(name, initial) {
    if (state.has(name)) throw new Error(`the store slice "${name}" exists already`);
    state.set(name, initial);
    return initial;
  }

  return { get, update, subscribe, addSlice, subscriberCount: () => subscribers.size };
}
