// The trader memory of the active profile on disk: every sync writes the whole Markdown through
// the host, compaction switches a large memory to its compact form for good, and the daily pass
// after 18:00 New York time runs once per New York date (it makes no AI request).
import { newYorkWallClock } from '../lib/index.js';
import { buildTraderMarkdown, compactionDue, dailyMemoryDecision, markdownTokens } from './trader-memory.js';

export const DAILY_PASS_INTERVAL_MS = 60_000;
export const FIRST_PASS_DELAY_MS = 1_200;
export const SIZE_CHECK_DELAY_MS = 1_800;
export const NO_HOST_PATH_TEXT = 'Available in the Quillmark desktop app';

/** The New York date ("YYYY-MM-DD") and 24-hour hour of an instant. */
export function newYorkDateHour(ms) {
  const wall = new Date(newYorkWallClock(ms));
  return { nyDate: wall.toISOString().slice(0, 10), nyHour: wall.getUTCHours() };
}

/**
 * Ports: state() (the profiles slice), changeDocument(patch) (members of the active profile's document),
 * activeProfile(), saveMembers(names) (saves those members of the active profile alone), invoke, hasHost(), now(),
 * parts (see buildTraderMarkdown), log(text, error), written({text, path}) (the memory written and where;
 * `path` is left out when the write failed).
 */
export function createTraderMemory(ports) {
  const { state, invoke, now } = ports;
  let timers = [];
  let passRunning = false;

  const input = () => {
    const s = state();
    const profile = ports.activeProfile();
    return {
      profile: { id: profile?.id ?? s.activeProfileId, name: profile?.name ?? '' },
      rules: s.tradingRules, trades: s.trades, summary: s.autoTraderSummary, updatedAt: new Date(now()).toISOString(),
    };
  };
  const build = (format, subset = null) => buildTraderMarkdown(input(), { subset, format }, ports.parts);

  // Profiles whose saved trades changed while another profile was active: their memory is built
  // from the profile in memory, so it is rewritten when that profile is next loaded.
  const behind = new Set();

  /** Rebuilds and writes the active profile's memory; another profile's waits until it is loaded. */
  async function syncTraderMarkdown(profileId = state().activeProfileId, subset = null) {
    const s = state();
    if (!profileId) return;
    if (profileId !== s.activeProfileId) {
      behind.add(profileId);
      return;
    }
    behind.delete(profileId);
    const text = build(s.markdownCompaction?.active ? 'compact' : 'full', subset);
    if (!ports.hasHost()) {
      ports.written({ text, path: NO_HOST_PATH_TEXT });
      return;
    }
    try {
      ports.written({ text, path: await invoke('write_profile_markdown', { profileId, content: text }) });
    } catch (error) {
      ports.written({ text });
      ports.log('The trader memory could not be written', error);
    }
  }

  // Records a compaction when one is due; answers whether it did.
  function compactIfDue(sizeOnly) {
    const s = state();
    const full = build('full');
    const fullTokens = markdownTokens(full);
    if (!compactionDue({ fullTokens, tradeCount: s.trades.length, compaction: s.markdownCompaction, sizeOnly })) return false;
    ports.changeDocument({
      markdownCompaction: {
        active: true, lastCompactedAt: new Date(now()).toISOString(), tradeCount: s.trades.length,
        beforeTokens: fullTokens, afterTokens: markdownTokens(build('compact')),
      },
    });
    return true;
  }

  /** Compacts the memory when due, then saves the profile and writes the compact form. */
  async function compactTraderMarkdownIfDue(sizeOnly = false) {
    if (!state().activeProfileId || !compactIfDue(sizeOnly)) return false;
    await ports.saveMembers(['markdownCompaction']);
    await syncTraderMarkdown();
    return true;
  }

  /** The daily pass: from 18:00 New York time, once per New York date. */
  async function maybeRunDailyMemoryUpdate() {
    const s = state();
    if (passRunning) return false;
    const { nyDate, nyHour } = newYorkDateHour(now());
    const decision = dailyMemoryDecision({
      hasProfile: Boolean(s.activeProfileId && ports.activeProfile()), tradeCount: s.trades.length,
      nyDate, nyHour, lastNyDate: s.autoSummaryLastNyDate,
    });
    if (decision !== 'run') return false;
    passRunning = true;
    try {
      compactIfDue(false);
      ports.changeDocument({ autoSummaryLastNyDate: nyDate });
      await ports.saveMembers(['markdownCompaction', 'autoSummaryLastNyDate']);
      await syncTraderMarkdown();
      return true;
    } finally {
      passRunning = false;
    }
  }

  const quietly = (run) => () => run().catch((error) => ports.log('The trader memory pass failed', error));

  /** Runs the daily pass every minute and once soon after start, and a size check after start. */
  function startDailyMemoryScheduler() {
    for (const stop of timers) stop();
    const first = setTimeout(quietly(maybeRunDailyMemoryUpdate), FIRST_PASS_DELAY_MS);
    const size = setTimeout(quietly(() => compactTraderMarkdownIfDue(true)), SIZE_CHECK_DELAY_MS);
    const every = setInterval(quietly(maybeRunDailyMemoryUpdate), DAILY_PASS_INTERVAL_MS);
    timers = [() => clearTimeout(first), () => clearTimeout(size), () => clearInterval(every)];
  }

  /** Rewrites the memory of a just-loaded profile whose trades changed while it was not active. */
  async function syncLoadedProfile() {
    if (behind.has(state().activeProfileId)) await syncTraderMarkdown();
  }

  return { syncTraderMarkdown, syncLoadedProfile, compactTraderMarkdownIfDue, maybeRunDailyMemoryUpdate, startDailyMemoryScheduler };
}
