// The page boots on an empty data folder, and a window opened by its label alone runs its own boot.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { installTestHooks, openAppPage, sharedHostAndBrowser } from './harness.mjs';

const shared = sharedHostAndBrowser();

const bootDone = (page) => page.waitForFunction(() => window.__quillmarkStartupComplete === true);

test('an empty data folder boots without page errors and renders the themed frame', async () => {
  const page = await shared.browser.newPage();
  const consoleErrors = [];
  const pageErrors = [];
  page.on('console', (m) => m.type() === 'error' && consoleErrors.push(m.text()));
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  await page.goto(shared.host.url);
  await bootDone(page);
  assert.deepEqual(pageErrors, []);
  assert.deepEqual(consoleErrors, []);
  const frame = await page.evaluate(() => ({
    body: document.body.className,
    app: document.getElementById('app').children.length,
    panelShown: document.getElementById('quillmark-startup-recovery').classList.contains('visible'),
    started: window.__quillmarkMainStarted,
  }));
  assert.match(frame.body, /(^| )theme-(white|gray|black|green|custom)( |$)/);
  assert.ok(frame.app > 0, 'the frame has content');
  assert.equal(frame.panelShown, false);
  assert.equal(frame.started, true);
  await page.close();
});

test('a trading-rules window opened without its query routes by its label', async () => {
  const main = await openAppPage(shared.browser, shared.host);
  await bootDone(main);
  const opened = shared.browser.context.waitForEvent('page');
  await main.evaluate(() => window.quillmarkBridge.createWindow('trading-rules', { query: '' }));
  const rules = await opened;
  await bootDone(rules);
  await installTestHooks(rules);
  const seen = await rules.evaluate(() => ({
    search: location.search,
    label: window.quillmarkBridge.currentWindowLabel(),
    secondary: window.qm.app.store.get('app').isSecondaryQuillmarkWindow,
    journalStarted: window.__quillmarkMainStarted === true,
    tabs: document.querySelectorAll('.tabs .tab').length,
  }));
  assert.deepEqual(seen, { search: '', label: 'trading-rules', secondary: true, journalStarted: false, tabs: 0 });
  await rules.close();
  await main.close();
});
