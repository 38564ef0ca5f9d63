// Replay jumps to the next trading session or day: the rule of each jump (a wall-clock time in a
// zone), the targets after the present and the source bar a jump lands on.
import { DAY_MS, fixedZoneOffset, newYorkDateMs, newYorkTimeToUtc, newYorkWallClock, zoneWallClock } from '../../lib/index.js';
import { firstBarAtOrAfterMs } from '../bars.js';
import { marketOf } from '../markets.js';

export const NEW_YORK_ZONE = 'America/New_York';
export const JUMP_DEFAULTS = { asian: '20:00', london: '02:00', newYork: '08:30', day: '19:00' };
const SETTING_OF = { asian: 'asianJump', london: 'londonJump', newYork: 'newYorkJump', day: 'nextDayJump' };
const KINDS = { asian: ['asian'], london: ['london'], newYork: ['newYork'], day: ['day'], session: ['london', 'newYork', 'asian'] };

export const JUMP_UNAVAILABLE_TEXT =
  'Candles for the next session are not available yet. Check Download details; replay has stayed at the current time.';
export const noLaterJumpText = (kind) =>
  `No later ${kind === 'day' ? 'trading day' : 'configured session'} is available in this profile data.`;

export const parseTime = (text) => {
  const m = /^(\d{2}):(\d{2})$/.exec(String(text ?? ''));
  return m && Number(m[1]) < 24 && Number(m[2]) < 60 ? [Number(m[1]), Number(m[2])] : null;
};

export function ruleOf(key, settings) {
  const rule = settings?.jumpRules?.[key];
  if (rule && parseTime(rule.time)) return { time: rule.time, zone: rule.timezone ?? NEW_YORK_ZONE };
  const time = parseTime(settings?.[SETTING_OF[key]]) ? settings[SETTING_OF[key]] : JUMP_DEFAULTS[key];
  return { time, zone: NEW_YORK_ZONE };
}

// The instants of a rule on the zone's dates 0..8 days after the present's date.
export function ruleTargets(rule, presentMs) {
  const [hour, minute] = parseTime(rule.time);
  const offset = fixedZoneOffset(rule.zone);
  const date = offset === null ? newYorkDateMs(presentMs) : Math.floor((presentMs + offset * 3_600_000) / DAY_MS) * DAY_MS;
  const targets = [];
  for (let days = 0; days <= 8; days += 1) {
    const d = new Date(date + days * DAY_MS);
    targets.push(offset === null
      ? newYorkTimeToUtc(d.getUTCFullYear(), d.getUTCMonth() + 1, d.getUTCDate(), hour, minute)
      : d.getTime() + (hour * 60 + minute) * 60_000 - offset * 3_600_000);
  }
  return targets;
}

// Forex, metals and indices are closed from Friday 17:00 to Sunday 17:00 New York.
function marketClosed(symbol, ms) {
  if (marketOf(symbol)?.group === 'Crypto') return false;
  const wall = new Date(newYorkWallClock(ms));
  const day = wall.getUTCDay();
  const hour = wall.getUTCHours();
  return day === 6 || (day === 5 && hour >= 17) || (day === 0 && hour < 17);
}

const newYorkDateText = (ms) => new Date(newYorkDateMs(ms)).toISOString().slice(0, 10);

/**
 * Where a jump of `kind` ("asian", "london", "newYork", "day", "session") lands from `present`
 * (Unix seconds): {cursor, time} (time in seconds), {cursor, time, latestFallback} with `allowLatest`,
 * {unavailable, time, atLatest} when the next target has no bar yet, or null without targets.
 * `settings`: the chart settings (jump times, `jumpRules`, `skipWeekdays`, `timezone` as display zone).
 */
export function replayJumpDestination({ bars, present, kind, symbol, endDate = null, settings = {}, allowLatest = false }) {
  const keys = KINDS[kind];
  if (!keys || !bars.length) return null;
  const presentMs = present * 1000;
  const skip = new Set(kind === 'day' ? settings.skipWeekdays ?? [] : []);
  const display = settings.timezone ?? NEW_YORK_ZONE;
  const skipped = (ms) => skip.size > 0 && skip.has(new Date(zoneWallClock(ms, display)).getUTCDay());
  const afterEnd = (ms) => endDate !== null && newYorkDateText(ms) > endDate;
  const targets = keys.flatMap((key) => ruleTargets(ruleOf(key, settings), presentMs))
    .filter((t) => t > presentMs + 1000 && !skipped(t) && !marketClosed(symbol, t) && !afterEnd(t))
    .sort((a, b) => a - b);
  if (!targets.length) return null;
  for (const target of targets) {
    const cursor = firstBarAtOrAfterMs(bars, target);
    if (cursor >= bars.length) {
      if (allowLatest) {
        for (let i = bars.length - 1; i >= 0 && bars.timeMs(i) > presentMs + 1000; i -= 1) {
          const ms = bars.timeMs(i);
          if (!afterEnd(ms) && !skipped(ms)) return { cursor: i, time: ms / 1000, latestFallback: true };
        }
      }
      return { unavailable: true, time: target / 1000, atLatest: bars.timeMs(bars.length - 1) <= presentMs + 1000 };
    }
    const landing = bars.timeMs(cursor);
    if (skipped(landing) || afterEnd(landing)) continue;
    return { cursor, time: landing / 1000 };
  }
  return null;
}
