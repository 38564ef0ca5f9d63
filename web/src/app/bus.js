// The page's event bus: signals between features (`profile:loaded`, `trades:changed`) and host
// events forwarded as `host:<name>`.

export function createBus() {
  const handlers = new Map(); // name → Set of handlers

  /** Calls fn(payload) for each `name` emitted until `signal` aborts; answers a function that stops it. */
  function on(name, fn, { signal } = {}) {
    if (signal?.aborted) return () => {};
    if (!handlers.has(name)) handlers.set(name, new Set());
    const set = handlers.get(name);
    const entry = (payload) => fn(payload);
    set.add(entry);
    const stop = () => set.delete(entry);
    signal?.addEventListener('abort', stop, { once: true });
    return stop;
  }

  /** Runs every handler of `name`; one that throws is reported and the others still run. */
  function emit(name, payload) {
    for (const fn of [...(handlers.get(name) ?? [])]) {
      try {
        fn(payload);
      } catch (error) {
        console.error(`a handler of "${name}" failed`, error);
      }
    }
  }

  const count = () => [...handlers.values()].reduce((n, set) => n + set.size, 0);
  return { on, emit, count };
}
