// The update fake as a child process on a loopback port, for end-to-end tests: started from the
// build with one manifest, stopped by the caller.
import { spawn } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const buildDir = process.env.QUILLMARK_BUILD_DIR ?? join(fileURLToPath(new URL('../..', import.meta.url)), 'build', 'default');
const binary = join(buildDir, 'tests', 'host', 'app_updates', 'update-fake');

/**
 * Starts the fake answering every check with `status` and `manifest` (an object, sent as JSON;
 * "{origin}" in it becomes the fake's origin) and serving `packages` ({name: file}) below
 * /packages/;
 * it ends by itself after `lifeSeconds`. Answers {origin, env, requests, stop()}: `env` points a
 * host at it, `requests` lists the paths asked for so far.
 */
export async function startUpdateFake({ status = 200, manifest = {}, lifeSeconds = 300, packages = {} } = {}) {
  const folder = await mkdtemp(join(tmpdir(), 'quillmark-update-fake-'));
  const manifestFile = join(folder, 'manifest.json');
  await writeFile(manifestFile, JSON.stringify(manifest));
  const served = Object.entries(packages).flat();
  const child = spawn(binary, [String(lifeSeconds), String(status), manifestFile, ...served], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const origin = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`update-fake exited (${code}) before listening`)));
  });
  const requests = [];
  lines.on('line', (line) => {
    if (line.startsWith('request ')) requests.push(line.slice('request '.length));
  });
  return {
    origin,
    env: { QUILLMARK_UPDATE_URL: origin },
    requests,
    stop: async () => {
      child.kill('SIGTERM');
      await rm(folder, { recursive: true, force: true });
    },
  };
}
