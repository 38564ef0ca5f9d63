// The AI coach: the chat over the active profile's journal, trade analyses with their chart facts,
// the analytics tool and the in-app help the coach answers from.
export * from './analytics-tool.js';
export * from './conversation.js';
export * from './evidence.js';
export * from './help-knowledge.js';
export * from './visual-memory.js';
export { coachAppendReply, ensureActiveConvo, newConversation } from './chat.js';
export { installCoach as install } from './feature.js';
