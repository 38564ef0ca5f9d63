// The statistics cards of the weekly review and the comparisons: totals and win rate, weekday, session and
// direction breakdowns, and the R and percent totals, each with its formula behind an "i" icon.
import { html } from '../lib/index.js';
import { signedFixed, signedTone } from './analytics-format.js';
import { extraStats, summaryStats } from './statistics.js';

const WIN_RATE_TIP = 'Win Rate = Win ÷ (Win + Loss + Break even)';

// The formula shows on hover and is read out as the icon's name.
const info = (tip) => html`<i class="ti ti-info-circle an-info" role="img" aria-label="${tip}" data-tip="${tip}"></i>`;

function breakdownCard(title, rows, empty) {
  const body = rows.length
    ? rows.map((r) => html`<div class="stat-row"><span>${r.name}</span><span>${r.winRate}% (${r.trades})</span></div>`)
    : html`<div class="stat-none">${empty}</div>`;
  return html`<div class="stat-card"><div class="stat-title">${title} ${info(WIN_RATE_TIP)}</div>${body}</div>`;
}

function totalCard(title, total, unit, empty, formula) {
  if (!total) return html`<div class="stat-card"><div class="stat-title">${title} ${info(formula)}</div><div class="stat-none">${empty}</div></div>`;
  const avg = `${signedFixed(total.avg, 2)}${unit}`;
  return html`<div class="stat-card"><div class="stat-title">${title} ${info(formula)}</div>
    <div class="stat-big ${signedTone(total.sum, 1)}">${signedFixed(total.sum, 1)}${unit}</div>
    <div class="stat-sub">from ${total.count} ${total.count === 1 ? 'trade' : 'trades'} · avg ${avg}</div></div>`;
}

/** Both grids of statistics cards over `trades`; `fields` says whether session, R and percent are on. */
export function statsCardsMarkup(trades, fields = {}) {
  const s = summaryStats(trades);
  const x = extraStats(trades);
  const on = (name) => fields[name] !== false;
  return html`<div class="stats-grid extra-stats-grid">
      <div class="stat-card"><div class="stat-title">Total / Win / Loss / Win Rate ${info(WIN_RATE_TIP)}</div>
        <div class="stat-big">${s.total} / <span class="profit">${s.wins}</span> / <span class="loss">${s.losses}</span> / ${s.winRate}%</div></div>
      ${breakdownCard('By Day of Week', s.byDay, 'No day data yet')}
      ${on('session') ? breakdownCard('By Session', s.bySession, 'No session data yet') : ''}
    </div>
    <div class="stats-grid">
      ${breakdownCard('By Direction', x.byDirection, 'No direction data yet')}
      ${on('rMultiple') ? totalCard('Total R-Multiple', x.totalR, 'R', 'No R-Multiple data yet', 'Total R = sum of R-Multiple on all trades except Review. Avg R = Total R ÷ number of trades counted') : ''}
      ${on('percentGain') ? totalCard('Total % Gain/Loss', x.totalPercent, '%', 'No % data yet', 'Total % = sum of % Gain/Loss on all trades except Review. Avg % = Total % ÷ number of trades counted') : ''}
    </div>`;
}
