// The coach changes the profile's conversations only through the store, with new objects: every
// conversation and message another reader may hold is frozen here, so a change in place throws.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import '../page-stub.js';

const { store } = await import('../../src/app/index.js');
const { profileState } = await import('../../src/profiles/index.js');
const { coachState } = await import('../../src/coach/coach-state.js');
const chat = await import('../../src/coach/chat.js');

store.addSlice('profiles', profileState);
store.addSlice('coach', coachState);

function deepFreeze(value) {
  if (value && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const member of Object.values(value)) deepFreeze(member);
  }
  return value;
}

const conversation = (id, messages, extra = {}) => ({ id, title: `Talk ${id}`, createdAt: '2026-01-01T00:00:00.000Z', messages, ...extra });

/** The active profile with two frozen conversations, `b` active; answers what a reader held before. */
function heldConversations() {
  const held = deepFreeze([
    conversation('a', [{ role: 'user', content: 'q1' }, { role: 'assistant', content: 'a1' }]),
    conversation('b', [{ role: 'user', content: 'q2' }, { role: 'assistant', content: 'a2', _msgId: 'not an id' }], {
      contextSummary: { text: 'Earlier: q1 and a1.' },
    }),
  ]);
  const copy = structuredClone(held);
  profileState.activeProfileId = 'p1';
  profileState.trades = deepFreeze([]);
  profileState.conversations = held;
  profileState.activeConvoId = 'b';
  let changes = 0;
  const stop = store.subscribe(() => { changes += 1; }, { slice: 'profiles' });
  return { held, copy, changes: () => changes, stop };
}

const message = (content) => ({ role: 'user', content, time: '10:00 AM', _typed: true });

test('each coach operation leaves the conversations a reader holds as they were and tells the store', async () => {
  const cases = [
    ['the first showing marks the messages shown', () => chat.ensureActiveConvo(), (c) => c.find((x) => x.id === 'b').messages.every((m) => m._typed)],
    ['a question joins the active conversation', () => chat.coachCommitQuestion(message('q3'), new Map()), (c) => c.find((x) => x.id === 'b').messages.at(-1).content === 'q3'],
    ['a reply joins the conversation it was asked in', () => chat.coachAppendReply(
      { profileId: 'p1', convoId: 'a', requestId: 'r1', userMessage: { ...message('q9'), _coachRequestId: 'r1' }, tradeReferences: [] },
      { role: 'assistant', content: 'Error: offline', _error: true },
    ), (c) => c.find((x) => x.id === 'a').messages.map((m) => m.content).join() === 'q1,a1,q9,Error: offline'],
    ['a summary removed', () => chat.removeCoachContextSummary(), (c) => !('contextSummary' in c.find((x) => x.id === 'b'))],
    ['a conversation deleted', () => chat.confirmDeleteConvo({ dataset: { id: 'a' } }), (c) => c.map((x) => x.id).join() === 'b'],
    ['a new conversation', () => chat.newConversation(false), (c) => c.length === 3],
  ];
  for (const [name, run, outcome] of cases) {
    const { held, copy, changes, stop } = heldConversations();
    try {
      await run();
      assert.deepEqual(held, copy, `${name}: the conversations held before are unchanged`);
      assert.ok(outcome(profileState.conversations), `${name}: the store holds the change`);
      if (profileState.conversations !== held) assert.ok(changes() > 0, `${name}: the store was told`);
    } finally {
      stop();
    }
  }
});

test('each coach save sends the conversations it changed and the active one, never the profile', async () => {
  const { profiles } = await import('../../src/profiles/index.js');
  const sent = [];
  const whole = [];
  const saveMemberEdits = profiles.saveMemberEdits;
  const saveProfileData = profiles.saveProfileData;
  profiles.saveMemberEdits = async (edits) => { sent.push(edits); };
  profiles.saveProfileData = async () => { whole.push(true); };
  const cases = [
    ['a reply', () => chat.coachAppendReply(
      { profileId: 'p1', convoId: 'a', requestId: 'r1', userMessage: { ...message('q9'), _coachRequestId: 'r1' }, tradeReferences: [] },
      { role: 'assistant', content: 'Error: offline', _error: true },
    ), [['conversations', 'a'], ['activeConvoId', 'b']]],
    ['a switch', () => chat.switchConversation({ value: 'a', dataset: {} }), [['activeConvoId', 'a']]],
    ['a summary removed', () => chat.removeCoachContextSummary(), [['conversations', 'b'], ['activeConvoId', 'b']]],
    ['a deletion', () => chat.confirmDeleteConvo({ dataset: { id: 'a' } }), [['conversations', 'a'], ['conversations', 'b'], ['activeConvoId', 'b']]],
  ];
  const named = (edit) => [edit.path[0], edit.putEntry?.id ?? edit.removeEntry ?? edit.value];
  try {
    for (const [name, run, expected] of cases) {
      const { stop } = heldConversations();
      sent.length = 0;
      try {
        await run();
        await new Promise((resolve) => setImmediate(resolve));
        assert.deepEqual(sent.map((edits) => edits.map(named)), [expected], name);
      } finally {
        stop();
      }
    }
    assert.deepEqual(whole, [], 'no save of the whole profile');
  } finally {
    profiles.saveMemberEdits = saveMemberEdits;
    profiles.saveProfileData = saveProfileData;
  }
});
