// Listeners, timers and observers tied to an AbortSignal: each goes away when its signal aborts
// (a view's mount ends). Live ones are counted, so a test can prove that nothing outlives its
// mount.

export function createScopes() {
  const live = { listeners: 0, timers: 0, observers: 0 };

  function track(kind, signal, stop) {
    if (signal.aborted) {
      stop();
      return () => {};
    }
    live[kind] += 1;
    let done = false;
    const end = () => {
      if (done) return;
      done = true;
      live[kind] -= 1;
      signal.removeEventListener('abort', end);
      stop();
    };
    signal.addEventListener('abort', end, { once: true });
    return end;
  }

  /** target.addEventListener(type, fn) until `signal` aborts. */
  function listen(target, type, fn, { signal, ...options }) {
    if (signal.aborted) return () => {};
    target.addEventListener(type, fn, options);
    return track('listeners', signal, () => target.removeEventListener(type, fn, options));
  }

  /** setTimeout that is cleared when `signal` aborts first. */
  function timeout(fn, ms, { signal }) {
    let end = () => {};
    const id = setTimeout(() => {
      end();
      fn();
    }, ms);
    end = track('timers', signal, () => clearTimeout(id));
    return end;
  }

  /** setInterval until `signal` aborts. */
  function interval(fn, ms, { signal }) {
    const id = setInterval(fn, ms);
    return track('timers', signal, () => clearInterval(id));
  }

  /** An observer (ResizeObserver, MutationObserver, …) disconnected when `signal` aborts. */
  function observer(created, { signal }) {
    track('observers', signal, () => created.disconnect());
    return created;
  }

  return { listen, timeout, interval, observer, live: () => ({ ...live }) };
}
