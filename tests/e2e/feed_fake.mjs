// The market data feed fake on a loopback port: started from the build, stopped by the caller.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const feedFakeBinary = join(
  fileURLToPath(new URL('../..', import.meta.url)), 'build', 'default', 'tests', 'host', 'market_data', 'feed-fake',
);

/** Starts the fake serving `days` days of candles; answers {origin, stop()}. */
export async function startFeedFake(days = 300) {
  const child = spawn(feedFakeBinary, ['serve', '0', String(days)], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const origin = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`feed-fake exited (${code}) before listening`)));
  });
  return { origin, stop: () => child.kill('SIGTERM') };
}
