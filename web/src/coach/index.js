// The AI coach: the chat over the active profile's journal, trade analyses with their chart facts,
// the analytics tool and the in-app help the coach answers from.
export { coachAppendReply, ensureActiveConvo, newConversation } from './chat.js';
export { installCoach as install } from './feature.js';
export { aiTradeLabels } from '../lib/index.js';
export { coachPromptWithHistory } from './conversation.js';
export { tradeReferencesNamedIn } from './conversation.js';
