// The bridge checks every shell backend must pass. Both functions run inside application pages
// and must stay self-contained (no imports, no outside names): a backend's test serialises them
// (Function.prototype.toString) and evaluates them in its pages with the page's bridge,
// window.quillmarkBridge.
//
//   bridgePeer(bridge)                 in the peer window: answers the suite's events and closes
//                                      the window under test when asked to
//   bridgeSuite(bridge, {peer, label}) in the window under test (not `main`); resolves with
//                                      {passed: [names], failed: [{name, detail}]}
//
// The suite opens and closes one window of its own, `${label}:child/1`.

export async function bridgePeer(bridge) {
  const me = await bridge.whenConnected();
  await bridge.listen('bridge-suite-all', (event) => {
    bridge.emit('bridge-suite-pong', { kind: 'all', by: me, payload: event.payload, source: event.source });
  });
  await bridge.listen('bridge-suite-one', (event) => {
    bridge.emitTo(event.source, 'bridge-suite-pong', { kind: 'one', by: me, payload: event.payload, source: event.source });
  });
  await bridge.listen('bridge-suite-close', async (event) => {
    let outcome;
    try {
      outcome = { closed: await bridge.closeWindow(event.source) };
    } catch (error) {
      outcome = { error: String(error) };
    }
    bridge.emitTo(event.source, 'bridge-suite-pong', { kind: 'close', by: me, ...outcome });
  });
  return me;
}

