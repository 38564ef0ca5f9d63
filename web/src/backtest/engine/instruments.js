// Contract size and quantity step of each market, and quantities rounded to the step.
import { marketOf } from '../../markets/index.js';

const GROUP_SPECS = {
  Forex: { contractSize: 100000, step: 0.01 },
  Indices: { contractSize: 1, step: 0.1 },
  Crypto: { contractSize: 1, step: 0.001 },
};
const METAL_SPECS = { XAUUSD: { contractSize: 100, step: 0.01 }, XAGUSD: { contractSize: 5000, step: 0.01 } };

const INDEX_PREFIXES = ['US30', 'US500', 'NAS100', 'USTEC', 'UK100', 'GER40', 'DE40', 'FRA40', 'HK50', 'AUS200', 'JPN225'];

// Names outside the supported list (older profiles, other spellings) by their look.
function specByName(code) {
  if (code.startsWith('XAU') || code.startsWith('GOLD')) return METAL_SPECS.XAUUSD;
  if (code.startsWith('XAG') || code.startsWith('SILVER')) return METAL_SPECS.XAGUSD;
  if (['BTC', 'ETH', 'XRP', 'SOL'].some((c) => code.includes(c))) return GROUP_SPECS.Crypto;
  if (INDEX_PREFIXES.some((p) => code.startsWith(p))) return GROUP_SPECS.Indices;
  if (/^[A-Z]{6}$/.test(code)) return GROUP_SPECS.Forex;
  return { contractSize: 1, step: 0.01 };
}

/** {contractSize, step} of a market: by its group, metals by their own size. */
export function backtestInstrumentSpec(symbol) {
  const code = String(symbol ?? '').toUpperCase();
  const market = marketOf(code);
  const spec = market ? (market.group === 'Metals' ? METAL_SPECS[market.symbol] : GROUP_SPECS[market.group]) : specByName(code);
  return { ...spec };
}

/** Rounds to 8 decimals, the precision quantities and their sums are kept at. */
export const round8 = (x) => Math.round(x * 1e8) / 1e8;

/** A quantity rounded to the nearest multiple of the step, never below one step. */
export function normalizeQuantityToStep(quantity, step) {
  const q = Number(quantity);
  if (!Number.isFinite(q) || q <= 0) return step;
  return Math.max(step, round8(Math.round(q / step) * step));
}
