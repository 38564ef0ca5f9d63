// "Monte Carlo Simulation": recorded percentage returns resampled with replacement from a start balance.

const clampInt = (value, low, high, fallback) => {
  const n = Math.round(Number(value));
  return Number.isFinite(n) ? Math.min(high, Math.max(low, n)) : fallback;
};

/** The p-th quantile (0..1) of sorted values, interpolated linearly between neighbours. */
export function quantile(sorted, p) {
  if (!sorted.length) return null;
  const at = p * (sorted.length - 1);
  const low = Math.floor(at);
  const high = Math.ceil(at);
  return sorted[low] + (sorted[high] - sorted[low]) * (at - low);
}

/**
 * Runs `simulations` (100..5000) paths of `tradesPerSimulation` (1..1000) trades, each trade a recorded percent
 * drawn with replacement by `random`. Answers the average, median, minimum, maximum, 10th and 90th percentile of
 * the final balances and the median of each path's largest peak-to-trough fall in per cent of the peak; null
 * without a recorded percent.
 */
export function monteCarlo(percents, { simulations = 1000, tradesPerSimulation, startBalance = 10000, random = Math.random } = {}) {
  const returns = percents.filter((p) => typeof p === 'number' && Number.isFinite(p));
  if (!returns.length) return null;
  const runs = clampInt(simulations, 100, 5000, 1000);
  const steps = clampInt(tradesPerSimulation ?? returns.length, 1, 1000, Math.max(1, returns.length));
  const start = Number.isFinite(startBalance) ? startBalance : 10000;
  const finals = new Float64Array(runs);
  const drawdowns = new Float64Array(runs);
  for (let run = 0; run < runs; run += 1) {
    let balance = start;
    let peak = start;
    let worst = 0;
    for (let step = 0; step < steps; step += 1) {
      const pick = returns[Math.min(returns.length - 1, Math.floor(random() * returns.length))];
      balance *= 1 + pick / 100;
      if (balance > peak) peak = balance;
      else if (peak > 0) worst = Math.max(worst, ((peak - balance) / peak) * 100);
    }
    finals[run] = balance;
    drawdowns[run] = worst;
  }
  const sortedFinals = [...finals].sort((a, b) => a - b);
  const sortedDrawdowns = [...drawdowns].sort((a, b) => a - b);
  return {
    simulations: runs,
    tradesPerSimulation: steps,
    average: sortedFinals.reduce((a, b) => a + b, 0) / runs,
    median: quantile(sortedFinals, 0.5),
    minimum: sortedFinals[0],
    maximum: sortedFinals[runs - 1],
    p10: quantile(sortedFinals, 0.1),
    p90: quantile(sortedFinals, 0.9),
    medianMaxDrawdown: quantile(sortedDrawdowns, 0.5),
  };
}
