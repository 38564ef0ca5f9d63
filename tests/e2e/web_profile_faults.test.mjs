// The profile pages against damaged files, older documents and two windows: what the trader is
// told, what stays on disk, and what a later save does.
import assert from 'node:assert/strict';
import { mkdir, readFile, readdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { installTestHooks, openAppPage, waitForBridge } from './harness.mjs';
import { booted, exists, journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

const LOAD_FAILED = 'Profile could not be loaded. Reopen it before making changes.';
const RETRY_TEXT = 'Profile could not be saved. Keep this window open and retry.';
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

const globalWith = (profiles, activeProfileId = profiles[0]?.id ?? null, theme = 'black') =>
  ({ theme, profiles, activeProfileId, onboardingSeen: true });

// Every text the page's toast showed, from the first one at start on.
async function openRecordingToasts(browser, host) {
  const page = await browser.newPage();
  page.pageErrors = [];
  page.on('pageerror', (error) => page.pageErrors.push(error));
  await page.addInitScript(() => {
    const seen = [];
    Object.defineProperty(window, '__toasts', { value: seen });
    new MutationObserver(() => {
      const text = document.getElementById('toast')?.textContent;
      if (text && seen[seen.length - 1] !== text) seen.push(text);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  await page.goto(host.url);
  await waitForBridge(page);
  await installTestHooks(page);
  return booted(page);
}

async function reloadBooted(page) {
  await page.reload();
  await booted(page);
  await installTestHooks(page);
}

const toasts = (page) => page.evaluate(() => [...window.__toasts]);
const damagedCopies = async (folder, stem) =>
  (await readdir(folder)).filter((f) => f.startsWith(`${stem}.damaged-`));

const attemptSave = (page) =>
  page.evaluate(async () => {
    try {
      await window.qm.profiles.profiles.saveProfileData();
      return 'saved';
    } catch {
      return document.getElementById('toast').textContent;
    }
  });

for (const [name, bytes] of [
  ['bad JSON', Buffer.from('{"trades": [')],
  ['invalid UTF-8', Buffer.from([0x7b, 0x22, 0x61, 0x22, 0x3a, 0x22, 0xff, 0x22, 0x7d])],
]) {
  test(`a profile file holding ${name} is said to be damaged, kept, and may start fresh beside it`, async () => {
    const { app, host, browser } = await startSeeded({ 'data/global.json': globalWith([journalEntry('p1', 'Gold')]) },
      async (folder) => {
        await mkdir(join(folder, 'data/profiles'), { recursive: true });
        await writeFile(join(folder, 'data/profiles/p1.json'), bytes);
      });
    const file = join(app, 'data/profiles/p1.json');
    const page = await openRecordingToasts(browser, host);
    await page.waitForSelector('#modal h3:text("Profile could not be loaded")');
    assert.ok((await toasts(page)).includes(LOAD_FAILED), 'the load text is shown');

    await page.click('#modal >> text=Not now');
    for (let i = 0; i < 2; i += 1) {
      const told = await attemptSave(page);
      assert.match(told, /could not be read, so Quillmark left it untouched/, 'every change says why');
      assert.notEqual(told, RETRY_TEXT);
    }
    assert.deepEqual(await readFile(file), bytes);

    await reloadBooted(page);
    await page.click('#modal >> text=Start fresh profile');
    await page.waitForFunction(() => document.getElementById('toast').textContent.includes('starts fresh'));
    const [kept] = await damagedCopies(join(app, 'data/profiles'), 'p1');
    assert.ok(kept, 'the damaged file is kept beside the new one');
    assert.deepEqual(await readFile(join(app, 'data/profiles', kept)), bytes);
    assert.equal(await attemptSave(page), 'saved');
    assert.deepEqual((await readJson(file)).trades, []);
    assert.deepEqual(page.pageErrors, []);
  });
}

test('a damaged global.json is said so, blocks unlisted profiles, and the list is rebuilt from the profile files', async () => {
  const { app, host, browser } = await startSeeded({
    'data/global.json': '{',
    'data/profiles/p1.json': { trades: [{ id: 't1' }] },
    'data/profiles/p2.json': { trades: [], backtest: { version: 4, symbol: 'EURUSD', symbols: ['EURUSD'] } },
  });
  const globalPath = join(app, 'data/global.json');
  const a = await booted(await openAppPage(browser, host));
  const b = await booted(await openAppPage(browser, host));
  for (const page of [a, b]) {
    assert.match(await page.innerText('.profile-selector'), /Settings and the profile list could not be read\./);
  }

  await a.click('.profile-new');
  await a.click('.profile-choice:has-text("Live Journal")');
  await a.fill('#profile-name-input', 'Lost');
  await a.click('#modal button:has-text("Create Live Journal")');
  await a.waitForFunction(() => document.getElementById('toast').textContent.includes('profile list could not be read'));
  assert.deepEqual((await readdir(join(app, 'data/profiles'))).sort(), ['p1.json', 'p2.json'], 'no profile the list cannot name');
  assert.equal(await readFile(globalPath, 'utf8'), '{');
  await a.click('#modal >> text=Back');
  await a.click('#modal >> text=Cancel');

  await a.click('text=Rebuild profile list');
  await a.waitForFunction(() => document.querySelectorAll('.profile-card').length === 2);
  const rebuilt = await readJson(globalPath);
  assert.deepEqual(rebuilt.profiles.map((p) => [p.id, p.type]), [['p1', 'journal'], ['p2', 'backtest']]);
  const [kept] = await damagedCopies(join(app, 'data'), 'global');
  assert.equal(await readFile(join(app, 'data', kept), 'utf8'), '{');

  // The other window takes the rebuilt list when focused; what it creates then is listed.
  await b.evaluate(() => window.dispatchEvent(new Event('focus')));
  await b.waitForFunction(() => document.querySelectorAll('.profile-card').length === 2);
  assert.doesNotMatch(await b.innerText('.profile-selector'), /could not be read/);
  await b.click('.profile-new');
  await b.click('.profile-choice:has-text("Live Journal")');
  await b.fill('#profile-name-input', 'Kept');
  await b.click('#modal button:has-text("Create Live Journal")');
  await b.waitForSelector('#root .tabs');
  await b.waitForFunction(() => window.qm.profiles.qmStore.getItem('quillmark_global_v1')?.includes('"Kept"'));
  await b.evaluate(() => window.qm.profiles.profiles.saveGlobal());
  const listed = await readJson(globalPath);
  for (const p of listed.profiles) assert.ok(await exists(join(app, 'data/profiles', `${p.id}.json`)), p.name);
  assert.deepEqual(listed.profiles.map((p) => p.name).slice(2), ['Kept']);
});

test('a backtest naming its seventh market keeps that market in its five', async () => {
  const symbols = ['EURUSD', 'GBPUSD', 'USDJPY', 'AUDUSD', 'USDCAD', 'XAUUSD', 'GBPJPY'];
  const { open } = await startSeeded({
    'data/global.json': globalWith([journalEntry('p1', 'Test', 'backtest')]),
    'data/profiles/p1.json': { trades: [], backtest: { version: 4, symbol: 'GBPJPY', symbols } },
  });
  const page = await open();
  const state = await page.evaluate(() => {
    const { symbol, symbols: list } = window.qm.profiles.profileState.backtestState;
    return { symbol, symbols: list };
  });
  assert.equal(state.symbol, 'GBPJPY');
  assert.equal(state.symbols.length, 5);
  assert.equal(state.symbols[0], 'GBPJPY');
});

test('the older single-document save with a numeric trade id and an inline image migrates, then saves', async () => {
  const { app, open } = await startSeeded({});
  const page = await open();
  await page.evaluate((image) => {
    localStorage.setItem('quillmark_v5', JSON.stringify({
      trades: [{ id: 1700000000000, pair: 'XAUUSD', charts: { htf: { img: image } }, entryEvidence: { image } }],
    }));
  }, PNG);
  await reloadBooted(page);
  const id = await page.evaluate(() => window.qm.profiles.profileState.activeProfileId);
  assert.ok(id);
  assert.equal(await page.evaluate(() => window.qm.profiles.profileState.trades[0].id), '1700000000000');
  for (let i = 0; i < 2; i += 1) assert.equal(await attemptSave(page), 'saved');
  const stored = await readJson(join(app, 'data/profiles', `${id}.json`));
  assert.equal(stored.trades[0].id, '1700000000000');
  assert.match(stored.trades[0].charts.htf.img, /^file:/);
  assert.match(stored.trades[0].entryEvidence.image, /^file:/);
});

test('a focus refresh that changes the theme puts it on the body', async () => {
  const seeded = globalWith([journalEntry('p1', 'Gold')]);
  const { host, open } = await startSeeded({ 'data/global.json': seeded, 'data/profiles/p1.json': { trades: [] } });
  const page = await open();
  assert.ok(await page.evaluate(() => document.body.classList.contains('theme-black')));
  const stored = await host.call('read_json', { key: 'global' });
  await host.call('write_json', { key: 'global', value: { ...stored, theme: 'white' }, expected: stored });
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await page.waitForFunction(() => window.qm.app.store.get('app').theme === 'white');
  await page.waitForFunction(() => document.body.classList.contains('theme-white'));
  assert.equal(await page.evaluate(() => document.body.classList.contains('theme-black')), false);
});

test('a backtest profile without a saved session says so instead of opening its editor', async () => {
  const { open } = await startSeeded({
    'data/global.json': globalWith([journalEntry('p1', 'Gold'), journalEntry('p2', 'Replay', 'backtest')]),
    'data/profiles/p1.json': { trades: [] },
    'data/profiles/p2.json': { trades: [], backtest: null },
  });
  const page = await open();
  await page.evaluate(() => window.qm.profiles.renderProfileSelector());
  await page.locator('.profile-card', { hasText: 'Replay' }).locator('[title="Edit backtesting profile"]').click();
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'This backtesting profile has no saved session.');
});

test('the profile dialogs use the shared field styles', async () => {
  const { open } = await startSeeded({
    'data/global.json': globalWith([journalEntry('p1', 'Gold')]),
    'data/profiles/p1.json': { trades: [] },
  });
  const page = await open();
  await page.setViewportSize({ width: 1100, height: 900 });
  await page.evaluate(() => window.qm.profiles.renderProfileSelector());
  const styleOf = (selector) =>
    page.evaluate((s) => {
      const el = document.querySelector(s);
      const cs = getComputedStyle(el);
      const probe = document.createElement('input');
      document.body.append(probe);
      const plain = getComputedStyle(probe).borderRadius;
      probe.remove();
      return { display: cs.display, fontSize: cs.fontSize, radius: cs.borderRadius, plain, width: el.getBoundingClientRect().width,
        box: el.closest('.modal-box').getBoundingClientRect().width };
    }, selector);
  await page.click('.profile-new');
  await page.click('.profile-choice:has-text("Live Journal")');
  for (const [selector, check] of [
    ['#modal .field-label', (s) => assert.equal(s.display, 'block')],
    ['#profile-name-input', (s) => assert.ok(s.radius === '8px' && s.width > s.box * 0.8, JSON.stringify(s))],
    ['#modal .modal-note', (s) => assert.equal(s.fontSize, '13px')],
  ]) check(await styleOf(selector));
  await page.locator('#modal .modal-box').screenshot({ path: '/tmp/quillmark-live-creator.png' });

  await page.click('#modal >> text=Back');
  await page.click('.profile-choice:has-text("Backtesting")');
  // The backtest creator lays its fields out in its own columns; each label is still a line above its field.
  const labels = await page.$$eval('#modal .field-label', (els) => els.map((e) => getComputedStyle(e).display));
  assert.ok(labels.length >= 1 && labels.every((d) => d === 'block'), `each label starts its own line: ${labels}`);
  const radii = await page.$$eval('#modal .input', (els) => els.map((e) => getComputedStyle(e).borderRadius));
  assert.ok(radii.length >= 1 && radii.every((r) => r === '8px'), `backtest creator inputs: ${radii}`);
  await page.locator('#modal .modal-box').screenshot({ path: '/tmp/quillmark-backtest-creator.png' });
  await page.click('#modal >> text=Cancel');

  await page.locator('.profile-card', { hasText: 'Gold' }).locator('[title="Rename profile"]').click();
  const s = await styleOf('#rename-profile-input');
  assert.ok(s.radius === '8px' && s.width > s.box * 0.8, JSON.stringify(s));
  await page.locator('#modal .modal-box').screenshot({ path: '/tmp/quillmark-rename-profile.png' });
});
