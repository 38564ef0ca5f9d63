// A backtest profile made through the creator, as a trader makes one.
import assert from 'node:assert/strict';

async function addMarket(page, query, symbol) {
  await page.fill('#bt-market-search', '');
  await page.locator('#bt-market-search').pressSequentially(query);
  await page.click(`#modal .bt-market-result[data-symbol="${symbol}"]`);
}

/**
 * Creates a backtest profile named `name` through the creator on `markets` ([query, symbol]) from
 * 8 January 2024, from the profile selector, with hedging off for the markets `hedgingOff` ("More
 * options"), and waits until its workspace shows and its downloads ended.
 */
export async function createBacktestProfile(page, name, markets, { hedgingOff = [] } = {}) {
  await page.evaluate(() => window.qm.profiles.renderProfileSelector());
  await page.click('.profile-new');
  await page.click('.profile-choice:has-text("Backtesting")');
  await page.waitForSelector('#modal [data-action="randomBacktestStart"]');
  await page.fill('#bt-name', name);
  await page.fill('#bt-start', '2024-01-08');
  await page.dispatchEvent('#bt-start', 'change');
  while (await page.locator('#modal [data-action="removeBacktestMarket"]').count()) {
    await page.click('#modal [data-action="removeBacktestMarket"] >> nth=0');
  }
  for (const [query, symbol] of markets) await addMarket(page, query, symbol);
  assert.equal(await page.textContent('#bt-market-count'), `${markets.length} / 5 selected`);
  if (hedgingOff.length) {
    await page.click('#modal [data-action="showBacktestCreatorTab"][data-tab="more"]');
    for (const symbol of hedgingOff) await page.uncheck(`#bt-hedging-${symbol}`);
  }
  await page.click('#bt-create');
  await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().mounted, null, { timeout: 90_000 });
  await page.waitForFunction(() => !window.qm.app.store.get('marketData').running, null, { timeout: 120_000 });
}
