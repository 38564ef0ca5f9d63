// The batch capture of the charts window, without the page: which chart sections take part and
// with which timeframe, and the run that switches, resets and captures each one in turn. The run
// reaches the host, the clock and the editor only through the ports it is given.

export const JOURNAL_WAIT_MS = { fast: 400, normal: 800 };
export const BACKTEST_WAIT_MS = 1200;
export const RESET_WAIT_MS = 350;
export const TRADE_CHANGED_TEXT = 'The trade changed during batch capture, so capture stopped. Nothing was saved into the other trade.';

const LIMITS = { '': 1440, D: 365, W: 52, M: 12 };

/** The charts window's picture as a PNG Blob; the host answers its bytes (`invoke(cmd)`). */
export const captureChartsImage = async (invoke) => new Blob([await invoke('capture_charts_window')], { type: 'image/png' });

/** Whether the host can switch the charts page to `interval`: 1–1440 minutes, or a number of days, weeks or months. */
export function isSupportedBatchInterval(interval) {
  const match = /^(\d+)([DWM]?)$/.exec(String(interval ?? '').toUpperCase());
  if (!match) return false;
  const n = Number(match[1]);
  return n >= 1 && n <= LIMITS[match[2]];
}

// Read from a section's label, first match wins; units are whole words after the number.
const LABEL_RULES = [
  [/(?:^|[^\dA-Z])(\d+)\s*(?:MINUTES|MINUTE|MINS|MIN)(?![A-Z\d])/, (n) => `${n}`],
  [/(?:^|[^\dA-Z])(\d+)\s*(?:HOURS|HOUR|HRS|HR|H)(?![A-Z\d])/, (n) => `${n * 60}`],
  [/(?:^|[^\dA-Z])(\d+)\s*(?:DAYS|DAY|D)(?![A-Z\d])/, (n) => `${n}D`],
  [/(?:^|[^\dA-Z])(\d+)\s*(?:WEEKS|WEEK|WKS|WK|W)(?![A-Z\d])/, (n) => `${n}W`],
  [/(?:^|[^\dA-Z])(\d+)\s*(?:MONTHS|MONTH|MON|MO)(?![A-Z\d])/, (n) => `${n}M`],
  [/(?:^|[^\dA-Z])(\d+)M(?![A-Z\d])/, (n) => `${n}`],
];

/** The timeframe text of a chart section: its own `timeframe` when supported, else read from its label; null for none. */
export function timeframeFromSection(section) {
  if (isSupportedBatchInterval(section?.timeframe)) return String(section.timeframe).toUpperCase();
  const label = String(section?.label ?? '').trim().toUpperCase();
  for (const [pattern, interval] of LABEL_RULES) {
    const match = pattern.exec(label);
    if (!match) continue;
    const found = interval(Number(match[1]));
    return isSupportedBatchInterval(found) ? found : null;
  }
  return null;
}

/** The sections the batch captures, in order: each yields a timeframe no earlier one yielded, and the trade has its slot. */
export function batchCaptureTargets(sections, trade) {
  const seen = new Set();
  const targets = [];
  for (const section of sections ?? []) {
    const interval = timeframeFromSection(section);
    if (!interval || seen.has(interval) || !trade?.charts?.[section.id]) continue;
    seen.add(interval);
    targets.push({ key: section.id, label: section.label, interval });
  }
  return targets;
}

const errorText = (error) => String(error?.message ?? error);

export const CHARTS_TITLE = 'Quillmark Charts — TradingView';
export const EVIDENCE_COUNTDOWN_S = 7;
export const EVIDENCE_SOURCE = 'TradingView crosshair screenshot';

/**
 * The entry-candle evidence of a backtest batch: the charts window comes forward, a 7-second countdown
 * lets the trader place the crosshair, then the window is captured. Ports as for the run, plus
 * chartsForward(), setTitle(text), putEvidence(evidence) and now(). The window's title returns in every case.
 */
