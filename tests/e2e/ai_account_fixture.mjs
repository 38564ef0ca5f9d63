// The signed-in account the AI test files run under: a Secret Service of the test's own holding the
// session token, the account fake answering for the user "u1" with credits left, and a data folder
// whose journal profile "Main" has the credit confirmation already answered.
import { startAccountFake } from '../fakes/account-fake-process.mjs';
import { startHost } from './harness.mjs';
import { startKeyring } from './keyring.mjs';
import { journalEntry, seededDataDir } from './profile_fixtures.mjs';

export const RESPOND = '/api/me/ai/respond';
const USER = JSON.stringify({ id: 'u1', email: 'trader@example.com', acquisitionSurvey: { required: false } });

/**
 * Starts the keyring holding `token`, the account fake and a data folder whose profile "p1" document
 * is `profile`. Answers {keyring, fake, data, startHost(), stop()}: `startHost` starts a host on all
 * three, `stop` removes them (after the file's hosts stopped).
 */
export async function startAiAccount(token, profile) {
  const account = {
    startHost: () => startHost({ dataDir: account.data.xdg, env: { ...account.fake.env, DBUS_SESSION_BUS_ADDRESS: account.keyring.bus } }),
    async stop() {
      await account.data?.remove();
      account.fake?.stop();
      account.keyring?.stop();
    },
  };
  try {
    account.keyring = await startKeyring();
    await account.keyring.save(token);
    account.fake = await startAccountFake();
    await account.fake.answer('/api/desktop/me', { status: 200, body: USER });
    await account.fake.answer('/api/me/ai-credits', { status: 200, body: JSON.stringify({ remaining: 60, limit: 100 }) });
    account.data = await seededDataDir({
      'data/global.json': {
        profiles: [journalEntry('p1', 'Main')], activeProfileId: 'p1',
        aiCreditConfirmByAccount: { u1: { firstSuccessful: true, dontShowAgain: true } },
      },
      'data/profiles/p1.json': profile,
    });
  } catch (error) {
    await account.stop();
    throw error;
  }
  return account;
}
