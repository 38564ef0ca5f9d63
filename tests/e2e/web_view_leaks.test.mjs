// Fifty view switches leave nothing behind: listeners, timers, observers, store subscriptions and
// bus handlers started by a mount end with it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { openAppPage, sharedHostAndBrowser } from './harness.mjs';

let page;
sharedHostAndBrowser(async ({ host, browser }) => {
  page = await openAppPage(browser, host);
  await page.waitForFunction(() => window.__quillmarkStartupComplete === true);
});

test('switching views 50 times leaves no listener, timer, observer or subscription of earlier mounts', async () => {
  const seen = await page.evaluate(() => {
    const { app } = window.qm;
    const live = () => ({ ...app.liveScopes(), subscriptions: app.store.subscriberCount(), busHandlers: app.bus.count() });
    // A view that starts one of everything a mount can start.
    app.registerView({
      id: 'leakProbe',
      mount(root, ctx) {
        ctx.listen(window, 'resize', () => {});
        ctx.listen(root, 'click', () => {});
        ctx.timeout(() => {}, 60_000);
        ctx.interval(() => {}, 60_000);
        ctx.observer(new MutationObserver(() => {})).observe(root, { childList: true });
        ctx.observer(new ResizeObserver(() => {})).observe(root);
        ctx.subscribe(() => {});
        ctx.on('trades:changed', () => {});
        return () => root.replaceChildren();
      },
    });
    // The counts are read on a view that starts nothing, so a feature's own view changes nothing.
    app.registerView({ id: 'quietProbe', mount: () => () => {} });
    app.navigate('quietProbe');
    const baseline = live();
    app.navigate('leakProbe');
    const probing = live();
    const order = ['leakProbe', 'weekly', 'profileSelector', 'leakProbe', 'settings', 'journal', 'analytics', 'leakProbe'];
    for (let i = 0; i < 50; i += 1) app.navigate(order[i % order.length]);
    app.navigate('quietProbe');
    return { baseline, probing, after: live() };
  });
  assert.deepEqual(seen.after, seen.baseline);
  assert.deepEqual(
    {
      listeners: seen.probing.listeners - seen.baseline.listeners,
      timers: seen.probing.timers - seen.baseline.timers,
      observers: seen.probing.observers - seen.baseline.observers,
      subscriptions: seen.probing.subscriptions - seen.baseline.subscriptions,
      busHandlers: seen.probing.busHandlers - seen.baseline.busHandlers,
    },
    { listeners: 2, timers: 2, observers: 2, subscriptions: 1, busHandlers: 1 },
    'the counts see what a mount starts',
  );
});
