// Browser-mode security: one table of requests that must not reach any command, each a
// write_json that would leave a file in the data folder. The side-effect counter (files written)
// must stay 0; a control request with everything right shows the same request does write.
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import { request } from 'node:http';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startHost } from './harness.mjs';

let host;
let earlierRunToken;
before(async () => {
  const earlier = await startHost();
  earlierRunToken = earlier.token;
  await earlier.stop();
  host = await startHost();
});
after(async () => {
  await host?.stop();
});

// A raw request: node's http client sends exactly the Host and headers given.
function send({ method = 'POST', path = '/_qm/request', headers = {}, body = '' }) {
  return new Promise((resolve, reject) => {
    const req = request(
      { host: '127.0.0.1', port: host.port, method, path, setHost: false, headers: { ...headers, 'Content-Length': Buffer.byteLength(body) } },
      (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (chunk) => {
          text += chunk;
        });
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text }));
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

async function probeFiles() {
  const names = await readdir(join(host.dataDir, 'com.quillmark.trading', 'data')).catch(() => []);
  return names.filter((name) => name.startsWith('probe_'));
}

test('requests without this run\'s credentials, from other names or sites, or in other forms reach no command', async () => {
  const grant = await host.post('/_qm/session', { agent: true, label: 'main' });
  const own = `127.0.0.1:${host.port}`;
  const good = {
    Host: own,
    'Content-Type': 'application/json',
    'X-Quillmark-Token': host.token,
    'X-Quillmark-Page': grant.page,
  };
  const without = (name) => Object.fromEntries(Object.entries(good).filter(([key]) => key !== name));
  const writeBody = (key) => JSON.stringify({ kind: 'invoke', cmd: 'write_json', args: { key, value: { probe: true } } });
  const form = (key) => `kind=invoke&cmd=write_json&args=${encodeURIComponent(JSON.stringify({ key, value: 1 }))}`;

  const cases = [
    { name: 'no token', headers: without('X-Quillmark-Token') },
    { name: 'wrong token', headers: { ...good, 'X-Quillmark-Token': '0'.repeat(64) } },
    { name: 'token of an earlier run', headers: { ...good, 'X-Quillmark-Token': earlierRunToken } },
    { name: 'token only in the query string', headers: without('X-Quillmark-Token'), path: `/_qm/request?token=${host.token}` },
    { name: 'no page token', headers: without('X-Quillmark-Page') },
    { name: 'Host evil.example', headers: { ...good, Host: 'evil.example' } },
    { name: 'Host evil.example:<port>', headers: { ...good, Host: `evil.example:${host.port}` } },
    { name: 'Host 127.0.0.1.evil:<port>', headers: { ...good, Host: `127.0.0.1.evil:${host.port}` } },
    { name: 'bad Host with X-Forwarded-Host', headers: { ...good, Host: 'evil.example', 'X-Forwarded-Host': own } },
    { name: 'Origin of another site', headers: { ...good, Origin: 'http://evil.example' } },
    { name: 'Origin of another loopback port', headers: { ...good, Origin: `http://127.0.0.1:${host.port === 65535 ? 1 : host.port + 1}` } },
    { name: 'Origin null', headers: { ...good, Origin: 'null' } },
    { name: 'text/plain body', headers: { ...good, 'Content-Type': 'text/plain' } },
    { name: 'form-encoded body', headers: { ...good, 'Content-Type': 'application/x-www-form-urlencoded' }, body: form },
    {
      name: 'multipart body',
      headers: { ...good, 'Content-Type': 'multipart/form-data; boundary=b' },
      body: (key) => `--b\r\nContent-Disposition: form-data; name="message"\r\n\r\n${writeBody(key)}\r\n--b--\r\n`,
    },
    { name: 'GET with parameters', method: 'GET', headers: without('Content-Type'), path: (key) => `/_qm/request?${form(key)}`, body: () => '' },
    { name: 'preflight', method: 'OPTIONS', headers: { Host: own, Origin: 'http://evil.example', 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'content-type,x-quillmark-token' }, body: () => '' },
    { name: 'session without token', path: '/_qm/session', headers: without('X-Quillmark-Token'), body: () => '{}' },
    { name: 'event stream without token', path: '/_qm/events', headers: without('X-Quillmark-Token'), body: () => '{}' },
    { name: 'event stream from another site', path: '/_qm/events', headers: { ...good, Origin: 'http://evil.example' }, body: () => '{}' },
  ];

  for (const [index, item] of cases.entries()) {
    const key = `probe_${index}`;
    const path = typeof item.path === 'function' ? item.path(key) : item.path;
    const body = (item.body ?? writeBody)(key);
    const reply = await send({ method: item.method, path, headers: item.headers, body });
    assert.ok(reply.status >= 400, `${item.name}: status ${reply.status} ${reply.text}`);
    const allowHeaders = Object.keys(reply.headers).filter((name) => name.startsWith('access-control-allow'));
    assert.deepEqual(allowHeaders, [], `${item.name}: ${allowHeaders}`);
  }
  assert.deepEqual(await probeFiles(), [], 'side effects of refused requests');

  const control = await send({ headers: good, body: writeBody('probe_control') });
  assert.equal(control.status, 200, control.text);
  assert.deepEqual(JSON.parse(control.text), { ok: true, value: null });
  assert.deepEqual(await probeFiles(), ['probe_control.json']);
  assert.match(await readFile(join(host.dataDir, 'com.quillmark.trading', 'data', 'probe_control.json'), 'utf8'), /"probe": true/);
});

test('the server listens on the loopback address only', async () => {
  const portHex = host.port.toString(16).toUpperCase().padStart(4, '0');
  const listening = [];
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    const lines = (await readFile(table, 'utf8')).split('\n').slice(1);
    for (const line of lines) {
      const [, local, , state] = line.trim().split(/\s+/);
      if (local?.endsWith(`:${portHex}`) && state === '0A') listening.push(local);
    }
  }
  assert.deepEqual(listening, [`0100007F:${portHex}`]);
});
