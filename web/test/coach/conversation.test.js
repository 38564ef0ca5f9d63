// The coach's conversation data: the history sent with a question, titles, references and replies.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  appendReplyToConversation, coachPromptWithHistory, handedOverPeriod, coachReferencedTrades, largeMessageCheck, newConversationRecord, tradeReferencesNamedIn,
} from '../../src/coach/conversation.js';
import { aiTradeLabels } from '../../src/lib/index.js';

test('of 7 stored messages, one an error reply, exactly the last 5 qualifying ones are sent', () => {
  const messages = [
    { role: 'user', content: 'q1' }, { role: 'assistant', content: 'a1' }, { role: 'user', content: 'q2' },
    { role: 'assistant', content: 'Error: Could not complete the AI request.' }, { role: 'user', content: 'q3' },
    { role: 'assistant', content: 'a3' }, { role: 'user', content: 'q4' },
  ];
  const prompt = coachPromptWithHistory('CTX', 'q5', messages);
  assert.equal(prompt, 'CTX\n\nRECENT CONVERSATION:\nAssistant: a1\nUser: q2\nUser: q3\nAssistant: a3\nUser: q4\n\nUser question: q5');
  assert.equal(coachPromptWithHistory('CTX', 'q', [{ role: 'assistant', content: '__DATAVIZ__{}' }]), 'CTX\n\nUser question: q');
  assert.equal(coachPromptWithHistory('CTX', 'q4', messages, messages[6]).includes('User: q4'), false);
});

test('the large-message warning: first time, then after five more large messages', () => {
  assert.equal(largeMessageCheck(99_999, { shown: false, sinceShown: 0 }), false);
  assert.equal(largeMessageCheck(100_000, { shown: false, sinceShown: 0 }), true);
  assert.equal(largeMessageCheck(100_000, { shown: true, sinceShown: 4 }), false);
  assert.equal(largeMessageCheck(100_000, { shown: true, sinceShown: 5 }), true);
});

test('references: a label two trades share links neither', () => {
  const refs = [
    { id: 'a', label: 'March 2, 2026 — Trade #1 (EURUSD Long)' }, { id: 'b', label: 'March 3, 2026 — Trade #1 (GBPUSD Short)' },
    { id: 'c', label: 'March 3, 2026 — Trade #1 (GBPUSD Short)' },
  ];
  const found = coachReferencedTrades('**March 2, 2026 – Trade #1 (EURUSD  Long)** and March 3, 2026 — Trade #1 (GBPUSD Short)', refs);
  assert.deepEqual(found.map((r) => r.id), ['a']);
});

test('a reply joins its conversation once as a new object; a later answer replaces an error reply', () => {
  const first = Object.freeze(newConversationRecord(new Date(Date.UTC(2026, 0, 1))));
  Object.freeze(first.messages);
  const userMessage = { role: 'user', content: 'How did my Fridays go compared with the rest of the week?', _coachRequestId: 'r1' };
  const target = { requestId: 'r1', userMessage, tradeReferences: [] };
  const failed = appendReplyToConversation(first, target, { role: 'assistant', content: 'Error: offline', _error: true });
  assert.notEqual(failed, first);
  assert.deepEqual([first.title, first.messages.length], ['New conversation', 0], 'the conversation held before stays as it was');
  assert.equal(failed.title, 'How did my Fridays go compared with the ');
  const answered = appendReplyToConversation(failed, target, { role: 'assistant', content: 'Fine.' });
  assert.deepEqual(failed.messages.map((m) => m.content), [userMessage.content, 'Error: offline']);
  assert.equal(appendReplyToConversation(answered, target, { role: 'assistant', content: 'Error: again', _error: true }), answered, 'no change, the same object');
  assert.deepEqual(answered.messages.map((m) => m.content), [userMessage.content, 'Fine.']);
});

test('the references of a prompt are the trades it names by label', () => {
  const trades = [
    { id: 'a', date: '2026-03-06', pair: 'EURUSD', direction: 'Long' }, { id: 'b', date: '2026-03-06', pair: 'GBPUSD', direction: 'Short' },
    { id: 'c', date: '2026-03-05', pair: 'EURUSD', direction: 'Long' },
  ];
  const prompt = 'Records: March 6, 2026 — Trade #2 (GBPUSD Short) | Result: Win and March 5, 2026 — Trade #1 (EURUSD Long).';
  assert.deepEqual(tradeReferencesNamedIn(prompt, trades, aiTradeLabels(trades), 'p1').map((r) => [r.id, r.label]), [
    ['b', 'March 6, 2026 — Trade #2 (GBPUSD Short)'], ['c', 'March 5, 2026 — Trade #1 (EURUSD Long)'],
  ]);
});

test('a period a review handed over reaches the journal context as week and month keys', () => {
  const cases = [
    [null, null, { weekKey: '', monthKeys: [] }],
    [{ type: 'single', key: '2024-07-01' }, null, { weekKey: '2024-07-01', monthKeys: [] }],
    [{ type: 'compare', keys: ['2024-07-08', '2024-07-01'] }, null, { weekKey: ['2024-07-08', '2024-07-01'], monthKeys: [] }],
    [null, { type: 'compare', keys: ['2024-08', '2024-07'] }, { weekKey: '', monthKeys: ['2024-08', '2024-07'] }],
    [{ type: 'other', key: 'x' }, { type: 'single', key: '2024-08' }, { weekKey: '', monthKeys: [] }],
  ];
  for (const [week, month, expected] of cases) assert.deepEqual(handedOverPeriod(week, month), expected, JSON.stringify([week, month]));
});
