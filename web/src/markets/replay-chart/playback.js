// Replay playback and the held step key, on injectable timers: playback steps once per delay
// (minus the time the step took), holding S steps at once, after 280 ms and then every 100 ms.

export const PLAYBACK_SPEEDS = { 1000: '1×', 500: '2×', 200: '5×', 100: '10×' };
export const PLAYBACK_TIMEFRAMES = ['1m', '3m', '5m', '15m', '30m', '45m', '1h', '2h', '3h', '4h', '1D'];
export const STEP_HOLD_DELAY_MS = 280;
export const STEP_HOLD_INTERVAL_MS = 100;

/**
 * `step()` answers whether the present moved (false at the last bar); `delay()` the playback delay
 * in ms; `onChange(playing)` hears starts and stops. Timers: `setTimer`, `clearTimer`, `now`.
 */
export function createPlayback({ step, delay, onChange = () => {}, setTimer = setTimeout, clearTimer = clearTimeout, now = () => performance.now() }) {
  let timer = null;
  let generation = 0;
  let mode = null; // 'play' | 'hold' | null

  const playing = () => mode === 'play';

  function stop() {
    const wasPlaying = playing();
    generation += 1;
    mode = null;
    if (timer !== null) clearTimer(timer);
    timer = null;
    if (wasPlaying) onChange(false);
  }

  // Steps after `wait`, then every `interval()` less the time the step took, until the present
  // stops moving or a newer start or stop supersedes this run.
  function schedule(wait, interval) {
    const mine = generation;
    timer = setTimer(() => {
      timer = null;
      if (mine !== generation) return;
      const started = now();
      const moved = step();
      if (mine !== generation) return;
      if (moved) schedule(Math.max(0, interval() - (now() - started)), interval);
      else stop();
    }, wait);
  }

  function play() {
    stop();
    mode = 'play';
    onChange(true);
    schedule(delay(), delay);
  }

  /** S pressed: one step now, then a step after 280 ms and every 100 ms while held. */
  function holdStart() {
    if (mode === 'hold') return;
    stop();
    if (!step()) return;
    mode = 'hold';
    schedule(STEP_HOLD_DELAY_MS, () => STEP_HOLD_INTERVAL_MS);
  }

  /** S released, or the window lost focus. */
  function holdEnd() {
    if (mode === 'hold') stop();
  }

  return { toggle: () => (playing() ? stop() : play()), play, stop, holdStart, holdEnd, playing };
}
