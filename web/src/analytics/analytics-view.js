// The analytics page (view "analytics"): filters, profit and loss with the return chart, R:R cards, winners
// and losers, sides, sessions, hours, weekdays, months, the performance calendar, frequency and Monte Carlo.
// Figures come from analyticsPageData in one call; this module only writes them and handles the page's input.
import { closeModal, showModal, store, toast } from '../app/index.js';
import { DAYS, MONTH_NAMES, dateRangeProblem, fitFigures, html, setMarkup } from '../lib/index.js';
import { activeProfile, changeSharedUiSettings, profileState } from '../profiles/index.js';
import { analyticsDateRangeLabel, analyticsDuration, analyticsFmt, analyticsMoney, analyticsMoneyShort } from './analytics-format.js';
import { analyticsPageData } from './analytics-page.js';
import { getAnalyticsBreakEvenThreshold, setAnalyticsBreakEvenThreshold } from './analytics-records.js';
import { barsMarkup, donutMarkup, returnChartGeometry, returnChartMarkup, returnPointLines } from './charts-markup.js';
import { monteCarlo } from './monte-carlo.js';
import { defaultCalendarView, moveCalendarPosition } from './performance-calendar.js';
import { analyticsTooltip } from './tooltip.js';

const SHORT_MONTHS = MONTH_NAMES.map((m) => m.slice(0, 3));
const backtest = () => (activeProfile()?.type === 'backtest' ? profileState.backtestState : null);
// A journal profile keeps no currency: its amounts are written plain.
const currency = () => (backtest() ? backtest().currency || 'USD' : '');
const profileId = () => profileState.activeProfileId;
const analytics = () => store.get('analytics');
const calendarScope = () => profileId() || 'default';

/** The performance calendar's view of the active profile, remembered per profile for this page's life. */
export const calendarView = () => analytics().calendarViews[calendarScope()] ?? defaultCalendarView();

function changeCalendar(patch) {
  const scope = calendarScope();
  store.update('analytics', (s) => ({ calendarViews: { ...s.calendarViews, [scope]: { ...calendarView(), ...patch } } }));
}
const todayText = () => new Date().toISOString().slice(0, 10);

export const threshold = () => getAnalyticsBreakEvenThreshold(profileState.sharedUiSettings, profileId());

// A scenario another feature computes over the page: {recordOf() → a record function or null, panelMarkup(d),
// profitTitle() → the profit section's title or null}. While its recordOf answers a function, every figure of the
// page comes from the records it makes.
let scenario = null;

/** Registers the page's scenario (one per page). */
export function registerAnalyticsScenario(provider) {
  scenario = provider;
}

/** The page's figures for the active profile under the current filters and options. */
export function currentPageData() {
  const startingBalance = backtest() ? Number(backtest().startingBalance) : null;
  return analyticsPageData(profileState.trades, {
    filters: analytics().filters,
    threshold: threshold(),
    startingBalance: Number.isFinite(startingBalance) ? startingBalance : null,
    monthView: analytics().monthView,
    calendar: calendarView(),
    today: todayText(),
    recordOf: scenario?.recordOf() ?? undefined,
  });
}

const money = (value) => analyticsMoney(value, currency());
const valueText = (value, kind) => (kind === 'money' ? money(value) : analyticsFmt(value, '%'));
const tone = (value) => (value === null || value === undefined ? '' : value > 0 ? 'profit' : value < 0 ? 'loss' : '');
const info = (tip) => html`<i class="ti ti-info-circle an-info" data-tip="${tip}"></i>`;

const card = (label, value, { tip = '', cls = '', sub = '' } = {}) => html`<div class="an-card">
  <div class="an-card-label">${label}${tip ? html` ${info(tip)}` : ''}</div>
  <div class="an-card-value ${cls}">${value}</div>${sub ? html`<div class="an-card-sub">${sub}</div>` : ''}</div>`;

const option = (value, label, selected) => html`<option value="${value}" ${selected ? 'selected' : ''}>${label}</option>`;

