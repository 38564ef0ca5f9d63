// A journal trade whose history chart comes from the feed fake: the host and browser a chart test
// file shares, and the clicks that open the trade's chart.
import { after, before } from 'node:test';

import { startFeedFake } from '../fakes/feed-fake-process.mjs';
import { launchBrowser, startHost } from './harness.mjs';
import { journalEntry, seededDataDir } from './profile_fixtures.mjs';

const trade = {
  id: 't1', pair: 'EURUSD', date: '2024-01-10', day: 'Wednesday', result: 'Win', direction: 'Long',
  replay: { datasetId: '', entryAt: '2024-01-10T09:30', timeZone: 'America/New_York' },
};

/**
 * Before the file's tests: the feed fake, a data folder whose journal profile holds the trade "t1",
 * a host that downloaded its days and a browser, then `ready(fixture)`, the file's own set-up (a
 * file's separate `before` hooks keep no order). The answer's `feed`, `data`, `host` and `browser`
 * are filled then; after the file's tests they are closed in reverse order. `feed` holds the feed
 * fake's options ({ options: ['walk'] } for prices that move).
 */
export function tradeChartFixture({ ready = async () => {}, feed = {} } = {}) {
  const fixture = {};
  before(async () => {
    fixture.feed = await startFeedFake(feed);
    fixture.data = await seededDataDir({
      'data/global.json': { profiles: [journalEntry('p1', 'Journal')], activeProfileId: 'p1' },
      'data/profiles/p1.json': { trades: [trade] },
    });
    fixture.host = await startHost({ dataDir: fixture.data.xdg, env: fixture.feed.env });
    await fixture.host.call('download_dukascopy_m1', { symbol: 'EURUSD', fromDate: '2024-01-09', toDate: '2024-01-11', priceType: 'mid' });
    fixture.browser = await launchBrowser();
    await ready(fixture);
  });
  after(async () => {
    for (const close of [() => fixture.browser?.close(), () => fixture.host?.stop(), () => fixture.feed?.stop(), () => fixture.data?.remove()]) await close();
  });
  return fixture;
}

/** Opens the trade's history chart from its card and waits until the chart has a data point. */
export async function openTradeChart(page) {
  await page.waitForSelector('.trade-card[data-trade-id="t1"]');
  await page.click('.trade-card[data-trade-id="t1"]');
  await page.waitForFunction(() => !document.getElementById('trade-replay-open')?.disabled);
  await page.click('#trade-replay-open');
  await page.waitForSelector('[data-chart-surface] [data-chart-plot] canvas');
  await page.waitForFunction(() => window.qm.chartTools.referenceChartProbe()?.point(0, 1) !== null);
  await page.locator('.chart-surface-workspace').scrollIntoViewIfNeeded();
}
