// The application page in headless Chromium, served by the browser backend: it loads from the
// embedded bundle under its security policy, reaches the host and gets its window label.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { sharedHostAndBrowser, waitForBridge } from './harness.mjs';

const shared = sharedHostAndBrowser();

test('the page loads, reaches the host as main and keeps no token in its address', async () => {
  const failed = [];
  const page = await shared.browser.newPage();
  page.on('response', (response) => {
    if (response.status() >= 400) failed.push(`${response.status()} ${response.url()}`);
  });
  await page.goto(shared.host.url);
  await waitForBridge(page);
  await page.waitForLoadState('load');
  await page.evaluate(() => document.fonts.ready);
  assert.deepEqual(failed, [], 'every file the page asks for is served');
  assert.equal(await page.evaluate(() => window.quillmarkBridge.currentWindowLabel()), 'main');
  assert.equal(await page.evaluate(() => window.quillmarkBridge.invoke('ai_dev_usage_enabled')), false);
  assert.equal(new URL(page.url()).search, '', 'the token is taken out of the address bar');
  await page.close();
});

test('assets come gzip-compressed with the security headers', async () => {
  const response = await fetch(`${shared.host.origin}/`, { headers: { 'Accept-Encoding': 'gzip' } });
  assert.equal(response.status, 200);
  assert.equal(response.headers.get('content-encoding'), 'gzip');
  assert.equal(response.headers.get('content-type'), 'text/html; charset=utf-8');
  const policy = response.headers.get('content-security-policy');
  for (const directive of ["default-src 'self'", "frame-src 'none'", "object-src 'none'", "base-uri 'none'"]) {
    assert.ok(policy.includes(directive), `${directive} in ${policy}`);
  }
  assert.match(await response.text(), /<title>Quillmark Trading Journal<\/title>/);
  const missing = await fetch(`${shared.host.origin}/no-such-file.js`);
  assert.equal(missing.status, 404);
});