function filterBar(options, filters) {
  const select = (key, allLabel, values) => html`<select class="an-filter" aria-label="${allLabel}" data-key="${key}" data-change-action="setAnalyticsFilter">
    ${option('', allLabel, !filters[key])}${values.map((v) => option(v, v, filters[key] === v))}</select>`;
  return html`<div class="an-filters">
    ${select('asset', 'All assets', options.assets)}
    ${select('side', 'Both sides', ['Buy', 'Sell'])}
    ${select('session', 'All sessions', options.sessions)}
    ${select('day', 'All days', DAYS)}
    <button class="btn btn-sm an-range" data-action="openAnalyticsDateRange"><i class="ti ti-calendar"></i> ${analyticsDateRangeLabel(filters.from, filters.to)}</button>
    <button class="btn btn-sm" data-action="clearAnalyticsFilters">Clear</button></div>`;
}

function profitSection(d) {
  const p = d.profitAndLoss;
  const total = p.totalPnl.kind === 'money' ? money(p.totalPnl.value) : analyticsFmt(p.totalPnl.value, '%');
  return html`<section class="an-section"><h3>${scenario?.profitTitle() ?? 'Profit and loss'}</h3><div class="an-cards">
    ${card('Total P/L', total, { tip: 'Sum of recorded net P/L. Simulated net P/L includes execution fees.', cls: tone(p.totalPnl.value) })}
    ${card('Account Return', analyticsFmt(p.accountReturn, '%'), { tip: 'Compounded recorded per-trade account percentage changes.', cls: tone(p.accountReturn) })}
    ${card('Win Rate', analyticsFmt(p.winRate, '%'), { tip: 'Wins divided by all completed trades, including break-even trades.' })}
    ${card('Total Trades', p.totalTrades)}
    ${card('Breakeven Trades', p.breakEvenTrades)}
    <div class="an-card"><div class="an-card-label">Break-even Threshold ${info('A losing trade counts as Could Have Profit/BE when its complete candle evidence reached this R multiple before closing.')}</div>
      <div class="an-card-value"><input type="number" class="an-threshold" aria-label="Break-even threshold in R" min="0" max="100" step="0.10" value="${threshold().toFixed(2)}" data-change-action="setAnalyticsBreakEvenThreshold"> R</div></div>
    </div><div class="an-return-chart">${returnChartMarkup(d.series)}</div></section>`;
}

function rrSection(d, t) {
  const rr = d.rr;
  const limit = t.toFixed(2);
  return html`<section class="an-section"><div class="an-cards">
    ${card('Average RR', analyticsFmt(rr.averageRR, 'R'), { tip: 'Average realized R across trades with recorded R.' })}
    ${card('Max RR', analyticsFmt(rr.maxRR, 'R'), { tip: 'Highest realized R.' })}
    ${card('Ideal Average RR', analyticsFmt(rr.idealAverageRR, 'R'), { tip: 'Maximum favorable movement divided by original price risk. Only complete stored trade-period candle sets are used.' })}
    ${card('Max Ideal RR', analyticsFmt(rr.maxIdealRR, 'R'), { tip: 'Highest ideal R with complete candle evidence.' })}
    ${card('Could Have Profit/BE', rr.couldHaveProfit, { tip: `Losing trades whose complete candle evidence reached at least +${limit}R before closing.` })}
    ${card('Max Ideal RR', analyticsFmt(rr.couldHaveMaxIdealRR, 'R'), { tip: `Highest ideal R among losing trades that reached at least +${limit}R.` })}
  </div></section>`;
}

function sideOfResults(title, s, best, word) {
  return html`<div class="an-wl"><h4>${title}</h4>
    ${card(`Total ${title.toLowerCase()}`, s.count)}
    ${card(best, valueText(s.extreme, s.kind), { cls: tone(s.extreme) })}
    ${card('Average', valueText(s.average, s.kind), { cls: tone(s.average) })}
    ${card('Average duration', analyticsDuration(s.averageDuration))}
    ${card(`Max consecutive ${word}`, s.maxConsecutive)}
    ${card(`Avg consecutive ${word}`, s.avgConsecutive.toFixed(2))}</div>`;
}

const pct1 = (v) => (v === null ? 'N/A' : `${v.toFixed(1)}%`);

