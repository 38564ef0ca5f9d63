// Helpers the node benchmarks share: the run count, a seeded random source and the summary line.

/** The `--runs N` argument, or `fallback`. */
export const runsArgument = (fallback) => Number(process.argv[process.argv.indexOf('--runs') + 1]) || fallback;

/** A small deterministic generator, so every run sees the same data. */
export function seededRandom(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/** "median M ms, range A–B ms" of a list of milliseconds. */
export function medianAndRange(list, digits) {
  const sorted = [...list].sort((a, b) => a - b);
  const ms = (value) => value.toFixed(digits);
  return `median ${ms(sorted[Math.floor(sorted.length / 2)])} ms, range ${ms(sorted[0])}–${ms(sorted.at(-1))} ms`;
}

/**
 * Times the chart's own paint in `page`: every animation-frame callback adds its time to
 * `window.benchPaint`; `window.benchFrame()` resolves after two frames.
 */
export const installPaintTimer = (page) => page.evaluate(() => {
  const raf = window.requestAnimationFrame.bind(window);
  window.benchPaint = 0;
  window.requestAnimationFrame = (cb) => raf((t) => {
    const started = performance.now();
    cb(t);
    window.benchPaint += performance.now() - started;
  });
  window.benchFrame = () => new Promise((resolve) => {
    raf(() => raf(resolve));
  });
});

/**
 * Runs `run(page)` on a page of a fresh host (with `env`) in headless Chromium, 1400 × 900 with
 * the paint timer installed; closes both afterwards.
 */
export async function withBenchPage(run, { env = {} } = {}) {
  const { launchBrowser, openAppPage, startHost } = await import('../tests/e2e/harness.mjs');
  const host = await startHost({ env });
  const browser = await launchBrowser();
  try {
    const page = await openAppPage(browser, host);
    await page.setViewportSize({ width: 1400, height: 900 });
    await installPaintTimer(page);
    await run(page);
  } finally {
    await browser.close();
    await host.stop();
  }
}
