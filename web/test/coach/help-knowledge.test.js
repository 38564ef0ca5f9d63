// The in-app help chosen for a question.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { APP_HELP_TOPICS, appKnowledgeForQuestion, coachHelpKnowledge } from '../../src/coach/help-knowledge.js';

const topicsOf = (text) => APP_HELP_TOPICS.filter((t) => text.includes(t.text)).map((t) => t.key);

test('topics by whole keywords, all for an overview, none for an unrelated question', () => {
  assert.deepEqual(topicsOf(appKnowledgeForQuestion('How do I export my journal markdown?')), ['journal', 'documents', 'settings']);
  assert.deepEqual(topicsOf(appKnowledgeForQuestion('What can Quillmark do?')), APP_HELP_TOPICS.map((t) => t.key));
  assert.equal(appKnowledgeForQuestion('Was my Tuesday entry too early?'), '');
  assert.equal(appKnowledgeForQuestion('chartreuse'), '');
});

test('a follow-up that refers back keeps the topic of the earlier question', () => {
  const messages = [{ role: 'user', content: 'How do I restore a backup?' }, { role: 'assistant', content: 'Open the journal page.' }];
  assert.deepEqual(topicsOf(coachHelpKnowledge('And where is that?', { messages })), ['settings']);
  assert.equal(coachHelpKnowledge('And where is that?'), '');
});