function sidesSection(sides) {
  const countTip = (name, s) => `${name} · Total Trades: ${s.trades} (${pct1(s.share)})`;
  const rateTip = (name, s) => `${name} · Win Rate: ${pct1(s.winRate)}`;
  return html`<section class="an-section"><h3>Performance by side</h3><div class="an-donuts">
    <div class="an-donut-box an-side-count">${donutMarkup([
      { value: sides.buy.trades, cls: 'buy', tip: countTip('Buy', sides.buy) },
      { value: sides.sell.trades, cls: 'sell', tip: countTip('Sell', sides.sell) },
    ], `${sides.buy.trades} / ${sides.sell.trades}`)}<div class="an-donut-label">Total Trades</div></div>
    <div class="an-donut-box an-side-winrate">${donutMarkup([
      { value: sides.buy.winRate ?? 0, cls: 'buy', tip: rateTip('Buy', sides.buy) },
      { value: sides.sell.winRate ?? 0, cls: 'sell', tip: rateTip('Sell', sides.sell) },
    ], '')}<div class="an-donut-label">Buy ${pct1(sides.buy.winRate ?? 0)} · Sell ${pct1(sides.sell.winRate ?? 0)}</div></div>
  </div></section>`;
}

function groupTable(title, rows) {
  return html`<section class="an-section"><h3>${title}</h3><table class="an-table"><thead><tr>
    <th>Group</th><th>Total Trades</th><th>Win Rate</th><th>Avg RR</th><th>Profit</th></tr></thead><tbody>
    ${rows.map((r) => html`<tr><td>${r.key}</td><td>${r.trades}</td><td>${r.winRate.toFixed(2)}%</td>
      <td>${r.avgRR === null ? 'N/A' : `${r.avgRR.toFixed(2)}R`}</td>
      <td class="${tone(r.profit)}">${r.profit === null ? 'N/A' : valueText(r.profit, r.profitKind)}</td></tr>`)}
  </tbody></table></section>`;
}

const toggle = (action, key, value, current, label) =>
  html`<button class="btn btn-sm${current === value ? ' active' : ''}" data-action="${action}" data-key="${key}" data-value="${value}">${label}</button>`;

function monthSection(months, view) {
  const cell = (v) => html`<td class="${tone(v)}">${v === null ? '—' : analyticsFmt(v, '%')}</td>`;
  return html`<section class="an-section an-months"><h3>Performance by month</h3><div class="an-toggles">
    ${toggle('setAnalyticsMonthView', 'gain', 'session', view.gain, 'Accum. Session Gains %')}
    ${toggle('setAnalyticsMonthView', 'gain', 'overall', view.gain, 'Overall Gain %')}
    ${toggle('setAnalyticsMonthView', 'balance', 'initial', view.balance, 'Initial Balance')}
    ${toggle('setAnalyticsMonthView', 'balance', 'current', view.balance, 'Current Balance')}</div>
    <table class="an-table"><thead><tr><th>Year</th>${SHORT_MONTHS.map((m) => html`<th>${m}</th>`)}<th>YTD</th></tr></thead><tbody>
    ${months.years.map((y) => html`<tr><td>${y.year}</td>${y.months.map(cell)}${cell(y.ytd)}</tr>`)}
    <tr class="an-total"><td>Total</td>${months.total.months.map(cell)}${cell(months.total.value)}</tr></tbody></table></section>`;
}

function calendarValue(c) {
  if (c.value === null || c.trades === 0) return '';
  if (c.kind === 'count') return String(c.value);
  if (c.kind === 'money') return money(c.value);
  return c.kind === 'percent' && calendarView().metric === 'winrate' ? `${c.value.toFixed(1)}%` : analyticsFmt(c.value, '%');
}

const tradesText = (n) => `${n} ${n === 1 ? 'trade' : 'trades'}`;

// A sum of money wider than its day or month is shown in its short form (fitFigures), whole in its title;
// any other figure wider than its place ends in an ellipsis.
function calendarFigure(cell) {
  const text = calendarValue(cell);
  if (!text || cell.kind !== 'money') return html`<div class="an-cal-value" title="${text}">${text}</div>`;
  const short = (digits) => analyticsMoneyShort(cell.value, currency(), undefined, { digits });
  return html`<div class="an-cal-value" title="${text}" data-short="${short(3)}" data-shorter="${short(2)}">${text}</div>`;
}

