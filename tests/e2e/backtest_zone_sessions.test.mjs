// Session High/Low set to "Chart timezone" on the backtest chart, in browser mode against the
// feed fake: its sessions are reckoned in the chart's display zone, and follow a change of the
// zone at once, without a replay step.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';

import { journalEntry, readyBacktestState, startSeeded } from './profile_fixtures.mjs';

const SESSIONS = { id: 's1', kind: 'sessionhl', options: { timezone: 'chart', londonEnabled: false, nyEnabled: false }, style: {} };

let seeded;
before(async () => {
  seeded = await startSeeded({
    'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'Zones', 'backtest')], activeProfileId: 'p1' },
    'data/profiles/p1.json': {
      trades: [],
      backtest: {
        ...readyBacktestState({ symbols: ['EURUSD'], startDate: '2024-01-02', endDate: '2024-01-05' }),
        chartTools: { version: 2, bySymbol: { EURUSD: { drawings: [], indicators: [SESSIONS] } } },
      },
    },
  }, undefined, { feed: { options: ['walk'] } });
  await seeded.host.call('download_dukascopy_m1', { symbol: 'EURUSD', fromDate: '2024-01-02', toDate: '2024-01-05', priceType: 'mid', profileId: 'p1' });
});

// The hours (UTC) the shown Asian sessions start at.
const starts = (page) => page.evaluate(() => window.qm.backtest.chartTrading().chartState.chartTools.indicators().state().ranges
  .flatMap((r) => r.items.map((item) => new Date(item.start * 1000).toISOString().slice(11, 16))));

test('"Chart timezone" sessions follow the chart\'s display zone, also when it changes', async () => {
  const page = await seeded.open();
  await page.setViewportSize({ width: 1000, height: 800 });
  await page.evaluate(() => window.qm.app.runAction('openBacktestCharts', document.body));
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().mounted);
  await page.waitForSelector('[data-bt-tool-rail] .chart-rail-button');
  // On to a day whose Asian session has ended.
  for (let i = 0; i < 8 && !(await starts(page)).length; i += 1) {
    const present = (await page.evaluate(() => window.qm.backtest.backtestWorkspaceState())).present;
    await page.click('#bt-next-session');
    await page.waitForFunction((p) => window.qm.backtest.backtestWorkspaceState().present !== p, present);
  }
  // New York (the zone a profile starts in): 19:00 to midnight is 00:00Z to 05:00Z.
  assert.deepEqual([...new Set(await starts(page))], ['00:00']);
  await page.click('#bt-clock');
  await page.selectOption('#modal #bt-timezone', 'UTC:1');
  await page.click('#modal [data-action="saveReplayChartSettings"]');
  await page.waitForSelector('#modal', { state: 'detached' });
  // At UTC+1: 18:00Z to 23:00Z.
  await page.waitForFunction(() => window.qm.backtest.chartTrading().chartState.chartTools.indicators().state().ranges
    .some((r) => r.items.length && r.items.every((item) => new Date(item.start * 1000).getUTCHours() === 18)));
  assert.deepEqual(page.pageErrors, []);
  await page.close();
});
