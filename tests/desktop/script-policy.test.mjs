// The desktop backend serves the app page with the same script policy: user text rendered by the
// page is text, and markup that reached the page unescaped runs no handler.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { probeBinary, startDesktop, waitFor } from './desktop-harness.mjs';

const NAME = '<img src=x onerror="window.__injected = true">';

test('a profile name with markup renders as text and an injected handler never runs', async (t) => {
  const desktop = await startDesktop();
  t.after(desktop.stop);
  const host = desktop.launch(probeBinary);
  await host.waitForBridge();

  const rendered = await host.page(`
    const { app, profiles } = (await import('./app.js')).testHooks;
    window.violations = [];
    document.addEventListener('securitypolicyviolation', (event) => window.violations.push(event.violatedDirective));
    profiles.profileState.profiles.push({ id: 'p1', name: ${JSON.stringify(NAME)}, type: 'journal', createdAt: 'x' });
    app.navigate('profileSelector');
    return {
      name: document.querySelector('.profile-card-name')?.textContent ?? null,
      images: document.querySelectorAll('#app img[src="x"]').length,
    };`);
  assert.deepEqual(rendered, { name: NAME, images: 0 });

  await host.page(`
    const box = document.createElement('div');
    box.innerHTML = ${JSON.stringify(NAME)};
    document.body.append(box);
    return true;`);
  const violations = await waitFor('the policy to refuse the handler', () =>
    host.page('return window.violations.length ? window.violations : null;'));
  assert.match(violations.join(), /script-src/);
  assert.equal(await host.page('return window.__injected ?? null;'), null);
});
