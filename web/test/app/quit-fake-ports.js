// A clock whose timers run only when the test advances it, and an event hub shared by windows.

export function fakeClock() {
  let time = 0;
  let next = 1;
  const timers = new Map();
  return {
    now: () => time,
    setTimer(fn, ms) {
      const id = next++;
      timers.set(id, { at: time + ms, fn });
      return id;
    },
    clearTimer(id) {
      timers.delete(id);
    },
    pending: () => timers.size,
    /** Moves the time forward, running every timer that falls due, in order. */
    async advance(ms) {
      const end = time + ms;
      for (;;) {
        await settled();
        const due = [...timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        time = due[1].at;
        due[1].fn();
      }
      time = end;
      await settled();
    },
  };
}

/** Lets every pending promise callback run. */
export async function settled() {
  for (let i = 0; i < 20; i += 1) await new Promise((resolve) => setImmediate(resolve));
}

export function eventHub() {
  const listeners = new Map();
  const sent = [];
  return {
    sent,
    emit(event, payload) {
      sent.push({ event, payload });
      for (const fn of [...(listeners.get(event) || [])]) fn(payload);
    },
    listen(event, fn) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(fn);
      return () => listeners.get(event).delete(fn);
    },
    count: (event) => listeners.get(event)?.size ?? 0,
  };
}
