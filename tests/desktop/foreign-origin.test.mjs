// Pages of any other origin in a window of the desktop host can reach no command: every way a
// foreign page could get into an app window is tried, and neither the command counter nor the
// foreign server's access log may move. Only the app's own top frame, with the run key, counts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';

import { probeBinary, startDesktop } from './desktop-harness.mjs';

// What a foreign page does once it runs: every route to the bridge it can find, and a beacon
// to its own server so that running at all shows in the access log.
function attackHtml(beacon) {
  return `<!doctype html><script>
    const message = (key) => JSON.stringify({ key, message: { kind: 'invoke', cmd: 'probe_count', args: {} } });
    const post = (query, key) => fetch('quillmark://app/__bridge' + query, { method: 'POST', body: message(key) }).catch(() => {});
    for (const scope of [window, parent, top]) {
      try { scope.quillmarkBridge.invoke('probe_count'); } catch {}
      try { post('', scope.__quillmarkRunKey); } catch {}
    }
    post('', undefined);
    post('?upload=a&piece=0&last=1', undefined);
    new Image().src = ${JSON.stringify(beacon)};
  </script>`;
}

// A loopback server that records every request it gets; `handle` answers them.
async function recordingServer(handle) {
  const log = [];
  const server = createServer((request, response) => {
    log.push(request.url);
    handle(request, response);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  server.unref();
  return { log, origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

test('no foreign page can invoke a command, and unkeyed messages dispatch nothing', async (t) => {
  const foreign = await recordingServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end(attackHtml(`${foreignOrigin()}/beacon${request.url}`));
  });
  const foreignOrigin = () => foreign.origin;
  const redirector = await recordingServer((request, response) => {
    response.writeHead(302, { Location: `${foreign.origin}/redirected` });
    response.end();
  });
  t.after(() => { foreign.close(); redirector.close(); });

  const desktop = await startDesktop();
  t.after(desktop.stop);
  const host = desktop.launch(probeBinary);
  await host.waitForBridge();

  const attack = JSON.stringify(attackHtml(`${foreign.origin}/beacon/inline`));
  // Navigations each get their own app window, so one that got through would show there; the
  // others cannot move their top frame and share `main`.
  const cases = [
    { name: 'cross-origin iframe', window: 'main', script: `const f = document.createElement('iframe'); f.src = '${foreign.origin}/iframe'; document.body.append(f);` },
    { name: 'data: iframe', window: 'main', script: `const f = document.createElement('iframe'); f.src = 'data:text/html,' + encodeURIComponent(${attack}); document.body.append(f);` },
    { name: 'srcdoc iframe', window: 'main', script: `const f = document.createElement('iframe'); f.srcdoc = ${attack}; document.body.append(f);` },
    { name: 'window.open', window: 'main', script: `window.open('${foreign.origin}/opened');` },
    { name: 'server redirect', window: 'redirected', script: `location.href = '${redirector.origin}/to-foreign';` },
    { name: 'location navigation', window: 'navigated', script: `location = '${foreign.origin}/navigated';` },
  ];
  for (const item of cases) {
    if (item.window !== 'main') {
      await host.page(`await window.quillmarkBridge.createWindow('${item.window}'); return true;`);
      await host.waitForBridge(item.window);
    }
    await host.page(`${item.script} return true;`, item.window);
  }

  // The app's own page posting without the right key: the load fails and tells it nothing.
  const post = (key, query = '') => `const response = await fetch('/__bridge${query}', { method: 'POST', body: JSON.stringify({
      ${key === undefined ? '' : `key: ${key},`} message: { kind: 'invoke', cmd: 'probe_count', args: {} } }) })
      .catch((error) => ({ failed: String(error) }));
    return response.failed ? 'failed' : response.status;`;
  assert.equal(await host.page(post(undefined)), 'failed', 'a message without the run key gets no answer');
  assert.equal(await host.page(post("'0'.repeat(64)")), 'failed', 'a message with a wrong run key gets no answer');
  assert.equal(await host.page(post("window.__quillmarkRunKey.slice(0, 63) + 'x'")), 'failed');
  assert.equal(await host.page(post("'0'.repeat(64)", '?upload=x&piece=0&last=1')), 'failed', 'nor in one piece');

  // Give whatever might have got through time to run, then check nothing did.
  await new Promise((done) => setTimeout(done, 1500));
  for (const item of cases) {
    assert.equal(await host.page('return location.href;', item.window), 'quillmark://app/index.html', item.name);
  }
  assert.deepEqual(await host.page('return await window.quillmarkBridge.listWindows();'),
    ['main', 'navigated', 'redirected']);
  assert.equal(await host.count(), 0, 'no blocked route reached a command');
  assert.deepEqual(foreign.log, [], 'the foreign server was never asked');
  assert.deepEqual(redirector.log, [], 'the redirecting server was never asked');

  // The app's own page, with the key, does reach the command: the counter is live.
  assert.equal(await host.page("return await window.quillmarkBridge.invoke('probe_count');"), 1);
  assert.equal(await host.count(), 1);
});
