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
