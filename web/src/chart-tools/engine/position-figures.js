// The figures of a long or short position: its sizing from the account and risk the position
// holds, the offsets of stop and target in price, percent and ticks, the money at stake and the
// profit or loss of the trade as the candles after its entry played it out. The painted labels
// and the limit-order draft read the same sizing.
import { lastAtOrBefore } from './time-index.js';

export const POSITION_DIRECTION = { 'long-position': 1, 'short-position': -1 };

/** Entry, stop and target prices of a position from its entry anchor and its style's distances. */
export const positionLevels = (kind, anchors, style) => {
  const direction = POSITION_DIRECTION[kind];
  const entry = anchors[0].p;
  return { direction, entry, stop: entry - direction * style.stopLevel, target: entry + direction * style.profitLevel };
};

/** Each statistic a position can show: key, label, shown by default. */
export const POSITION_STATS = [
  ['tpPriceOffset', 'TP price offset', true], ['tpPercentOffset', 'TP percent offset', true], ['tpTickOffset', 'TP tick offset', true],
  ['tpAmount', 'TP amount', true], ['tpPL', 'TP P&L', false], ['openClosePL', 'Open/closed P&L', true], ['qty', 'Quantity', true],
  ['riskRewardRatio', 'Risk/reward ratio', true], ['slPriceOffset', 'SL price offset', true], ['slPercentOffset', 'SL percent offset', true],
  ['slTickOffset', 'SL tick offset', true], ['slAmount', 'SL amount', true], ['slPL', 'SL P&L', false],
];

/** Whether statistic `key` is shown for a position style. */
export function statShown(style, key) {
  const chosen = style?.positionStats?.[key];
  return typeof chosen === 'boolean' ? chosen : POSITION_STATS.find(([k]) => k === key)?.[2] === true;
}

const positive = (value, fallback) => (Number.isFinite(value) && value > 0 ? value : fallback);

/**
 * The quantity a position of `style` opens at `entry` with a stop `stopDistance` away: the risk
 * (money mode: `riskAmount`; else `riskPercent`, 25 by default, of `accountSize`, 1,000 by default)
 * over the stop distance, at most `leverage` (10,000) times the account over the entry, in lots of
 * `lotSize` (1); 0 when that is not finite.
 */
export function positionQuantity(style, entry, stopDistance) {
  const account = positive(style.accountSize, 1000);
  const risk = style.riskMode === 'money' ? positive(style.riskAmount, 0) : (account * positive(style.riskPercent, 25)) / 100;
  const byRisk = risk / stopDistance;
  const byLeverage = entry > 0 ? (positive(style.leverage, 10_000) * account) / entry : Infinity;
  const quantity = Math.min(byRisk, byLeverage) / positive(style.lotSize, 1);
  return Number.isFinite(quantity) ? quantity : 0;
}

/**
 * How the candles after the entry candle up to the position's right edge played the trade: the
 * first candle reaching the stop or the target closes it there (the stop when one candle reaches
 * both: the careful reading), else it is open at the last such candle's close. `bars` are the
 * chart's candles {time, high, low, close}; no candle after the entry leaves it open at the entry.
 */
export function positionOutcome(levels, from, to, bars) {
  const { direction, entry, stop, target } = levels;
  let exit = entry;
  const first = lastAtOrBefore(bars, from, (bar) => bar.time) + 1;
  for (let i = first; i < bars.length && bars[i].time <= to; i += 1) {
    const bar = bars[i];
    const stopped = direction > 0 ? bar.low <= stop : bar.high >= stop;
    if (stopped) return { closed: true, exit: stop };
    const reached = direction > 0 ? bar.high >= target : bar.low <= target;
    if (reached) return { closed: true, exit: target };
    exit = bar.close;
  }
  return { closed: false, exit };
}

/**
 * Every figure of a position drawing: prices, distances, percent offsets of the entry, offsets in
 * `tick`s, quantity, the money of target and stop, risk/reward, and the open or closed P&L over
 * `bars` (see positionOutcome).
 */
export function positionFigures(kind, anchors, style, { tick, bars = [] }) {
  const levels = positionLevels(kind, anchors, style);
  const { entry, direction } = levels;
  const targetDistance = Math.abs(levels.target - entry);
  const stopDistance = Math.abs(entry - levels.stop);
  const quantity = positionQuantity(style, entry, stopDistance);
  const units = quantity * positive(style.lotSize, 1);
  const outcome = positionOutcome(levels, anchors[0].t, Math.max(anchors[0].t, anchors[1]?.t ?? anchors[0].t), bars);
  const percent = (distance) => (entry ? (distance / Math.abs(entry)) * 100 : Number.NaN);
  return {
    ...levels, targetDistance, stopDistance, quantity,
    targetPercent: percent(targetDistance), stopPercent: percent(stopDistance),
    targetTicks: Math.round(targetDistance / tick), stopTicks: Math.round(stopDistance / tick),
    targetAmount: units * targetDistance, stopAmount: units * stopDistance,
    ratio: stopDistance > 0 ? targetDistance / stopDistance : Number.NaN,
    closed: outcome.closed, pl: units * (outcome.exit - entry) * direction,
  };
}
