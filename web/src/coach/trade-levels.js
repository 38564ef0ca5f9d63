// The planned levels a journal trade's chart facts hold, as the price lines its replay draws.

const LINES = [['entry', 'Entry', '#2962ff'], ['stopLoss', 'SL', '#f23645'], ['takeProfit', 'TP', '#089981']];

/** The replay's lines of a trade: entry, stop and target of detected levels ("(AI)" until the trader confirms them). */
export function replayTradeLevels(trade) {
  const levels = trade?.visualMemory?.tradeLevels;
  if (!levels?.detected) return [];
  const tag = levels.userConfirmed ? '' : ' (AI)';
  return LINES.filter(([key]) => Number.isFinite(levels[key])).map(([key, title, colour]) => ({ price: levels[key], title: `${title}${tag}`, colour }));
}