function calendarSection(cal) {
  const view = calendarView();
  const year = cal.year;
  const heading = view.mode === 'year' ? String(year) : `${MONTH_NAMES[cal.month - 1]} ${year}`;
  const arrows = (part) => html`<button class="btn btn-sm an-cal-prev-${part}" data-action="moveAnalyticsCalendar" data-part="${part}" data-delta="-1"><i class="ti ti-chevron-left"></i></button>
    <button class="btn btn-sm an-cal-next-${part}" data-action="moveAnalyticsCalendar" data-part="${part}" data-delta="1"><i class="ti ti-chevron-right"></i></button>`;
  const body = view.mode === 'year'
    ? html`<div class="an-cal-year">${cal.months.map((m) => html`<button class="an-cal-tile ${m.tone}" data-action="openAnalyticsCalendarMonth" data-month="${m.month}">
        <div class="an-cal-name">${MONTH_NAMES[m.month - 1]}</div>${calendarFigure(m)}
        <div class="an-cal-trades">${m.trades ? tradesText(m.trades) : ''}</div></button>`)}</div>`
    : html`<div class="an-cal-month">${['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'].map((d) => html`<div class="an-cal-head">${d}</div>`)}
      ${cal.cells.map((c) => html`<div class="an-cal-day ${c.inMonth ? '' : 'dim'} ${c.trades ? c.tone : ''}" data-date="${c.date}">
        <div class="an-cal-num">${c.dayOfMonth}</div>${calendarFigure(c)}
        <div class="an-cal-trades">${c.trades ? tradesText(c.trades) : ''}</div></div>`)}</div>`;
  const balance = cal.hasMoney
    ? html`${toggle('setAnalyticsCalendar', 'balance', 'initial', view.balance, 'Initial Balance')}${toggle('setAnalyticsCalendar', 'balance', 'current', view.balance, 'Current Balance')}`
    : html`<span class="an-note">Compounded trade %</span>`;
  return html`<section class="an-section an-calendar"><h3>Performance calendar</h3><div class="an-toggles">
    ${toggle('setAnalyticsCalendar', 'metric', 'profit', view.metric, 'Dollar Profit')}
    ${toggle('setAnalyticsCalendar', 'metric', 'return', view.metric, 'Account Return %')}
    ${toggle('setAnalyticsCalendar', 'metric', 'winrate', view.metric, 'Win Rate')}
    ${toggle('setAnalyticsCalendar', 'metric', 'trades', view.metric, 'Total Trades')}
    ${balance}
    ${toggle('setAnalyticsCalendar', 'mode', 'month', view.mode, 'Month')}
    ${toggle('setAnalyticsCalendar', 'mode', 'year', view.mode, 'Year')}</div>
    <div class="an-cal-nav">${view.mode === 'month' ? arrows('month') : ''}${arrows('year')}<span class="an-cal-title">${heading}</span></div>
    ${body}</section>`;
}

function frequencySection(f) {
  const two = (v) => (v === null ? 'N/A' : v.toFixed(2));
  return html`<section class="an-section"><h3>Average trades frequency</h3><div class="an-cards">
    ${card('Trades / active day', two(f.perActiveDay), { tip: 'Completed trades divided by dates containing at least one trade.' })}
    ${card('Trades / week', two(f.perWeek), { tip: 'Completed trades divided by the inclusive filtered calendar span in weeks.' })}
    ${card('Trades / month', two(f.perMonth), { tip: 'Completed trades divided by the inclusive filtered calendar span using 30.4375 days per month.' })}
  </div></section>`;
}

