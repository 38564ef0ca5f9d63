// An async command through the real page bridge: while a download waits on a held feed request,
// sync commands answer at once; its progress events and its reply arrive afterwards, at the
// window that asked only, naming the series.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { launchBrowser, openAppPage, startHost, waitForBridge } from './harness.mjs';

// A feed that holds every request until released, then answers 404 ("no such day"). Loopback
// only, part of this test process, closed in after().
const held = [];
let released = false;
let firstRequest;
const feedAsked = new Promise((resolve) => {
  firstRequest = resolve;
});
const feed = createServer((request, response) => {
  firstRequest();
  if (released) {
    response.writeHead(404).end();
  } else {
    held.push(response);
  }
});

let host;
let browser;
before(async () => {
  await new Promise((resolve) => feed.listen(0, '127.0.0.1', resolve));
  host = await startHost({ env: { QUILLMARK_FEED_URL: `http://127.0.0.1:${feed.address().port}` } });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await host?.stop();
  for (const response of held) response.destroy();
  feed.close();
});

test('sync commands answer while an async command waits; its events and reply come later', async () => {
  const page = await openAppPage(browser, host);
  await page.evaluate(async () => {
    window.progress = [];
    await window.quillmarkBridge.listen('dukascopy-progress', (event) => window.progress.push(event));
    window.download = window.quillmarkBridge
      .invoke('download_dukascopy_m1', { symbol: 'EURUSD', fromDate: '2024-01-03', toDate: '2024-01-03', priceType: 'bid' })
      .then((value) => ({ settled: 'resolved', value }), (error) => ({ settled: 'rejected', error: String(error), code: error.code }));
  });
  await feedAsked;

  for (const key of ['global', 'probe_a', 'probe_b']) {
    assert.equal(await page.evaluate((k) => window.quillmarkBridge.invoke('read_json', { key: k }), key), null);
  }
  assert.equal(await page.evaluate(() => Promise.race([window.download, 'pending'])), 'pending');

  released = true;
  for (const response of held.splice(0)) response.writeHead(404).end();
  const outcome = await page.evaluate(() => window.download);
  assert.ok(['resolved', 'rejected'].includes(outcome.settled), JSON.stringify(outcome));
  if (outcome.settled === 'rejected') assert.equal(typeof outcome.code, 'string');
  const progress = await page.evaluate(() => window.progress);
  assert.ok(progress.length > 0, 'progress events reached the page');
  assert.equal(progress[0].source, null, 'events of the host have no source window');
});

test('progress events go only to the window that asked and name the series', async () => {
  released = true;
  const page = await openAppPage(browser, host);
  const opened = browser.context.waitForEvent('page');
  await page.evaluate(() => window.quillmarkBridge.createWindow('backtest-charts', { query: '' }));
  const other = await opened;
  assert.equal(await waitForBridge(other), 'backtest-charts');
  const listenIn = (target) => target.evaluate(async () => {
    window.heard = [];
    window.sentinel = new Promise((resolve) => {
      window.quillmarkBridge.listen('quillmark-test-sentinel', () => resolve());
    });
    await window.quillmarkBridge.listen('dukascopy-progress', ({ payload }) => window.heard.push(payload));
  });
  await listenIn(page);
  await listenIn(other);

  await page.evaluate(() => window.quillmarkBridge.invoke('download_dukascopy_m1', {
    symbol: 'EURUSD', fromDate: '2024-01-08', toDate: '2024-01-09', priceType: 'ask', profileId: 'bt-series',
  }));
  // A broadcast after the run: once the other window has it, any progress sent there has arrived.
  await page.evaluate(() => window.quillmarkBridge.emit('quillmark-test-sentinel', {}));
  await other.evaluate(() => window.sentinel);
  await page.evaluate(() => window.sentinel);

  const heard = await page.evaluate(() => window.heard);
  assert.ok(heard.length > 0, 'the asking window heard its progress');
  for (const progress of heard) {
    assert.deepEqual([progress.symbol, progress.priceType, progress.profileId], ['EURUSD', 'ask', 'bt-series'], JSON.stringify(progress));
  }
  assert.equal(heard.at(-1).stage, 'complete');
  assert.deepEqual(await other.evaluate(() => window.heard), [], 'another window hears none of it');
});
