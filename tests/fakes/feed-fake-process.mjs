// The data feed fake as a child process on a loopback port, for end-to-end and desktop tests and
// the benchmarks: started from the build, stopped by the caller.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const buildDir = process.env.QUILLMARK_BUILD_DIR ?? join(fileURLToPath(new URL('../..', import.meta.url)), 'build', 'default');
const binary = join(buildDir, 'tests', 'host', 'market_data', 'feed-fake');

/**
 * Starts the fake, which ends by itself after `lifeSeconds`; `options` are its serve options
 * (for example ['missing', 'EURUSD', '2022-03-10', 'delay', '60']), `onRequest` hears the path of
 * every request it answers. Answers {origin, env, holdAnswers(ms), stop()}; `env` points a host at
 * it, `holdAnswers` changes the hold before every later answer and resolves once it holds.
 */
export async function startFeedFake({ lifeSeconds = 300, options = [], onRequest = () => {} } = {}) {
  const child = spawn(binary, ['serve', '0', String(lifeSeconds), ...options], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const origin = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`feed-fake exited (${code}) before listening`)));
  });
  lines.on('line', (line) => {
    if (line.startsWith('request ')) onRequest(line.slice('request '.length));
  });
  return {
    origin,
    env: { QUILLMARK_FEED_URL: `${origin}/v1`, QUILLMARK_FEED_KIND: 'json' },
    holdAnswers: (ms) => new Promise((resolve) => {
      const held = (line) => {
        if (line !== `delay ${ms}`) return;
        lines.off('line', held);
        resolve();
      };
      lines.on('line', held);
      child.stdin.write(`delay ${ms}\n`);
    }),
    stop: () => child.kill('SIGTERM'),
  };
}