function monteCarloSection(records) {
  const { mc } = analytics();
  // The inputs stay those that made the figures shown.
  const runs = mc?.simulations ?? 1000;
  const trades = mc?.tradesPerSimulation ?? Math.max(1, Math.min(1000, records.length));
  const start = mc?.startBalance ?? (Number(backtest()?.startingBalance) || 10000);
  const result = mc
    ? html`<div class="an-cards">
      ${card('Average balance', money(mc.average))}${card('Median balance', money(mc.median))}
      ${card('Minimum balance', money(mc.minimum))}${card('Maximum balance', money(mc.maximum))}
      ${card('10th–90th percentile', `${money(mc.p10)} – ${money(mc.p90)}`)}
      ${card('Median max drawdown', `${mc.medianMaxDrawdown.toFixed(2)}%`)}</div>`
    : html`<div class="an-note">Run the simulation to resample recorded percentage returns with replacement.</div>`;
  return html`<section class="an-section an-mc"><h3>Monte Carlo Simulation</h3><div class="an-mc-inputs">
    <label>N. simulations <input type="number" class="an-mc-runs" min="100" max="5000" value="${runs}"></label>
    <label>Trades per simulation <input type="number" class="an-mc-trades" min="1" max="1000" value="${trades}"></label>
    <label>Start balance <input type="number" class="an-mc-start" value="${start}"></label>
    <button class="btn btn-sm" data-action="runAnalyticsMonteCarlo">Start simulation</button></div>${result}</section>`;
}

/** The whole page's markup for its figures. */
export function analyticsPageMarkup(d) {
  const bar = filterBar(d.options, analytics().filters);
  const scenarioPanel = scenario ? scenario.panelMarkup(d) : '';
  if (d.empty) return html`<div class="analytics-page">${bar}${scenarioPanel}<div class="an-empty">No completed trades match these filters.</div></div>`;
  const wl = d.winnersAndLosers;
  return html`<div class="analytics-page">${bar}
    ${profitSection(d)}${scenarioPanel}${rrSection(d, threshold())}
    <section class="an-section"><h3>Winners and Losers</h3><div class="an-wl-row">
      ${sideOfResults('Winners', wl.winners, 'Best win', 'wins')}${sideOfResults('Losers', wl.losers, 'Worst loss', 'losses')}</div></section>
    ${sidesSection(d.sides)}
    ${groupTable('Performance by session', d.sessions)}
    <section class="an-section an-time"><h3>Performance by time</h3>${barsMarkup(d.times.bars)}</section>
    <section class="an-section an-day"><h3>Performance by day</h3>${barsMarkup(d.days.bars)}</section>
    ${monthSection(d.months, analytics().monthView)}
    ${calendarSection(d.calendar)}
    ${frequencySection(d.frequency)}
    ${monteCarloSection(d.records)}</div>`;
}

// ---- input ----

function setFilter(key, value) {
  store.update('analytics', { filters: { ...analytics().filters, [key]: value } });
}

function openDateRange() {
  const { from = '', to = '' } = analytics().filters;
  showModal(html`<div class="modal-title">Select date range</div>
    <label class="an-range-field">From <input type="date" id="analytics-range-from" value="${from}"></label>
    <label class="an-range-field">To <input type="date" id="analytics-range-to" value="${to}"></label>
    <div class="modal-actions"><button class="btn" data-action="clearAnalyticsDateRange">Clear</button>
    <button class="btn btn-primary" data-action="applyAnalyticsDateRange">Apply</button></div>`);
}

// A reversed or unreadable range is refused as the journal refuses it; the dialog stays open to correct it.
function applyDateRange() {
  const from = document.getElementById('analytics-range-from')?.value || '';
  const to = document.getElementById('analytics-range-to')?.value || '';
  const problem = dateRangeProblem(from, to);
  if (problem) {
    toast(problem);
    return;
  }
  closeModal();
  store.update('analytics', { filters: { ...analytics().filters, from, to } });
}

function clearDateRange() {
  closeModal();
  store.update('analytics', { filters: { ...analytics().filters, from: '', to: '' } });
}

const setCalendar = (key, value) => changeCalendar({ [key]: value });

/** Keeps the calendar where it shows now (the first view is placed by the data) before a move. */
function calendarPosition() {
  const view = calendarView();
  if (view.year && view.month) return { year: view.year, month: view.month };
  const cal = currentPageData().calendar;
  return cal ? { year: cal.year, month: cal.month ?? 1 } : { year: Number(todayText().slice(0, 4)), month: 1 };
}

const moveCalendar = (part, delta) => changeCalendar(moveCalendarPosition(calendarPosition(), part, delta));
const openCalendarMonth = (month) => changeCalendar({ ...calendarPosition(), mode: 'month', month });

