// The account service fake as a child process on a loopback port, for end-to-end tests: started
// from the build, scripted and read over its standard input, stopped by the caller.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const buildDir = process.env.QUILLMARK_BUILD_DIR ?? join(fileURLToPath(new URL('../..', import.meta.url)), 'build', 'default');
const binary = join(buildDir, 'tests', 'host', 'account', 'account-fake');

/**
 * Starts the fake, which ends by itself after `lifeSeconds` or when this process goes. Answers
 * {origin, env, script(path, answers), answer(path, answer), requests(), release(), stop()}; an
 * answer is {status, body, delayMs, headers, reset}; a logged request has {method, path, headers,
 * body, receivedMs}; `env` points a host at the fake.
 */
export async function startAccountFake({ lifeSeconds = 300 } = {}) {
  const child = spawn(binary, [String(lifeSeconds)], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  const origin = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`account-fake exited (${code}) before listening`)));
  });
  lines.on('line', (line) => waiting.shift()?.(line));
  const send = (command) => new Promise((resolve, reject) => {
    waiting.push((line) => (line.startsWith('error ') ? reject(new Error(line)) : resolve(line)));
    child.stdin.write(`${JSON.stringify(command)}\n`);
  });
  return {
    origin,
    env: { QUILLMARK_ACCOUNT_URL: origin },
    script: (path, answers) => send({ script: path, answers }),
    answer: (path, answer) => send({ answer: path, ...answer }),
    requests: async () => JSON.parse((await send({ requests: true })).slice('requests '.length)),
    release: () => send({ release: true }),
    stop: () => child.kill('SIGTERM'),
  };
}