export async function bridgeSuite(bridge, { peer, label }) {
  const passed = [];
  const failed = [];
  const timeoutMs = 5000;

  async function check(name, body) {
    try {
      await body();
      passed.push(name);
    } catch (error) {
      failed.push({ name, detail: String(error?.message ?? error) });
    }
  }
  function expectEqual(actual, expected, what) {
    const a = JSON.stringify(actual);
    const e = JSON.stringify(expected);
    if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
  }
  async function rejection(promise) {
    try {
      await promise;
    } catch (error) {
      return error;
    }
    throw new Error('the call was not rejected');
  }
  async function waitUntil(what, condition) {
    const deadline = Date.now() + timeoutMs;
    while (!(await condition())) {
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }
  // Collects the events of one name until `until(events)` holds, or fails after the timeout.
  async function collect(event, trigger, until) {
    const events = [];
    let wake;
    const done = new Promise((resolve) => {
      wake = resolve;
    });
    const unlisten = await bridge.listen(event, (message) => {
      events.push(message);
      if (until(events)) wake();
    });
    const timer = setTimeout(wake, timeoutMs);
    try {
      await trigger();
      await done;
    } finally {
      clearTimeout(timer);
      unlisten();
    }
    if (!until(events)) throw new Error(`${event}: got ${JSON.stringify(events)} before the timeout`);
    return events;
  }

  await check('hasHost', async () => expectEqual(bridge.hasHost(), true, 'hasHost()'));
  await check('own label', async () => {
    expectEqual(await bridge.whenConnected(), label, 'whenConnected()');
    expectEqual(bridge.currentWindowLabel(), label, 'currentWindowLabel()');
  });
  await check('invoke round trip', async () => {
    expectEqual(await bridge.invoke('ai_dev_usage_enabled', { ignored: [1, 2] }), false, 'reply');
  });
  await check('bytes reply', async () => {
    const bytes = await bridge.invoke('read_dukascopy_m1_bytes', { symbol: 'EURUSD', priceType: 'mid', fromMs: 0, toMs: 1000 });
    expectEqual(bytes instanceof Uint8Array && bytes.byteOffset % 8 === 0, true, 'an aligned Uint8Array');
    expectEqual(bytes.byteLength, 0, 'no candles stored');
  });
  await check('bytes request', async () => {
    // Every byte value, a line break among them, so nothing on the way reads the bytes as text.
    const image = Uint8Array.from({ length: 512 }, (_, index) => (index * 7) % 256);
    const path = await bridge.invokeWithBytes('save_image_bytes',
      { profileId: 'bridge', tradeId: label.replace(/[^a-z0-9]/gi, '_'), sectionKey: 'suite', mime: 'image/png' }, image);
    expectEqual(/^bridge\/[^/]+\/suite-[0-9a-f]{64}\.png$/.test(path), true, `stored path ${path}`);
    const back = await bridge.invoke('read_image_bytes', { relPath: path });
    expectEqual(back.byteLength === image.byteLength && back.every((byte, index) => byte === image[index]), true, 'the same bytes');
    // Read as they arrive: each time the bytes so far, aligned, ending with all of them.
    const heard = [];
    const arrived = await bridge.invokeBytesAsTheyArrive('read_image_bytes', { relPath: path }, (bytes) => {
      heard.push([bytes.byteOffset % 8, bytes.byteLength, bytes.every((byte, index) => byte === image[index])]);
    });
    expectEqual(arrived.byteLength === image.byteLength && arrived.every((byte, index) => byte === image[index]), true, 'the same bytes as they arrive');
    expectEqual(heard.length > 0 && heard.every(([offset, , same]) => offset === 0 && same) && heard.at(-1)[1] === image.byteLength, true,
      `heard as they arrived: ${JSON.stringify(heard)}`);
  });
  await check('stored image by address', async () => {
    // A page shows a stored image by its address on its own origin: the same bytes, typed by the
    // stored file's kind; an address of no stored image is refused.
    const image = Uint8Array.from({ length: 4096 }, (_, index) => (index * 13) % 256);
    const path = await bridge.invokeWithBytes('save_image_bytes',
      { profileId: 'bridge', tradeId: label.replace(/[^a-z0-9]/gi, '_'), sectionKey: 'shown', mime: 'image/webp' }, image);
    const answer = await fetch(`/_qm/image/${path}`);
    expectEqual(answer.ok, true, `status ${answer.status}`);
    expectEqual(answer.headers.get('Content-Type'), 'image/webp', 'Content-Type');
    const back = new Uint8Array(await answer.arrayBuffer());
    expectEqual(back.byteLength === image.byteLength && back.every((byte, index) => byte === image[index]), true, 'the same bytes');
    for (const refused of [`/_qm/image/${path.replace(/\.webp$/, '.png')}`, '/_qm/image/bridge/../../x.png']) {
      const outcome = await fetch(refused).then((reply) => reply.ok, () => false);
      expectEqual(outcome, false, `refused ${refused}`);
    }
  });
  // A rejection reads as the host's exact text and names its kind in `code`.
  function expectRejection(error, text, code) {
    expectEqual(String(error), text, 'rejection text');
    expectEqual(error.message, text, 'rejection message');
    expectEqual(error.code, code, 'rejection code');
  }
  await check('not-found text', async () => {
    expectRejection(await rejection(bridge.invoke('READ_JSON', {})), 'command READ_JSON not found', 'not-found');
  });
  await check('rejection text of a body', async () => {
    const error = await rejection(bridge.invoke('quit_quillmark'));
    expectRejection(error, 'Only the main Quillmark window can quit the application.', 'refused');
  });
  await check('invalid arguments', async () => {
    const error = await rejection(bridge.invoke('read_json', {}));
    expectRejection(error, 'invalid args `key` for command `read_json`: command read_json missing required key key', 'invalid-args');
  });
  await check('a save over another window\'s save is a conflict by code', async () => {
    const key = `profile_bridgesuite${Date.now()}`;
    expectEqual(await bridge.invoke('write_json', { key, value: { v: 1 }, expected: null }), null, 'first save');
    const error = await rejection(bridge.invoke('write_json', { key, value: { v: 3 }, expected: { v: 2 } }));
    expectEqual(error.code, 'conflict', 'rejection code');
    if (!String(error).startsWith('Another window saved this profile. Your pending changes were preserved in ')) {
      throw new Error(`conflict text: ${String(error)}`);
    }
    await bridge.invoke('delete_json', { key });
  });
  await check('window list', async () => {
    const windows = await bridge.listWindows();
    if (!windows.includes(label) || !windows.includes(peer)) {
      throw new Error(`windows ${JSON.stringify(windows)} lack ${label} or ${peer}`);
    }
  });
  await check('event to all windows reaches this window and the peer', async () => {
    const own = collect('bridge-suite-all', async () => {}, (events) => events.length >= 1);
    const pongs = collect(
      'bridge-suite-pong',
      () => bridge.emit('bridge-suite-all', { n: 1 }),
      (events) => events.some((e) => e.payload.kind === 'all'),
    );
    const [ownEvents, pongEvents] = await Promise.all([own, pongs]);
    expectEqual(ownEvents[0].payload, { n: 1 }, 'own copy');
    expectEqual(ownEvents[0].source, label, 'own copy source');
    const pong = pongEvents.find((e) => e.payload.kind === 'all');
    expectEqual(pong.payload, { kind: 'all', by: peer, payload: { n: 1 }, source: label }, 'peer copy');
    expectEqual(pong.source, peer, 'relay source');
  });
  await check('event to one window reaches only that window', async () => {
    const stray = [];
    const unlisten = await bridge.listen('bridge-suite-one', (event) => stray.push(event));
    try {
      const pongs = await collect(
        'bridge-suite-pong',
        () => bridge.emitTo(peer, 'bridge-suite-one', { n: 2 }),
        (events) => events.some((e) => e.payload.kind === 'one'),
      );
      const pong = pongs.find((e) => e.payload.kind === 'one');
      expectEqual(pong.payload, { kind: 'one', by: peer, payload: { n: 2 }, source: label }, 'peer copy');
      // The peer's answer was sent after the event, to this window only; events keep their order.
      expectEqual(stray, [], 'copies delivered to this window');
    } finally {
      unlisten();
    }
  });
  await check('event to this window by label', async () => {
    const events = await collect(
      'bridge-suite-self',
      () => bridge.emitTo(label, 'bridge-suite-self', 'hello'),
      (received) => received.length >= 1,
    );
    expectEqual(events.map((e) => e.payload), ['hello'], 'payloads');
  });
  await check('unlisten stops delivery', async () => {
    let count = 0;
    const unlisten = await bridge.listen('bridge-suite-after', () => {
      count += 1;
    });
    unlisten();
    await collect('bridge-suite-marker', async () => {
      await bridge.emitTo(label, 'bridge-suite-after', null);
      await bridge.emitTo(label, 'bridge-suite-marker', null);
    }, (events) => events.length >= 1);
    expectEqual(count, 0, 'deliveries after unlisten');
  });
  await check('a created window is listed at once, refuses a second of its label and closes', async () => {
    const child = `${label}:child/1`;
    expectEqual(await bridge.createWindow(child, { query: 'bridge-child=1', title: 'Child' }), null, 'createWindow()');
    if (!(await bridge.listWindows()).includes(child)) throw new Error(`${child} is not listed`);
    expectRejection(await rejection(bridge.createWindow(child)), `a window labelled ${child} already exists`, 'conflict');
    expectEqual(await bridge.closeWindow(child), null, 'closeWindow()');
    await waitUntil(`${child} to leave the list`, async () => !(await bridge.listWindows()).includes(child));
    expectRejection(await rejection(bridge.closeWindow(child)), `window ${child} not found`, 'not-found');
  });
  await check('a window that intercepts its close is asked, and stays, when another window closes it', async () => {
    let requests = 0;
    const stop = await bridge.onCloseRequested((event) => {
      requests += 1;
      event.preventDefault();
    });
    try {
      const pongs = await collect(
        'bridge-suite-pong',
        () => bridge.emitTo(peer, 'bridge-suite-close', null),
        (events) => events.some((e) => e.payload.kind === 'close'),
      );
      expectEqual(pongs.find((e) => e.payload.kind === 'close').payload, { kind: 'close', by: peer, closed: null }, 'peer close');
      await waitUntil('the close request', () => requests >= 1);
      expectEqual(requests, 1, 'close requests');
      if (!(await bridge.listWindows()).includes(label)) throw new Error(`${label} was closed`);
    } finally {
      await stop();
    }
  });
  // One table for every backend: the same refusal, text and kind, wherever the page runs.
  const labelRule = 'Window labels are 1 to 64 letters, digits, "-", "_", ":" or "/".';
  const eventRule = 'Event names are 1 to 128 letters, digits, "-", "_", ":" or "/".';
  const missing = 'bridge-suite-missing';
  const refusals = [
    ['close of a missing window', () => bridge.closeWindow(missing), `window ${missing} not found`, 'not-found'],
    ['show of a missing window', () => bridge.showWindow(missing), `window ${missing} not found`, 'not-found'],
    ['hide of a missing window', () => bridge.hideWindow(missing), `window ${missing} not found`, 'not-found'],
    ['focus of a missing window', () => bridge.focusWindow(missing), `window ${missing} not found`, 'not-found'],
    ['maximise of a missing window', () => bridge.maximizeWindow(missing), `window ${missing} not found`, 'not-found'],
    ['title of a missing window', () => bridge.setWindowTitle(missing, 'T'), `window ${missing} not found`, 'not-found'],
    ['a label with a space', () => bridge.createWindow('bad label'), labelRule, 'invalid-args'],
    ['a label with a dot', () => bridge.createWindow('bad.label'), labelRule, 'invalid-args'],
    ['a label of 65 characters', () => bridge.createWindow('a'.repeat(65)), labelRule, 'invalid-args'],
    ['an empty label', () => bridge.closeWindow(''), labelRule, 'invalid-args'],
    ['a target label with a slash and dots', () => bridge.emitTo('../main', 'bridge-suite-x'), labelRule, 'invalid-args'],
    ['an event name with a space', () => bridge.emit('bad event'), eventRule, 'invalid-args'],
    ['an event name of 129 characters', () => bridge.emitTo(label, 'e'.repeat(129)), eventRule, 'invalid-args'],
    ['an empty event name', () => bridge.emit(''), eventRule, 'invalid-args'],
    ['a label taken by another window', () => bridge.createWindow(peer), `a window labelled ${peer} already exists`, 'conflict'],
    ['a query leaving the page', () => bridge.createWindow('bridge-suite-query', { query: 'a#b' }),
      'A window query is printable ASCII without spaces or "#".', 'invalid-args'],
    ['a title that is not text', () => bridge.setWindowTitle(label, 42), 'shell operation `title` needs the text `title`', 'invalid-args'],
    ['a javascript: address', () => bridge.openLink('javascript:alert(1)'),
      'Only mailto:, tel:, http:// and https:// addresses can be opened.', 'refused'],
    ['a file address', () => bridge.openLink('file:///etc/passwd'),
      'Only mailto:, tel:, http:// and https:// addresses can be opened.', 'refused'],
    ['a file never chosen', () => bridge.writeChosenFile('bridge-suite-handle', 'x'),
      'The chosen file is no longer available. Choose it again.', 'not-found'],
  ];
  for (const [name, call, text, code] of refusals) {
    await check(`refused: ${name}`, async () => expectRejection(await rejection(call()), text, code));
  }
  await check('refused calls left no window behind', async () => {
    const windows = await bridge.listWindows();
    for (const stray of ['bad label', 'bridge-suite-query', missing]) {
      if (windows.includes(stray)) throw new Error(`${stray} is listed`);
    }
  });
  return { passed, failed };
}