function saveThreshold(element) {
  changeSharedUiSettings(setAnalyticsBreakEvenThreshold(profileState.sharedUiSettings, profileId(), element.value));
}

function runMonteCarlo(element) {
  const root = element.closest('.an-mc');
  const read = (cls, lo, hi, fallback) => {
    const n = Number(root.querySelector(cls)?.value);
    return Number.isFinite(n) ? Math.min(hi, Math.max(lo, n)) : fallback;
  };
  const percents = currentPageData().records.map((r) => r.percent).filter((p) => p !== null);
  const startBalance = read('.an-mc-start', 0, Number.MAX_SAFE_INTEGER, 10000);
  const mc = monteCarlo(percents, {
    simulations: Math.round(read('.an-mc-runs', 100, 5000, 1000)),
    tradesPerSimulation: Math.round(read('.an-mc-trades', 1, 1000, 1)),
    startBalance,
  });
  store.update('analytics', { mc: mc && { ...mc, startBalance } });
}

export const analyticsActions = {
  setAnalyticsFilter: (element) => setFilter(element.dataset.key, element.value),
  clearAnalyticsFilters: () => store.update('analytics', { filters: {} }),
  openAnalyticsDateRange: () => openDateRange(),
  applyAnalyticsDateRange: () => applyDateRange(),
  clearAnalyticsDateRange: () => clearDateRange(),
  setAnalyticsMonthView: (element) =>
    store.update('analytics', { monthView: { ...analytics().monthView, [element.dataset.key]: element.dataset.value } }),
  setAnalyticsCalendar: (element) => setCalendar(element.dataset.key, element.dataset.value),
  moveAnalyticsCalendar: (element) => moveCalendar(element.dataset.part, Number(element.dataset.delta)),
  openAnalyticsCalendarMonth: (element) => openCalendarMonth(Number(element.dataset.month)),
  setAnalyticsBreakEvenThreshold: (element) => saveThreshold(element),
  runAnalyticsMonteCarlo: (element) => runMonteCarlo(element),
};

// ---- the view ----

/** The return chart's hover: the nearest point's texts and a marker on the line. */
function chartHover(root, data, event) {
  const svg = event.target instanceof Element ? event.target.closest('.an-return-svg') : null;
  if (!svg || !data || data.empty || data.series.mode === 'none') return false;
  const box = svg.getBoundingClientRect();
  const { xs, ys } = returnChartGeometry(data.series);
  const x = ((event.clientX - box.left) / box.width) * 900;
  let nearest = 0;
  xs.forEach((px, i) => { if (Math.abs(px - x) < Math.abs(xs[nearest] - x)) nearest = i; });
  const cursor = svg.querySelector('.an-cursor');
  const dot = svg.querySelector('.an-dot');
  cursor.setAttribute('x1', xs[nearest]);
  cursor.setAttribute('x2', xs[nearest]);
  cursor.setAttribute('visibility', 'visible');
  dot.setAttribute('cx', xs[nearest]);
  dot.setAttribute('cy', ys[nearest]);
  dot.setAttribute('visibility', 'visible');
  analyticsTooltip.show(returnPointLines(data.series.points[nearest], data.series.mode, currency()), event);
  return true;
}

export const analyticsView = {
  id: 'analytics',
  mount(root, { listen, subscribe }) {
    let data = null;
    const draw = () => {
      data = currentPageData();
      setMarkup(root, analyticsPageMarkup(data));
      fitFigures(root);
    };
    draw();
    subscribe(draw, { slice: 'analytics' });
    listen(window, 'resize', () => fitFigures(root));
    subscribe(draw, { slice: 'profiles' });
    listen(root, 'mousemove', (event) => {
      if (chartHover(root, data, event)) return;
      for (const svg of root.querySelectorAll('.an-return-svg .an-cursor, .an-return-svg .an-dot')) svg.setAttribute('visibility', 'hidden');
      const tip = event.target instanceof Element ? event.target.closest('[data-tip]') : null;
      if (tip) analyticsTooltip.show([tip.dataset.tip], event);
      else analyticsTooltip.hide();
    });
    listen(root, 'mouseleave', () => analyticsTooltip.hide());
    return () => analyticsTooltip.hide();
  },
};
