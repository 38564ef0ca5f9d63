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
  let holding = false;

  const cancel = () => {
    if (timer !== null) clearTimer(timer);
    timer = null;
  };

  function stop() {
    const was = playing();
    generation += 1;
    holding = false;
    cancel();
    if (was) onChange(false);
  }

  let mode = null; // 'play' | 'hold' | null
  const playing = () => mode === 'play';

  function schedule(wait, interval) {
    const mine = generation;
    timer = setTimer(() => {
      timer = null;
      if (mine !== generation) return;
      const started = now();
      const moved = step();
      if (mine !== generation) return;
      if (!moved) {
        const wasPlaying = playing();
        mode = null;
        holding = false;
        if (wasPlaying) onChange(false);
        return;
      }
      schedule(Math.max(0, interval() - (now() - started)), interval);
    }, wait);
  }

  function play() {
    stop();
    mode = 'play';
    onChange(true);
    schedule(delay(), delay);
  }

  /** Play or pause. */
  const toggle = () => (playing() ? stop() : play());

  /** S pressed: one step now, then held steps. */
  function holdStart() {
    if (holding) return;
    stop();
    holding = true;
    mode = 'hold';
    if (!step()) {
      stop();
      mode = null;
      return;
    }
    const mine = generation;
    timer = setTimer(() => {
      timer = null;
      if (mine === generation) schedule(0, () => STEP_HOLD_INTERVAL_MS);
    }, STEP_HOLD_DELAY_MS);
  }

  /** S released, window blurred. */
  function holdEnd() {
    if (mode !== 'hold') return;
    stop();
    mode = null;
  }

  return { toggle, play, stop: () => { stop(); mode = null; }, holdStart, holdEnd, playing };
}
