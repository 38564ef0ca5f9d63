// The one live chart tool surface of the window, and the listeners, animation frames and timers
// it holds, counted so a test can see that a destroyed surface left nothing behind.

let active = null;
const live = { keyHandlers: 0, frames: 0, timers: 0 };

/** What the window holds: {alive, keyHandlers, frames, timers}. */
export const surfaceStats = () => ({ alive: active ? 1 : 0, ...live });

/** The live surface's own handle (or null). */
export const activeSurface = () => active;

/**
 * Makes `surface` ({destroy}) the window's one surface, destroying the previous. Answers the
 * surface's resource scope: `listen`, `frame`, `timeout`, `release` (frees all), `signal`.
 */
export function claimSurface(surface) {
  active?.destroy();
  active = surface;
  const controller = new AbortController();
  const frames = new Set();
  const timers = new Set();
  let keyHandlers = 0;
  return {
    signal: controller.signal,
    listen(target, type, handler, options = {}) {
      target.addEventListener(type, handler, { ...options, signal: controller.signal });
      if (type === 'keydown' || type === 'keyup') {
        keyHandlers += 1;
        live.keyHandlers += 1;
      }
    },
    frame(fn) {
      const id = requestAnimationFrame(() => {
        frames.delete(id);
        live.frames -= 1;
        fn();
      });
      frames.add(id);
      live.frames += 1;
      return id;
    },
    timeout(fn, ms) {
      const id = setTimeout(() => {
        timers.delete(id);
        live.timers -= 1;
        fn();
      }, ms);
      timers.add(id);
      live.timers += 1;
      return id;
    },
    clearTimeout(id) {
      if (!timers.delete(id)) return;
      clearTimeout(id);
      live.timers -= 1;
    },
    release() {
      controller.abort();
      live.keyHandlers -= keyHandlers;
      keyHandlers = 0;
      for (const id of frames) cancelAnimationFrame(id);
      live.frames -= frames.size;
      frames.clear();
      for (const id of timers) clearTimeout(id);
      live.timers -= timers.size;
      timers.clear();
      if (active === surface) active = null;
    },
  };
}
