// One press, one piece of work. A press whose action starts asynchronous work (answers a promise) holds
// its control until that work ends: pressing the same control again meanwhile (the same action with the
// same data attributes, so a double click, a second Enter, or the same button drawn anew) does nothing.
// Every control of that press is marked busy (`aria-busy`, class `is-busy`), also one drawn while the
// work runs, until the work ends.

const BUSY_CLASS = 'is-busy';

// The press a control makes: its action and the arguments its data attributes carry.
const pressOf = (name, element) => JSON.stringify([name, Object.entries(element.dataset).sort(([a], [b]) => a.localeCompare(b))]);

/** The guard of one document: `run(name, element, start)` runs `start()` unless that press is running. */
export function createPressGuard(doc = document) {
  const running = new Map(); // press → action name
  let watcher = null;

  const controlsOf = (press, name) =>
    [...doc.querySelectorAll(`[data-action="${CSS.escape(name)}"], [data-enter-action="${CSS.escape(name)}"]`)]
      .filter((element) => pressOf(name, element) === press);

  const mark = () => {
    for (const [press, name] of running) {
      for (const element of controlsOf(press, name)) {
        if (element.classList.contains(BUSY_CLASS)) continue;
        element.classList.add(BUSY_CLASS);
        element.setAttribute('aria-busy', 'true');
      }
    }
  };

  const end = (press, name) => {
    running.delete(press);
    for (const element of controlsOf(press, name)) {
      element.classList.remove(BUSY_CLASS);
      element.removeAttribute('aria-busy');
    }
    if (!running.size) {
      watcher?.disconnect();
      watcher = null;
    }
  };

  return {
    /** Whether a press of `name` on `element` is running. */
    busy: (name, element) => running.has(pressOf(name, element)),
    /** Runs `start()` for a press not running; answers what it answered, or undefined when it was ignored. */
    run(name, element, start) {
      const press = pressOf(name, element);
      if (running.has(press)) return undefined;
      const result = start();
      if (!result || typeof result.then !== 'function') return result;
      running.set(press, name);
      mark();
      // Controls drawn again while the work runs are marked as they come.
      watcher ??= new MutationObserver(mark);
      watcher.observe(doc.body, { childList: true, subtree: true });
      const ended = () => end(press, name);
      result.then(ended, ended);
      return result;
    },
  };
}
