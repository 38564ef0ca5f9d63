// The signed-in account the AI test files run under: a Secret Service of the test's own holding the
// session token, the account fake answering for the user "u1" with credits left, a data folder whose
// journal profile "Main" has the credit confirmation already answered, a host on all three and a browser.
import { after, before } from 'node:test';

import { startAccountFake } from '../fakes/account-fake-process.mjs';
import { launchBrowser, startHost } from './harness.mjs';
import { startKeyring } from './keyring.mjs';
import { journalEntry, seededDataDir } from './profile_fixtures.mjs';

export const RESPOND = '/api/me/ai/respond';
const USER = JSON.stringify({ id: 'u1', email: 'trader@example.com', acquisitionSurvey: { required: false } });

/**
 * Before the file's tests: the keyring holding `token`, the account fake, a data folder whose profile
 * "p1" document is `profile`, the host and the browser, then `ready()`, the file's own set-up (a
 * file's separate `before` hooks keep no order). The answer's `keyring`, `fake`, `data`, `host` and
 * `browser` are filled then; `restartHost()` stops the host and starts another on the same folder.
 * After the file's tests everything is closed in reverse order.
 */
export function aiAccountFixture(token, profile, { ready = async () => {} } = {}) {
  const startAppHost = () => startHost({ dataDir: ai.data.xdg, env: { ...ai.fake.env, DBUS_SESSION_BUS_ADDRESS: ai.keyring.bus } });
  const ai = {
    async restartHost() {
      await ai.host.stop();
      ai.host = await startAppHost();
    },
  };
  before(async () => {
    ai.keyring = await startKeyring();
    await ai.keyring.save(token);
    ai.fake = await startAccountFake();
    await ai.fake.answer('/api/desktop/me', { status: 200, body: USER });
    await ai.fake.answer('/api/me/ai-credits', { status: 200, body: JSON.stringify({ remaining: 60, limit: 100 }) });
    ai.data = await seededDataDir({
      'data/global.json': {
        profiles: [journalEntry('p1', 'Main')], activeProfileId: 'p1',
        aiCreditConfirmByAccount: { u1: { firstSuccessful: true, dontShowAgain: true } },
      },
      'data/profiles/p1.json': profile,
    });
    ai.host = await startAppHost();
    ai.browser = await launchBrowser();
    await ready();
  });
  after(async () => {
    await ai.browser?.close();
    await ai.host?.stop();
    await ai.data?.remove();
    ai.fake?.stop();
    ai.keyring?.stop();
  });
  return ai;
}
