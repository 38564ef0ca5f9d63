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
    for (const scope of [window, parent, top]) {
      try { scope.quillmarkBridge.invoke('probe_count'); } catch {}
      try { window.webkit.messageHandlers.quillmark.postMessage(message(scope.__quillmarkRunKey)); } catch {}
    }
    try { window.webkit.messageHandlers.quillmark.postMessage(message(undefined)); } catch {}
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
  const cases = [
    { name: 'cross-origin iframe', script: `const f = document.createElement('iframe'); f.src = '${foreign.origin}/iframe'; document.body.append(f);` },
    { name: 'data: iframe', script: `const f = document.createElement('iframe'); f.src = 'data:text/html,' + encodeURIComponent(${attack}); document.body.append(f);` },
    { name: 'srcdoc iframe', script: `const f = document.createElement('iframe'); f.srcdoc = ${attack}; document.body.append(f);` },
    { name: 'server redirect', script: `location.href = '${redirector.origin}/to-foreign';` },
    { name: 'location navigation', script: `location = '${foreign.origin}/navigated';` },
    { name: 'window.open', script: `window.open('${foreign.origin}/opened');` },
  ];
  // Each case in its own app window, so a navigation that got through would show there.
  for (const [index, item] of cases.entries()) {
    const label = `case-${index}`;
    await host.page(`await window.quillmarkBridge.createWindow('${label}'); return true;`);
    await host.waitForBridge(label);
    await host.page(`${item.script} return true;`, label);
  }

  const post = (key) => `return await window.webkit.messageHandlers.quillmark.postMessage(JSON.stringify({
      ${key === undefined ? '' : `key: ${key},`} message: { kind: 'invoke', cmd: 'probe_count', args: {} } })) ?? null;`;
  assert.equal(await host.page(post(undefined)), null, 'a message without the run key gets no answer');
  assert.equal(await host.page(post("'0'.repeat(64)")), null, 'a message with a wrong run key gets no answer');
  assert.equal(await host.page(post("window.__quillmarkRunKey.slice(0, 63) + 'x'")), null);

  // Give whatever might have got through time to run, then check nothing did.
  await new Promise((done) => setTimeout(done, 1500));
  for (const [index, item] of cases.entries()) {
    assert.equal(await host.page('return location.href;', `case-${index}`), 'quillmark://app/index.html', item.name);
  }
  assert.deepEqual(await host.page('return await window.quillmarkBridge.listWindows();'),
    ['case-0', 'case-1', 'case-2', 'case-3', 'case-4', 'case-5', 'main']);
  assert.equal(await host.count(), 0, 'no blocked route reached a command');
  assert.deepEqual(foreign.log, [], 'the foreign server was never asked');
  assert.deepEqual(redirector.log, [], 'the redirecting server was never asked');

  // The app's own page, with the key, does reach the command: the counter is live.
  assert.equal(await host.page("return await window.quillmarkBridge.invoke('probe_count');"), 1);
  assert.equal(await host.count(), 1);
});
