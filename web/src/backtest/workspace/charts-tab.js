// The Charts tab: in a backtest profile it opens the profile's workspace (and stays as a page with
// the control that opens it again, for when the workspace lives in a window of its own); in a
// journal profile it says that its charts have no window yet instead of showing an empty page.
import { slotMarkup } from '../../app/index.js';
import { html } from '../../lib/index.js';

export const CHARTS_VIEW = 'charts';
export const JOURNAL_CHARTS_TEXT = 'Charts for journal profiles open in their own window, which is not available yet. Open a backtest profile to replay markets.';

/** The page behind the Charts tab for a profile of `type`. */
export function chartsTabMarkup(type) {
  if (type !== 'backtest') {
    const command = slotMarkup('charts:journal');
    return html`<div class="card charts-tab">${command.length ? command : html`<p>${JOURNAL_CHARTS_TEXT}</p>`}</div>`;
  }
  return html`<div class="card charts-tab"><div class="card-title">Backtesting charts</div>
  <p>The backtest workspace replays this profile's markets.</p>
  <button class="btn btn-primary" data-action="openBacktestCharts">Open backtest workspace</button></div>`;
}
