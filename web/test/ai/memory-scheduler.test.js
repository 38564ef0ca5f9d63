// The trader memory's write: what was written and where reach the AI feature through its port; the
// profiles slice is never written.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createTraderMemory, NO_HOST_PATH_TEXT } from '../../src/ai/memory-scheduler.js';

function setUp({ host = true, invoke = async () => '/data/memory/p1.md' } = {}) {
  const state = Object.freeze({
    activeProfileId: 'p1', trades: Object.freeze([]), tradingRules: { criteria: [] }, autoTraderSummary: '', markdownCompaction: { active: false },
  });
  const written = [];
  const memory = createTraderMemory({
    state: () => state, changeDocument: () => assert.fail('a sync changes no document member'), activeProfile: () => ({ id: 'p1', name: 'Main' }), saveMembers: async () => {}, invoke, hasHost: () => host,
    now: () => Date.UTC(2026, 2, 6), log: () => {}, parts: {}, written: (entry) => written.push(entry),
  });
  return { memory, written };
}

test('a sync hands the text and its path to the port, table of cases', async () => {
  const cases = [
    ['written by the host', {}, '/data/memory/p1.md'],
    ['no host', { host: false }, NO_HOST_PATH_TEXT],
    ['the write failed', { invoke: async () => { throw new Error('disk full'); } }, undefined],
  ];
  for (const [name, options, path] of cases) {
    const t = setUp(options);
    await t.memory.syncTraderMarkdown('p1');
    assert.equal(t.written.length, 1, name);
    assert.match(t.written[0].text, /Main/, name);
    assert.equal(t.written[0].path, path, name);
    assert.equal('path' in t.written[0], path !== undefined, name);
  }
});

test('another profile than the active one is left alone until it is loaded, then rewritten once', async () => {
  let active = 'p1';
  const written = [];
  const memory = createTraderMemory({
    state: () => ({ activeProfileId: active, trades: [], tradingRules: { criteria: [] }, autoTraderSummary: '', markdownCompaction: { active: false } }),
    changeDocument: () => assert.fail('a sync changes no document member'), activeProfile: () => ({ id: active, name: active }), saveMembers: async () => {},
    invoke: async (cmd, args) => `/data/memory/${args.profileId}.md`, hasHost: () => true, now: () => 0, log: () => {}, parts: {},
    written: (entry) => written.push(entry.path),
  });
  await memory.syncTraderMarkdown('p2');
  await memory.syncLoadedProfile();
  assert.deepEqual(written, []);
  active = 'p2';
  await memory.syncLoadedProfile();
  await memory.syncLoadedProfile();
  assert.deepEqual(written, ['/data/memory/p2.md']);
});

test('the daily pass records its New York date through the document port, once per date', async () => {
  const state = {
    activeProfileId: 'p1', trades: [{ id: 't1' }], tradingRules: { criteria: [] }, autoTraderSummary: '',
    markdownCompaction: { active: false }, autoSummaryLastNyDate: '',
  };
  const changes = [];
  const saves = [];
  const memory = createTraderMemory({
    state: () => state,
    changeDocument: (patch) => {
      changes.push(patch);
      Object.assign(state, patch);
    },
    activeProfile: () => ({ id: 'p1', name: 'Main' }), saveMembers: async (names) => { saves.push(names); }, invoke: async () => '/m.md',
    hasHost: () => true, now: () => Date.UTC(2026, 2, 6, 23), log: () => {}, parts: {}, written: () => {},
  });
  assert.equal(await memory.maybeRunDailyMemoryUpdate(), true);
  assert.equal(await memory.maybeRunDailyMemoryUpdate(), false);
  assert.deepEqual(changes, [{ autoSummaryLastNyDate: '2026-03-06' }]);
  assert.deepEqual(saves, [['markdownCompaction', 'autoSummaryLastNyDate']]);
});
