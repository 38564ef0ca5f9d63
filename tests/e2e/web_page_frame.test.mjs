// The page frame's shared pieces in a real page: the one modal, the toast, views, the reveal and the start guard.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { hostBinary, openAppPage, sharedHostAndBrowser } from './harness.mjs';

let page;
sharedHostAndBrowser(async ({ host, browser }) => {
  page = await openAppPage(browser, host);
  await page.waitForFunction(() => window.__quillmarkStartupComplete === true);
  await page.evaluate(showJournalFrame);
});

// With no profile the first screen may be the selector or the onboarding; rendering puts the frame
// back in their place, as entering a profile does.
function showJournalFrame() {
  window.qm.app.closeModal();
  window.qm.app.render();
}

test('a second modal replaces the first, whose _onClose runs once; only the backdrop closes it', async () => {
  const seen = await page.evaluate(() => {
    window.closes = 0;
    const { html } = window.qm.lib;
    window.qm.app.showModal(html`<p id="first">one</p>`);
    document.getElementById('modal')._onClose = () => { window.closes += 1; };
    window.qm.app.showModal(html`<p id="second">two</p>`, 'modal-filters');
    return {
      modals: document.querySelectorAll('#modal').length,
      first: Boolean(document.getElementById('first')),
      boxClass: document.querySelector('.modal-box').className,
      closes: window.closes,
    };
  });
  assert.deepEqual(seen, { modals: 1, first: false, boxClass: 'modal-box modal-filters', closes: 1 });
  const box = await page.locator('#second').boundingBox();
  await page.mouse.click(box.x + 2, box.y + 2);
  assert.equal(await page.locator('#modal').count(), 1, 'a click inside the box keeps it open');
  await page.mouse.click(5, 5);
  assert.equal(await page.locator('#modal').count(), 0, 'a click on the backdrop closes it');
  assert.equal(await page.evaluate(() => window.closes), 1);
});

test('the toast shows one message and never a conflict the host reports', async () => {
  const texts = await page.evaluate(async () => {
    window.qm.app.toast('First');
    window.qm.app.toast('Second');
    const shown = document.getElementById('toast').textContent;
    // A real compare-and-save conflict: the stored profile is not the one this write expects.
    const { invoke } = window.qm.profiles.qmStore;
    await invoke('write_json', { key: 'profile_toastcheck', value: { trades: [] }, expected: null });
    const conflict = await invoke('write_json', { key: 'profile_toastcheck', value: { trades: [1] }, expected: { trades: [2] } })
      .then(() => null, (error) => error);
    window.qm.app.toast(conflict);
    return [shown, document.getElementById('toast').textContent, String(conflict).startsWith('Another window saved this profile.')];
  });
  assert.deepEqual(texts, ['Second', 'Second', true]);
});

test('switching views keeps the top bar and marks the tab; render rebuilds it', async () => {
  const seen = await page.evaluate(() => {
    const bar = document.querySelector('.brand');
    window.qm.app.navigate('weekly');
    const kept = document.querySelector('.brand') === bar;
    const active = document.querySelector('.tab.active')?.dataset.view;
    window.qm.profiles.profileState.trades = [{ id: 'a' }];
    window.qm.app.render();
    const sub = document.querySelector('.brand-sub').textContent;
    window.qm.profiles.profileState.trades = [];
    window.qm.app.navigate('journal');
    return { kept, active, sub, rebuilt: document.querySelector('.brand') !== bar };
  });
  assert.deepEqual(seen, { kept: true, active: 'weekly', sub: ' Strategy · Live Journal — 1 trade', rebuilt: true });
});

test('a reveal without words shows the markup at once; a reveal ends with the exact markup', async () => {
  const seen = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const a = document.createElement('div');
        const b = document.createElement('div');
        document.body.append(a, b);
        let immediate = false;
        window.qm.app.typewriterReveal(a, '<br><hr>', () => { immediate = a.innerHTML === '<br><hr>'; });
        const markup = window.qm.lib.fmt('**Plan:** wait for the retest. Then enter on the close, not before.');
        window.qm.app.typewriterReveal(b, markup, () => resolve({ immediate, exact: b.innerHTML === markup }));
      }),
  );
  assert.deepEqual(seen, { immediate: true, exact: true });
});

