// A damaged global document does not stop the boot and is never overwritten.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { installTestHooks, launchBrowser, startHost } from './harness.mjs';

let xdg;
let host;
let browser;
let globalPath;
before(async () => {
  xdg = await mkdtemp(join(tmpdir(), 'quillmark-damaged-'));
  const dataDir = join(xdg, 'com.quillmark.trading', 'data');
  await mkdir(dataDir, { recursive: true });
  globalPath = join(dataDir, 'global.json');
  await writeFile(globalPath, '{');
  host = await startHost({ dataDir: xdg });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await host?.stop();
  await rm(xdg, { recursive: true, force: true });
});

test('a global.json holding "{" still boots and stays byte-identical after a save attempt', async () => {
  assert.equal(await host.call('get_data_dir_path'), join(xdg, 'com.quillmark.trading'));
  const page = await browser.newPage();
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  await page.goto(host.url);
  await page.waitForFunction(() => window.__quillmarkStartupComplete === true);
  await installTestHooks(page);
  assert.deepEqual(pageErrors, []);
  assert.equal(await readFile(globalPath, 'utf8'), '{');

  const refused = await page.evaluate(async () => {
    const attempts = [
      () => window.qm.profiles.qmStore.setItem(window.qm.profiles.SK_GLOBAL, JSON.stringify({ theme: 'white', profiles: [] })),
      () => window.qm.profiles.qmStore.removeItem(window.qm.profiles.SK_GLOBAL, true),
      () => window.qm.themes.setTheme('white'),
    ];
    const out = [];
    for (const attempt of attempts) {
      try {
        await attempt();
        out.push('resolved');
      } catch (error) {
        out.push(String(error));
      }
      out.push(document.getElementById('toast').textContent);
    }
    return out;
  });
  assert.match(refused[0], /could not be read, so Quillmark left it untouched/);
  assert.match(refused[1], /could not be read/, 'the user is told why');
  assert.match(refused[2], /could not be read/);
  assert.equal(await readFile(globalPath, 'utf8'), '{');
  const globals = (await readdir(join(xdg, 'com.quillmark.trading', 'data'))).filter((f) => f.startsWith('global'));
  assert.deepEqual(globals, ['global.json'], 'no replacement, temporary or conflict file beside it');
  await page.close();
});
