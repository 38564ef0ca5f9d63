// A Secret Service of a test's own: gnome-keyring on a private session bus (scripts/with-keyring),
// with the desktop session's entry read and written through secret-tool.
import { execFile, spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const repoRoot = fileURLToPath(new URL('../..', import.meta.url));
const SCHEMA = ['xdg:schema', 'com.quillmark.TradingJournal.DesktopSession'];
const SESSION = ['service', 'Quillmark Trading Journal', 'entry', 'quillmark-desktop-session-production'];

/** Starts the keyring; answers {bus, lookup(), save(token), stop()}. */
export async function startKeyring() {
  const keyring = spawn(join(repoRoot, 'scripts', 'with-keyring'), ['sh', '-c', 'echo "$DBUS_SESSION_BUS_ADDRESS"; exec cat'],
    { stdio: ['pipe', 'pipe', 'ignore'] });
  const [bus] = await Promise.race([
    new Promise((resolve) => createInterface({ input: keyring.stdout }).once('line', (l) => resolve([l]))),
    new Promise((resolve, reject) => keyring.once('exit', (code) => reject(new Error(`with-keyring exited ${code}`)))),
  ]);
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus };
  return {
    bus,
    /** The saved session's token, or '' when none is saved. */
    lookup: () => promisify(execFile)('secret-tool', ['lookup', ...SESSION], { env }).then(({ stdout }) => stdout, () => ''),
    /** Saves `token` as the desktop session, as a sign-in would. */
    save: (token) => new Promise((resolve, reject) => {
      const tool = spawn('secret-tool', ['store', '--label', 'Quillmark desktop session', ...SCHEMA, ...SESSION], { env, stdio: ['pipe', 'ignore', 'inherit'] });
      tool.once('exit', (code) => (code === 0 ? resolve() : reject(new Error(`secret-tool store exited ${code}`))));
      tool.stdin.end(token);
    }),
    stop: () => keyring.stdin.end(),
  };
}
