// Boot of the main page signed in, with the account service answering the status lookup in
// 200 ms, against the same boot signed out: the time from opening the page until the journal
// shows (`__quillmarkMainStarted`), alternating the two in one run. The lookup runs beside the
// boot, so the signed-in boot should take at most 1.1 times the signed-out one. Runs the host
// against the account fake and a keyring of its own.
//
//   node bench/account-boot.mjs [--runs 9]     (after a default build and `npm run build` in web/)
import { medianAndRange, quick, reportGoal, runsArgument } from './bench-helpers.mjs';
import { startAccountFake } from '../tests/fakes/account-fake-process.mjs';
import { launchBrowser, startHost, waitForBridge } from '../tests/e2e/harness.mjs';
import { startKeyring } from '../tests/e2e/keyring.mjs';
import { journalEntry, seededDataDir } from '../tests/e2e/profile_fixtures.mjs';

const runs = runsArgument(9);
const LOOKUP_MS = 200;
const keyring = await startKeyring();
const fake = await startAccountFake();
const user = { id: 'u1', email: 'b@example.com', acquisitionSurvey: { required: false } };
await fake.answer('/api/desktop/me', { status: 200, body: JSON.stringify(user), delayMs: LOOKUP_MS });
await fake.answer('/api/desktop/logout', { status: 200, body: '{}' });
const data = await seededDataDir({
  'data/global.json': { profiles: [journalEntry('p1', 'Main')], activeProfileId: 'p1' },
  'data/profiles/p1.json': { trades: [] },
});
const host = await startHost({ dataDir: data.xdg, env: { ...fake.env, DBUS_SESSION_BUS_ADDRESS: keyring.bus } });
const browser = await launchBrowser();

// Milliseconds from opening the page until the journal shows.
async function boot(signedIn) {
  if (signedIn) await keyring.save('bench-token');
  else await host.call('logout_desktop_account');
  const page = await browser.newPage();
  const started = performance.now();
  await page.goto(host.url);
  await page.waitForFunction(() => window.__quillmarkMainStarted === true, null, { polling: 'raf' });
  const took = performance.now() - started;
  await waitForBridge(page);
  await page.close();
  return took;
}

try {
  // Warms the host and the browser's cache; the quick mode, whose figures say nothing, goes without.
  if (!quick) await boot(false);
  const times = { in: [], out: [] };
  for (let run = 0; run < runs; run += 1) {
    times.out.push(await boot(false));
    times.in.push(await boot(true));
  }
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  console.log(`signed out: ${medianAndRange(times.out, 0)}`);
  console.log(`signed in, lookup answered in ${LOOKUP_MS} ms: ${medianAndRange(times.in, 0)}`);
  reportGoal('signed-in boot, lookup beside it / signed-out boot', median(times.in) / median(times.out), 1.1);
} catch (error) {
  console.error(error, host.stderr().slice(-2000));
  process.exitCode = 1;
} finally {
  await browser.close();
  await host.stop();
  await data.remove();
  fake.stop();
  keyring.stop();
}
// The harness closes its shared Chromium in a test hook, which a plain script never reaches.
process.exit();
