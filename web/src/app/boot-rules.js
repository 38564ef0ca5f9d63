// Window routing of the boot, decided without a page.

/** Which boot a window runs: its query string or its label decides, because some shells drop the query. */
export function windowRoute({ search = '', label = '' } = {}) {
  if (search.includes('backtest-charts') || label === 'backtest-charts') return 'backtest-charts';
  if (search.includes('trading-rules') || label === 'trading-rules') return 'trading-rules';
  return 'main';
}