test('startApp starts the journal once per page load', async () => {
  const loads = await page.evaluate(async () => {
    const before = window.qm.app.startStepRuns().loadProfiles;
    await window.qm.app.startApp();
    await window.qm.app.startApp();
    return window.qm.app.startStepRuns().loadProfiles - before;
  });
  assert.equal(loads, 0);
});

test('the browser context menu is kept for text fields only', async () => {
  const prevented = await page.evaluate(() => {
    const field = document.createElement('textarea');
    document.body.append(field);
    const fire = (target) => !target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    const out = { page: fire(document.querySelector('.brand')), field: fire(field) };
    field.remove();
    return out;
  });
  assert.deepEqual(prevented, { page: true, field: false });
});

test('a host event reaches its handler and the bus as host:<name>', async () => {
  const heard = await page.evaluate(async () => {
    const { bus } = window.qm.app;
    const got = new Promise((resolve) => bus.on('host:quillmark-profile-trades-deleted', resolve));
    await window.quillmarkBridge.emit('quillmark-profile-trades-deleted', { profileId: 'none', token: 't' });
    const message = await got;
    return { event: message.event, payload: message.payload };
  });
  assert.deepEqual(heard, { event: 'quillmark-profile-trades-deleted', payload: { profileId: 'none', token: 't' } });
});

test('a modal takes the focus, keeps Tab among its own controls, closes on Escape and gives the focus back', async () => {
  await page.evaluate(() => {
    const { html } = window.qm.lib;
    const opener = document.createElement('button');
    opener.id = 'opener';
    document.body.appendChild(opener);
    opener.focus();
    window.qm.app.showModal(html`<h3>Name it</h3><input id="m-name" aria-label="Name"><button class="btn" id="m-cancel">Cancel</button><button class="btn" id="m-ok">OK</button>`);
  });
  const focused = () => page.evaluate(() => document.activeElement?.id);
  assert.equal(await focused(), 'm-name');
  const walk = [];
  for (let i = 0; i < 4; i += 1) {
    await page.keyboard.press('Tab');
    walk.push(await focused());
  }
  assert.deepEqual(walk, ['m-cancel', 'm-ok', 'm-name', 'm-cancel']);
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(), 'm-ok');
  assert.deepEqual(await page.evaluate(() => [document.querySelector('.modal-box').getAttribute('role'), document.querySelector('.modal-box').getAttribute('aria-modal')]), ['dialog', 'true']);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#modal').count(), 0);
  assert.equal(await focused(), 'opener');
  await page.evaluate(() => document.getElementById('opener').remove());
});

test('a screen this version lacks shows a name and a note, not a blank page', async () => {
  const shown = await page.evaluate(() => {
    window.qm.app.navigate('reports');
    const text = document.querySelector('.empty-view')?.innerText ?? '';
    window.qm.app.navigate('journal');
    return text;
  });
  assert.match(shown, /Nothing to show/);
  assert.match(shown, /not part of this version yet/);
});

test('the header, the settings page and the update card say the version the program says', async () => {
  const { stdout } = await promisify(execFile)(hostBinary, ['--version']);
  const version = /^Quillmark Trading Journal (\d+\.\d+\.\d+)\n$/.exec(stdout)?.[1];
  assert.ok(version, stdout);
  assert.equal(await page.textContent('.brand-ver'), `v${version}`);
  await page.evaluate(() => window.qm.app.navigate('settings'));
  await page.waitForSelector('.quillmark-update-version');
  assert.match(await page.textContent('.quillmark-update-version'), new RegExp(`^Version ${version.replaceAll('.', '\\.')}\\b`));
  assert.ok((await page.innerText('#view-content')).includes(`Version ${version}`));
  await page.evaluate(showJournalFrame);
});

test('"Try again" on the start-up recovery panel reloads the page without inline script', async () => {
  await page.evaluate(() => {
    window.beforeReload = true;
    document.getElementById('quillmark-startup-recovery').classList.add('visible');
  });
  await Promise.all([page.waitForEvent('load'), page.click('#quillmark-startup-recovery button')]);
  assert.equal(await page.evaluate(() => window.beforeReload), undefined);
});
