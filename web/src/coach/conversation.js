// Conversations of the coach as plain data: ids, titles, the history sent with a question, the
// large-message estimate, the trades an answer names, and a conversation with a question or reply
// added (always a new object: the profile's state is changed only through the store).

export const CHAT_HISTORY_CAP = 5;
export const TOKEN_WARNING_THRESHOLD = 100_000;
export const TOKEN_WARNING_REPEAT_EVERY = 5;
export const NEW_CONVERSATION_TITLE = 'New conversation';
const TITLE_LENGTH = 40;

const base36 = (n) => n.toString(36);

/** "c_" + the time in base 36 + 5 random base-36 characters. */
export function genConvoId(now = Date.now(), random = Math.random) {
  let tail = '';
  for (let i = 0; i < 5; i += 1) tail += base36(Math.floor(random() * 36));
  return `c_${base36(now)}${tail}`;
}

/** A new, empty conversation. */
export const newConversationRecord = (now = new Date(), id = genConvoId(now.getTime())) => ({
  id, title: NEW_CONVERSATION_TITLE, messages: [], createdAt: now.toISOString(),
});

/** Local time of day as "02:05 PM". */
export const chatTime = (date = new Date()) => date.toLocaleTimeString('en-US', { hour: '2-digit', minute: '2-digit' });

/** One token per 4 characters, rounded up (0 for no text). */
export const estimateTokens = (text) => Math.ceil(String(text ?? '').length / 4);

/** The title taken from a first question: 40 characters, "…" marking a cut when `ellipsis`. */
export function titleFromQuestion(text, ellipsis = true) {
  const t = String(text ?? '');
  return t.length > TITLE_LENGTH ? `${t.slice(0, TITLE_LENGTH)}${ellipsis ? '…' : ''}` : t;
}

const isHistoryMessage = (m) =>
  (m?.role === 'user' || m?.role === 'assistant') && typeof m.content === 'string' && !m._error &&
  !m.content.startsWith('Error: ') && !m.content.startsWith('__DATAVIZ__');

/** The last `CHAT_HISTORY_CAP` qualifying messages, leaving out `exclude` (a message object). */
export function coachHistory(messages, exclude = null) {
  return (messages ?? []).filter((m) => m !== exclude && isHistoryMessage(m)).slice(-CHAT_HISTORY_CAP);
}

/** The prompt: the context, the recent conversation, then the question. */
export function coachPromptWithHistory(systemCtx, question, messages, exclude = null) {
  const history = coachHistory(messages, exclude);
  const recent = history.length
    ? `RECENT CONVERSATION:\n${history.map((m) => `${m.role === 'user' ? 'User' : 'Assistant'}: ${m.content}`).join('\n')}\n\n`
    : '';
  return `${systemCtx}\n\n${recent}User question: ${question}`;
}

/**
 * Whether a prompt of `tokens` needs the large-message warning now: {warn, state} where `state`
 * {shown, sinceShown} is the page run's memory.
 */
export function largeMessageCheck(tokens, state) {
  if (tokens < TOKEN_WARNING_THRESHOLD) return false;
  return !state.shown || state.sinceShown >= TOKEN_WARNING_REPEAT_EVERY;
}

