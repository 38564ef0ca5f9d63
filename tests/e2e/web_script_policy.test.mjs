// The pages run no inline script: the served policy has no 'unsafe-inline' for scripts, a profile
// named with markup shows as text, and even markup that reached the page unescaped runs nothing.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { openAppPage } from './harness.mjs';
import { booted, journalEntry, startSeeded } from './profile_fixtures.mjs';

const NAME = '<img src=x onerror="window.__injected = true">';

test('the script policy refuses inline script and a markup profile name runs nothing', async () => {
  const { host, browser } = await startSeeded({
    'data/global.json': { profiles: [journalEntry('p1', NAME)], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [] },
  });
  for (const path of ['/', '/index.html', '/app.js']) {
    const policy = (await fetch(host.origin + path)).headers.get('content-security-policy') ?? '';
    const scriptSrc = policy.split(';').map((d) => d.trim()).find((d) => d.startsWith('script-src'));
    assert.equal(scriptSrc, "script-src 'self'", path);
  }

  const page = await booted(await openAppPage(browser, host));
  await page.evaluate(() => {
    window.violations = [];
    document.addEventListener('securitypolicyviolation', (event) => window.violations.push(event.violatedDirective));
  });
  // The name in the top bar and on the selector card is text, never an element.
  assert.equal(await page.locator('.brand-sub').textContent(), ` ${NAME} · Live Journal — 0 trades`);
  await page.evaluate(() => window.qm.profiles.renderProfileSelector());
  assert.equal(await page.textContent('.profile-card-name'), NAME);
  assert.equal(await page.locator('#app img[src="x"]').count(), 0);

  // Markup that got past the escaping: the image fails to load and the policy keeps its handler from running.
  await page.evaluate((name) => {
    const box = document.createElement('div');
    box.innerHTML = name;
    document.body.append(box);
  }, NAME);
  await page.waitForFunction(() => window.violations.length > 0);
  assert.equal(await page.evaluate(() => window.__injected), undefined);
  assert.match((await page.evaluate(() => window.violations)).join(), /script-src/);
  assert.deepEqual(page.pageErrors, []);
});
