import { startFeedFake } from '../fakes/feed-fake-process.mjs';
import { launchBrowser, openAppPage, startHost } from './harness.mjs';
import { booted, journalEntry, readyBacktestState, seededDataDir } from './profile_fixtures.mjs';
const START = '2024-01-02', END = '2024-01-31';
const backtest = readyBacktestState({ symbols: ['EURUSD', 'GER40'], startDate: START, endDate: END });
const feed = await startFeedFake();
const data = await seededDataDir({
  'data/global.json': { profiles: [journalEntry('p1', 'Two markets', 'backtest')], activeProfileId: 'p1', theme: process.env.THEME ?? 'black' },
  'data/profiles/p1.json': { trades: [], backtest },
});
const host = await startHost({ dataDir: data.xdg, env: feed.env });
for (const symbol of ['EURUSD', 'DEUIDXEUR']) await host.call('download_dukascopy_m1', { symbol, fromDate: START, toDate: END, priceType: 'mid', profileId: 'p1' });
const browser = await launchBrowser();
try {
  for (const [w, h] of [[1000, 800], [480, 600]]) {
    const page = await booted(await openAppPage(browser, host));
    await page.setViewportSize({ width: w, height: h });
    await page.evaluate(() => window.qm.themes.setTheme('black'));
    await page.click('.tabs [data-view="charts"]');
    await page.waitForFunction(() => window.qm.backtest.backtestWorkspaceState().mounted);
    for (let i = 0; i < 30; i += 1) await page.click('#bt-step');
    const close = await page.evaluate(() => window.qm.backtest.backtestWorkspaceParts().replay.currentCandle().close);
    await page.fill('#bt-sl', String(close - 0.002));
    await page.fill('#bt-tp', String(close + 0.0005));
    await page.click('.bt-buy');
    for (let i = 0; i < 10; i += 1) await page.click('#bt-step');
    await page.mouse.move(w / 2, 300);
    await page.screenshot({ path: `/tmp/bw-shots/workspace-${w}.png`, fullPage: true });
    await page.click('.bt-goto-menu summary');
    await page.screenshot({ path: `/tmp/bw-shots/goto-${w}.png` });
    await page.click('[data-action="openReplayJumpSettings"]');
    await page.screenshot({ path: `/tmp/bw-shots/settings-${w}.png` });
    await page.click('#modal [data-page="skip"]');
    await page.screenshot({ path: `/tmp/bw-shots/skip-${w}.png` });
    await page.click('#modal [data-action="closeModal"]');
    await page.evaluate(() => window.qm.profiles.renderProfileSelector());
    await page.click('.profile-new');
    await page.click('.profile-choice:has-text("Backtesting")');
    await page.waitForSelector('#modal [data-action="randomBacktestStart"]');
    await page.click('#modal [data-balance="50000"]');
    await page.fill('#bt-market-search', 'ger');
    await page.screenshot({ path: `/tmp/bw-shots/creator-${w}.png` });
    console.log(w, 'balance', await page.inputValue('#bt-balance'), 'errors', page.pageErrors.map(String));
    await page.close();
  }
} finally {
  await browser.close(); await host.stop(); feed.stop(); await data.remove();
}