const normalised = (text) => String(text ?? '').replace(/[*_`]/g, '').replace(/[\u2013\u2014]/g, '-').replace(/\s+/g, ' ').trim().toLowerCase();

/** The references whose label the content names; a label two references share is never resolved. */
export function coachReferencedTrades(content, references) {
  const text = normalised(content);
  const counts = new Map();
  for (const ref of references ?? []) {
    const label = normalised(ref?.label);
    counts.set(label, (counts.get(label) ?? 0) + 1);
  }
  const seen = new Set();
  const out = [];
  for (const ref of references ?? []) {
    const label = normalised(ref?.label);
    if (!label || counts.get(label) > 1 || seen.has(ref.id) || !text.includes(label)) continue;
    seen.add(ref.id);
    out.push(ref);
  }
  return out;
}

const LABEL_IN_TEXT = /[A-Z][a-z]+ \d{1,2}, \d{4} — Trade #\d+(?: \([^)\n]*\))?/g;

const isoDateOf = (text) => {
  const date = new Date(`${text} UTC`);
  return Number.isNaN(date.getTime()) ? '' : date.toISOString().slice(0, 10);
};

/**
 * The trades a prompt names by their label, as references {id, profileId, label}: labels are found by their
 * form, and only trades of the named dates have theirs written (`labels`: `aiTradeLabels` of the trades).
 */
export function tradeReferencesNamedIn(prompt, trades, labels, profileId) {
  const named = new Set(String(prompt).match(LABEL_IN_TEXT) ?? []);
  if (!named.size) return [];
  const dates = new Set([...named].map((label) => isoDateOf(label.split(' — ')[0])));
  const out = [];
  for (const t of trades) {
    if (!t || !dates.has(t.date)) continue;
    const label = labels.get(t);
    if (named.has(label)) out.push({ id: t.id, profileId, label });
  }
  return out;
}

/**
 * The period a review handed over, as the journal context takes it: `week` {type "single", key}
 * gives that week's key, {type "compare", keys} the list; `month` {type "compare", keys} the month keys.
 */
export function handedOverPeriod(week, month) {
  const weekKey = week?.type === 'single' ? String(week.key ?? '') : week?.type === 'compare' && Array.isArray(week.keys) ? week.keys : '';
  const monthKeys = month?.type === 'compare' && Array.isArray(month.keys) ? month.keys : [];
  return { weekKey, monthKeys };
}

/** The assistant message of an AI result. */
export function coachResponseMessage(result, time = chatTime()) {
  return {
    role: 'assistant', content: String(result?.text ?? ''), time,
    tokens: result?.totalTokens ?? null, inputTokens: result?.inputTokens ?? null, outputTokens: result?.outputTokens ?? null,
    estimatedCostUsd: result?.estimatedCostUsd ?? null, credits: result?.credits ?? null, requestId: result?.requestId ?? null,
    finishReason: result?.finishReason ?? null, _accountId: result?._accountId ?? null,
  };
}

/** The conversation with `message` added at the end (a new object; `convo` stays as it was). */
export const withMessage = (convo, message) => ({ ...convo, messages: [...convo.messages, message] });

/**
 * The conversation with every message marked as shown (`_typed`), and each assistant message without
 * a valid `_msgId` given one from `newId()`; `convo` itself when nothing changes.
 */
export function shownConversation(convo, { typed = false, validId = () => true, newId } = {}) {
  let changed = false;
  const messages = convo.messages.map((m) => {
    const markTyped = typed && m && !m._typed;
    const giveId = m?.role === 'assistant' && newId && !validId(m._msgId ?? '');
    if (!markTyped && !giveId) return m;
    changed = true;
    return { ...m, ...(markTyped ? { _typed: true } : {}), ...(giveId ? { _msgId: newId() } : {}) };
  });
  return changed ? { ...convo, messages } : convo;
}

/** The conversation with the message whose `_msgId` is `msgId` marked as shown; `convo` itself when nothing changes. */
export function typedMessage(convo, msgId) {
  const at = convo.messages.findIndex((m) => m?._msgId === msgId);
  if (at < 0 || convo.messages[at]._typed) return convo;
  return { ...convo, messages: convo.messages.with(at, { ...convo.messages[at], _typed: true }) };
}

/**
 * The conversation with `reply` for `target` ({requestId, userMessage, tradeReferences}) added: a
 * reply already there for the request stays unless it is an error and this one is not. Answers a
 * new conversation, or `convo` itself when nothing changes; `convo` is never changed.
 */
export function appendReplyToConversation(convo, target, reply) {
  const marked = { ...reply, _coachReplyFor: target.requestId };
  if (!marked._error) marked.tradeReferences = coachReferencedTrades(marked.content, target.tradeReferences);
  const messages = convo.messages;
  const at = messages.findIndex((m) => m?.role === 'assistant' && m._coachReplyFor === target.requestId);
  if (at >= 0) {
    if (!messages[at]._error || marked._error) return convo;
    return { ...convo, messages: messages.with(at, marked) };
  }
  const asked = messages.some((m) => m?.role === 'user' && m._coachRequestId === target.requestId);
  const added = !asked && target.userMessage ? [{ ...target.userMessage }, marked] : [marked];
  const titled = convo.title === NEW_CONVERSATION_TITLE && target.userMessage?.content;
  return {
    ...convo, messages: [...messages, ...added], ...(titled ? { title: titleFromQuestion(target.userMessage.content, false) } : {}),
  };
}

/**
 * The edits that save conversations `ids` as `list` holds them now, each one entry of the
 * profile's `conversations` (an id no longer in the list is removed), and the active
 * conversation's id. A list holding a conversation without a text id (an old save) is saved as a
 * whole member instead, since entries are put and removed by id.
 */
export function conversationEdits(list, ids, activeConvoId) {
  const path = ['conversations'];
  const byId = list.every((c) => typeof c?.id === 'string');
  const entries = byId
    ? [...new Set(ids)].map((id) => {
      const convo = list.find((c) => c.id === id);
      return convo ? { path, putEntry: convo } : { path, removeEntry: id };
    })
    : [{ path, value: list }];
  return [...entries, { path: ['activeConvoId'], value: activeConvoId ?? null }];
}