export async function captureEntryEvidence(ports) {
  ports.progress('Charts is opening. Position the crosshair during the countdown…');
  try {
    await ports.chartsForward().catch(() => {
      throw new Error('Charts window not found — open Charts first.');
    });
    for (let n = EVIDENCE_COUNTDOWN_S; n >= 1; n -= 1) {
      if (ports.stopRequested()) throw new Error('Entry-evidence capture cancelled.');
      ports.progress(`Position the TradingView crosshair on the entry candle — capturing in ${n}…`);
      await ports.setTitle(`${CHARTS_TITLE} • Position crosshair • ${n}`);
      await ports.sleep(1000);
    }
    if (ports.stopRequested()) throw new Error('Entry-evidence capture cancelled.');
    ports.progress('Capturing entry candle now…');
    await ports.setTitle(`${CHARTS_TITLE} • Capturing now`);
    await ports.sleep(120);
    const image = await ports.compress(await captureChartsImage(ports.invoke));
    ports.putEvidence({ image, capturedAt: ports.now().toISOString(), status: 'captured', source: EVIDENCE_SOURCE });
  } finally {
    await Promise.resolve(ports.setTitle(CHARTS_TITLE)).catch(() => {});
  }
}

/**
 * Runs one batch. `plan`: {targets, backtest, fastMode, evidence} (evidence: the entry candle first). Ports: invoke(cmd, args), sleep(ms), stopRequested(),
 * progress(text), sameTrade() (the trade the batch began on is still the one open), slotHasImage(key),
 * compress(blob), putImage(key, image), mainForward(). Answers {completed, count, failures, stopped}.
 */
export async function runBatchCapture({ targets, backtest = false, fastMode = false, evidence = false }, ports) {
  const count = targets.length;
  const failures = [];
  if (evidence) {
    await captureEntryEvidence(ports).catch((error) => failures.push(`Entry evidence: ${errorText(error)}`));
    await ports.mainForward();
    await ports.sleep(180);
  }
  let completed = 0;
  let stopped = false;
  const waitMs = backtest ? BACKTEST_WAIT_MS : fastMode ? JOURNAL_WAIT_MS.fast : JOURNAL_WAIT_MS.normal;
  let resetDone = false;
  for (const [index, target] of targets.entries()) {
    if (ports.stopRequested()) {
      stopped = true;
      break;
    }
    const at = `${index + 1} of ${count}`;
    try {
      ports.progress(`Switching to ${target.label} — ${at}…`);
      await ports.invoke('switch_charts_timeframe', { interval: target.interval });
      await ports.sleep(waitMs);
      if (ports.stopRequested()) {
        stopped = true;
        break;
      }
      if (backtest || !resetDone) {
        ports.progress(`Resetting ${target.label} view — ${at}…`);
        await ports.invoke('reset_charts_view');
        resetDone = true;
        await ports.sleep(RESET_WAIT_MS);
      }
      ports.progress(`Capturing ${target.label} — ${at}…`);
      const image = await ports.compress(await captureChartsImage(ports.invoke));
      if (!ports.sameTrade()) {
        failures.push(TRADE_CHANGED_TEXT);
        stopped = true;
        break;
      }
      if (ports.slotHasImage(target.key)) throw new Error(`${target.label} already has a screenshot; it was not replaced.`);
      ports.putImage(target.key, image);
      completed += 1;
    } catch (error) {
      failures.push(`${target.label}: ${errorText(error)}`);
    }
    if (backtest) {
      await ports.mainForward();
      await ports.sleep(180);
    }
  }
  if (!backtest) await ports.mainForward();
  return { completed, count, failures, stopped };
}

/** The toast at the end of a batch. */
export function batchResultText({ completed, count, failures, stopped }) {
  if (failures.length) return `Captured ${completed}/${count}. ${failures[0]}`;
  if (stopped) return `Batch stopped — ${completed} screenshot${completed === 1 ? '' : 's'} saved.`;
  return `Batch complete — ${completed} screenshots saved.`;
}
