// The shared bridge suite against the browser backend: a page opened by the host's address is
// the peer (`main`), and a window it creates runs the suite.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { bridgePeer, bridgeSuite } from '../bridge/bridge-suite.mjs';
import { openAppPage, sharedHostAndBrowser, waitForBridge } from './harness.mjs';

const shared = sharedHostAndBrowser();

async function runInPage(page, fn, arg) {
  return page.evaluate(
    ([source, argument]) => {
      const f = new Function(`return (${source});`)();
      return f(window.quillmarkBridge, argument);
    },
    [fn.toString(), arg],
  );
}

test('the bridge suite passes in a window created by another page', async () => {
  const main = await openAppPage(shared.browser, shared.host);
  assert.equal(await runInPage(main, bridgePeer), 'main');

  const opened = shared.browser.context.waitForEvent('page');
  await main.evaluate(() => window.quillmarkBridge.createWindow('bridge-suite', { query: 'suite=1', title: 'Suite' }));
  const suitePage = await opened;
  assert.equal(await waitForBridge(suitePage), 'bridge-suite');
  assert.equal(new URL(suitePage.url()).search, '?suite=1', 'the page keeps its own query');
  assert.equal(new URL(suitePage.url()).hash, '', 'the tokens leave the address');

  const result = await runInPage(suitePage, bridgeSuite, { peer: 'main', label: 'bridge-suite' });
  assert.deepEqual(result.failed, []);
  assert.ok(result.passed.length >= 9, `passed: ${result.passed}`);
  assert.equal(await suitePage.title(), 'Suite');
});

test('a request the host cannot read is rejected with the host\'s text naming the problem', async () => {
  const page = await openAppPage(shared.browser, shared.host);
  const rejection = await page.evaluate(() =>
    window.quillmarkBridge.invoke('read_json', { key: '\ud800' }).then(
      () => 'resolved',
      (error) => String(error),
    ),
  );
  assert.equal(rejection, 'A request holds a lone surrogate escape (\\uD800 to \\uDFFF unpaired).');
});
