// Pages as windows in browser mode: labels, reloads, closing with and without interception, and
// the close request of `main`, which the page answers by quitting.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { openAppPage, pollUntil, sharedHostAndBrowser, waitForBridge } from './harness.mjs';

const shared = sharedHostAndBrowser();

const bridgeCall = (page, name, ...args) =>
  page.evaluate(([fn, params]) => window.quillmarkBridge[fn](...params), [name, args]);

async function openWindow(opener, label) {
  const opened = shared.browser.context.waitForEvent('page');
  await bridgeCall(opener, 'createWindow', label, { query: '' });
  const page = await opened;
  assert.equal(await waitForBridge(page), label);
  return page;
}

let main;
test('the first page is main, a second page from the same address gets a label of its own', async () => {
  main = await openAppPage(shared.browser, shared.host);
  assert.equal(await bridgeCall(main, 'currentWindowLabel'), 'main');
  const second = await openAppPage(shared.browser, shared.host);
  const label = await bridgeCall(second, 'currentWindowLabel');
  assert.match(label, /^page-\d+$/);
  assert.deepEqual((await bridgeCall(main, 'listWindows')).sort(), ['main', label].sort());
  await second.close();
});

test('a reloaded page keeps its label', async () => {
  await main.reload();
  assert.equal(await waitForBridge(main), 'main');
  assert.equal((await bridgeCall(main, 'listWindows')).filter((label) => label === 'main').length, 1);
});

test('closing a window closes its page and removes it from the list', async () => {
  const extra = await openWindow(main, 'extra');
  assert.ok((await bridgeCall(main, 'listWindows')).includes('extra'));
  const closed = extra.waitForEvent('close');
  await bridgeCall(main, 'closeWindow', 'extra');
  await closed;
  assert.ok(!(await bridgeCall(main, 'listWindows')).includes('extra'));
  await assert.rejects(bridgeCall(main, 'closeWindow', 'extra'), /window extra not found/);
});

test('a window that intercepts its close decides for itself', async () => {
  const guarded = await openWindow(main, 'guarded');
  await guarded.evaluate(async () => {
    window.closeRequests = 0;
    window.allowClose = false;
    await window.quillmarkBridge.onCloseRequested(async (event) => {
      window.closeRequests += 1;
      if (!window.allowClose) event.preventDefault();
    });
  });
  await bridgeCall(main, 'closeWindow', 'guarded');
  await guarded.waitForFunction(() => window.closeRequests === 1);
  assert.ok((await bridgeCall(main, 'listWindows')).includes('guarded'), 'a prevented close keeps the window');

  await guarded.evaluate(() => {
    window.allowClose = true;
  });
  const closed = guarded.waitForEvent('close');
  await bridgeCall(main, 'closeWindow', 'guarded');
  await closed;
  assert.ok(!(await bridgeCall(main, 'listWindows')).includes('guarded'));
});

test('a page the host forgot asks for its label again and keeps receiving events', async () => {
  await main.evaluate(async () => {
    const session = JSON.parse(sessionStorage.getItem('quillmark.hostSession.v1'));
    await fetch('/_qm/request', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Quillmark-Token': session.run, 'X-Quillmark-Page': session.page },
      body: JSON.stringify({ kind: 'shell', op: 'release' }),
    });
  });
  await main.waitForFunction(async () => (await window.quillmarkBridge.listWindows()).includes('main'));
  await main.evaluate(async () => {
    window.renewed = [];
    await window.quillmarkBridge.listen('after-renewal', (event) => window.renewed.push(event.payload));
  });
  await shared.host.call('ai_dev_usage_enabled');
  await main.evaluate(() => window.quillmarkBridge.emit('after-renewal', 7));
  await main.waitForFunction(() => window.renewed.length === 1);
  assert.equal(await bridgeCall(main, 'currentWindowLabel'), 'main');
});

test('a client acting as a window from node asks for its token again once the host forgot it', async () => {
  await main.evaluate(async () => {
    window.fromAgent = [];
    await window.quillmarkBridge.listen('from-agent', (event) => window.fromAgent.push(event));
  });
  const rules = shared.host.agent('trading-rules');
  const emit = (payload) => rules.request({ kind: 'shell', op: 'emit', event: 'from-agent', payload, target: null });
  await emit(1);
  // What the host does to an agent left idle too long: it forgets its token.
  await rules.request({ kind: 'shell', op: 'release' });
  await emit(2);
  await main.waitForFunction(() => window.fromAgent.length === 2);
  assert.deepEqual(await main.evaluate(() => window.fromAgent.map((event) => [event.payload, event.source])),
    [[1, 'trading-rules'], [2, 'trading-rules']]);
});

test('a main tab that comes back after another tab took main opens as a page of its own', async () => {
  const observer = shared.host.agent('e2e-window-list');
  const listed = async () => {
    const reply = await observer.request({ kind: 'shell', op: 'list' });
    return reply.ok ? reply.value : [];
  };
  await main.goto('about:blank');
  await pollUntil(async () => !(await listed()).includes('main'), 'main to be let go');
  const other = await openAppPage(shared.browser, shared.host);
  assert.equal(await bridgeCall(other, 'currentWindowLabel'), 'main');
  await main.goBack();
  const label = await waitForBridge(main);
  assert.match(label, /^page-\d+$/);
  await main.waitForFunction(() => window.__quillmarkStartupComplete === true);
  assert.equal(await main.isVisible('#quillmark-startup-recovery'), false, 'no start-up failure shown');
  assert.deepEqual((await listed()).filter((l) => l === 'main' || l === label).sort(), [label, 'main'].sort());
  // The tab that holds main now is the one the last test quits from.
  await main.close();
  main = other;
});

// Last: the page's quit ends the host.
test('a close request of main is kept by the host, which tells the page to quit; the page ends the host with 0', async () => {
  await main.evaluate(async () => {
    window.quitRequests = [];
    await window.quillmarkBridge.listen('quillmark-native-quit-request', (event) => window.quitRequests.push(event));
  });
  await bridgeCall(main, 'closeWindow', 'main');
  await main.waitForFunction(() => window.quitRequests.length === 1);
  assert.deepEqual(await main.evaluate(() => window.quitRequests[0]), {
    event: 'quillmark-native-quit-request',
    payload: null,
    source: null,
  });
  assert.ok(!main.isClosed());
  assert.equal(await shared.host.exited, 0);
});
