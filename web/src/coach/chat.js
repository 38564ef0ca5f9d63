// The coach chat: the active conversation of the active profile, a question sent with its journal
// context and recent history, the reply appended where it was asked (also after a switch of
// conversation or profile, and when recovered later), the typing reveal of fresh answers, the
// large-message warning and the chart question with its picker.
import { closeModal, mountedView, navigate, showModal, store, toast, typewriterReveal } from '../app/index.js';
import {
  acknowledgeAiAnswer, addToGlobalTokenTotal, aiErrorMessage, callAI, refreshQuillmarkAiCredits, tokenUsageLabel,
} from '../ai/index.js';
import { editorTrade, openTrade } from '../journal/index.js';
import { aiTradeLabels, fmt, readFileAsDataUrl, setMarkup } from '../lib/index.js';
import { hasHost } from '../platform/index.js';
import { activeProfile, changeProfileDocument, profiles, profileState } from '../profiles/index.js';
import { backtestRrOutcomes, isSimulatedBacktestTrade, scenarioRecordOf } from '../simulated/index.js';
import { answerCoachAnalytics } from './analytics-tool.js';
import { coachState } from './coach-state.js';
import { chatMarkup, contextSummaryMarkup, deleteConversationMarkup, largeMessageMarkup } from './chat-view.js';
import {
  NEW_CONVERSATION_TITLE, TOKEN_WARNING_THRESHOLD, appendReplyToConversation, chatTime, coachResponseMessage, conversationEdits, estimateTokens, genConvoId, handedOverPeriod, largeMessageCheck,
  newConversationRecord, shownConversation, titleFromQuestion, tradeReferencesNamedIn, typedMessage, withMessage,
} from './conversation.js';
import { isAnalyticsPrompt, prepareCoachPrompt, profileAssets, coachSystemContext } from './prompt.js';
import { chartImagePart, photoPickerState, photoRequestParts } from './photo.js';

export const CHANGED_TEXT = 'The conversation changed. Send the question again in the intended chat.';
const IMAGE_ONLY_QUESTION = '(chart image attached)';
const PHOTO_WORDS = /chart|screenshot|photo|image|picture|look at|see my|analyze my chart|check my chart/i;
const MSG_ID = /^msg-[a-z0-9]+$/;

const chat = {
  root: null,
  loading: false,
  pendingImage: null,
  tokenWarning: { shown: false, sinceShown: 0 },
  pendingSend: null,
  photo: null,
  shownConvos: new Set(),
  scrollBack: null,
};

const connection = () => (globalThis.navigator?.onLine === false ? 'offline' : 'online');
const conversations = () => (Array.isArray(profileState.conversations) ? profileState.conversations : []);

/**
 * Puts a conversation into the active profile's list through the store, in place of the one with
 * its id or else at the end, and makes it the active one when `activate`. Conversations are never
 * changed in place: a change is a new object, so whoever holds the old one keeps what it read. The
 * store hears only of a change (the chat is drawn with its active conversation, so drawing changes
 * nothing a second time). Answers the conversation.
 */
function storeConversation(convo, { activate = false } = {}) {
  const list = conversations();
  const at = list.findIndex((c) => c?.id === convo.id);
  const patch = {};
  if (at < 0) patch.conversations = [...list, convo];
  else if (list[at] !== convo) patch.conversations = list.with(at, convo);
  if (activate && profileState.activeConvoId !== convo.id) patch.activeConvoId = convo.id;
  if (Object.keys(patch).length) changeProfileDocument(patch);
  return convo;
}

/** The active conversation: the remembered one, else the last, else a new one (not saved). */
export function ensureActiveConvo() {
  const list = conversations();
  let convo = list.find((c) => c?.id === profileState.activeConvoId) ?? list.at(-1) ?? newConversationRecord();
  if (!chat.shownConvos.has(convo.id)) {
    chat.shownConvos.add(convo.id);
    convo = shownConversation(convo, { typed: true });
  }
  return storeConversation(convo, { activate: true });
}

/** Starts a conversation; `save` writes the profile. */
export function newConversation(save = true) {
  const convo = storeConversation(newConversationRecord(new Date(), genConvoId()), { activate: true });
  chat.shownConvos.add(convo.id);
  if (save) saveConversations([convo.id]).catch(() => {});
  return convo;
}

/**
 * Saves conversations `ids` (and which one is active) as edits of those entries alone: a chat's
 * saves never resend the journal. Answers the save's promise.
 */
const saveConversations = (ids) => profiles.saveMemberEdits(conversationEdits(conversations(), ids, profileState.activeConvoId));
const saveConversationsQuietly = (ids) => saveConversations(ids).catch(() => {});

// ---- rendering ----

function findTrade(ref) {
  if (ref?.profileId && ref.profileId !== profileState.activeProfileId) return null;
  return profileState.trades.find((t) => String(t?.id) === String(ref?.id)) ?? null;
}

function randomMsgId() {
  return `msg-${Math.random().toString(36).slice(2, 12)}`;
}

/** Draws the chat into its mounted root, then types in a fresh answer and scrolls. */
export function renderChat() {
  const root = chat.root;
  if (!root?.isConnected) return;
  const convo = storeConversation(shownConversation(ensureActiveConvo(), { validId: (id) => MSG_ID.test(id), newId: randomMsgId }));
  setMarkup(root, chatMarkup({
    conversations: conversations(), activeId: convo.id, messages: convo.messages, loading: chat.loading, pendingImage: chat.pendingImage,
    deepMode: coachState.deepMode, effort: profileState.orvoEffort ?? 'low', credits: null, photoQuestion: chat.photo, findTrade,
    summary: convo.contextSummary ?? null, tokens: tokenUsageLabel(profileState.totalTokensUsedGlobal),
  }));
  refreshQuillmarkAiCredits().catch(() => {});
  animateFreshChatMessage(convo);
  scrollChat();
}

/** Types in the answer not yet shown, once. */
export function animateFreshChatMessage(convo) {
  const element = chat.root?.querySelector('[data-typewrite]');
  if (!element) return;
  const id = element.closest('[data-msg-id]')?.dataset.msgId;
  const message = convo.messages.find((m) => m._msgId === id);
  if (!message) return;
  storeConversation(typedMessage(convo, id));
  element.removeAttribute('data-typewrite');
  typewriterReveal(element, fmt(message.content), scrollChat);
}


/** Keeps the newest message in view (or the remembered position after a trade card was opened). */
export function scrollChat() {
  const box = chat.root?.querySelector('#coach-messages');
  if (!box) return;
  if (chat.scrollBack !== null) {
    const top = chat.scrollBack;
    chat.scrollBack = null;
    setTimeout(() => {
      box.scrollTop = top;
    }, 100);
    return;
  }
  box.scrollTop = box.scrollHeight;
}

const chatShown = () => mountedView() === 'chat' && !editorTrade();
const redrawIfShown = () => {
  if (chatShown()) renderChat();
};

// ---- the view ----

export const chatView = {
  id: 'chat',
  mount(root, { on }) {
    chat.root = root;
    renderChat();
    on('page:image-pasted', ({ file }) => readFileAsDataUrl(file).then(attachImage, (error) => console.error('Paste failed', error)));
    on('profile:loaded', () => {
      chat.photo = null;
      chat.pendingImage = null;
      renderChat();
    });
    return () => {
      chat.root = null;
    };
  },
};

function attachImage(image) {
  if (typeof image !== 'string' || !/^data:image\/(?:png|jpeg|webp);/.test(image)) return;
  chat.pendingImage = image;
  renderChat();
  toast('Chart attached — send your message to include it');
}

// ---- sending ----

const profileOf = () => ({
  id: profileState.activeProfileId, type: activeProfile()?.type ?? 'journal', trades: profileState.trades,
  weeklyReflections: profileState.weeklyReflections, tradingRules: profileState.tradingRules, deepMode: coachState.deepMode,
});

/**
 * Commits a question: `userMessage`, marked with a new request id, joins the active conversation
 * through the store. Answers the request target (null without an active profile).
 */
export function coachCommitQuestion(userMessage, labels = aiTradeLabels(profileState.trades)) {
  const profileId = profileState.activeProfileId;
  const requestId = genConvoId();
  const asked = { ...userMessage, _coachRequestId: requestId };
  const convo = storeConversation(withMessage(ensureActiveConvo(), asked));
  if (!profileId) return null;
  // The references are the trades the prompt names; they are found when the prompt is known.
  return { profileId, convoId: convo.id, messages: convo.messages, userMessage: asked, requestId, tradeReferences: [], trades: profileState.trades, labels };
}

/** The request options: the references the prompt names, the recovery key and where the answer goes. */
export function coachRequestOptions(target, question, prompt) {
  const tradeReferences = tradeReferencesNamedIn(prompt, target.trades, target.labels, target.profileId);
  const deep = coachState.deepMode;
  const destinationTarget = { convoId: target.convoId, requestId: target.requestId, userMessage: target.userMessage, tradeReferences };
  if (isAnalyticsPrompt(prompt)) {
    target.analyticsTool = true;
    destinationTarget.analyticsTool = true;
  }
  target.tradeReferences = tradeReferences;
  return {
    profileId: target.profileId, coachDeep: deep, recoveryKey: JSON.stringify([target.convoId, question, deep]),
    destination: { kind: 'coach', target: destinationTarget },
  };
}

function systemContextFor(question, withImages, messages, labels = aiTradeLabels(profileState.trades)) {
  return coachSystemContext(profileOf(), {
    question, withImages, messages, labels, connection: connection(),
    ...handedOverPeriod(coachState.pendingWeekAnalysisContext, coachState.pendingMonthAnalysisContext),
  });
}

const input = () => chat.root?.querySelector('#chat-input') ?? null;

/** Enter sends; Shift+Enter breaks the line. */
export function chatInputEnter(element, event) {
  if (event.shiftKey) return;
  event.preventDefault();
  sendChat();
}

export async function sendChat(text = input()?.value ?? '') {
  if (chat.loading) return;
  const typed = String(text).trim();
  const image = chat.pendingImage;
  if (!typed && !image) return;
  if (typed && !image && PHOTO_WORDS.test(typed)) {
    offerPhotoAccessConfirm(typed);
    return;
  }
  const question = typed || IMAGE_ONLY_QUESTION;
  const profileId = profileState.activeProfileId;
  const convo = ensureActiveConvo();
  const labels = aiTradeLabels(profileState.trades);
  const context = systemContextFor(question, Boolean(image), convo.messages, labels);
  const prompt = prepareCoachPrompt(context, question, convo.messages);
  if (profileState.activeProfileId !== profileId || profileState.activeConvoId !== convo.id) {
    toast(CHANGED_TEXT);
    return;
  }
  const tokens = estimateTokens(prompt);
  if (largeMessageCheck(tokens, chat.tokenWarning)) {
    chat.pendingSend = { question, image, prompt, labels, profileId, convoId: convo.id };
    showModal(largeMessageMarkup());
    return;
  }
  if (tokens >= TOKEN_WARNING_THRESHOLD) chat.tokenWarning.sinceShown += 1;
  await commitAndSendChat({ question, image, prompt, labels });
}

export function proceedFromTokenWarning() {
  const pending = chat.pendingSend;
  chat.pendingSend = null;
  closeModal();
  if (!pending) return null;
  if (profileState.activeProfileId !== pending.profileId || profileState.activeConvoId !== pending.convoId) {
    toast(CHANGED_TEXT);
    return null;
  }
  chat.tokenWarning = { shown: true, sinceShown: 0 };
  return commitAndSendChat(pending);
}

export function cancelTokenWarning() {
  chat.pendingSend = null;
  closeModal();
}

// A review's question waits this long after the switch to the chat, so the chat is drawn first.
const HAND_OVER_DELAY_MS = 100;

/**
 * A review hands a period to the coach ({week, month, question}: the week context, or the month
 * context, and the suggested question): the next question takes the period, the chat opens, and the
 * question is put into the input and sent.
 */
export function askAboutPeriod({ week = null, month = null, question }) {
  store.update('coach', { pendingWeekAnalysisContext: week, pendingMonthAnalysisContext: month });
  navigate('chat');
  setTimeout(() => {
    const field = input();
    if (field) field.value = question;
    sendChat(question);
  }, HAND_OVER_DELAY_MS);
}

function consumePeriodContexts() {
  if (coachState.pendingWeekAnalysisContext === null && coachState.pendingMonthAnalysisContext === null) return;
  store.update('coach', { pendingWeekAnalysisContext: null, pendingMonthAnalysisContext: null });
}

/** Adds the question, saves, and sends it; the reply (or the error) joins the conversation. */
async function commitAndSendChat({ question, image, prompt, labels }) {
  const field = input();
  if (field) field.value = '';
  chat.pendingImage = null;
  const userMessage = { role: 'user', content: question, time: chatTime(), ...(image ? { image } : {}), _typed: true };
  const target = coachCommitQuestion(userMessage, labels);
  const part = image ? chartImagePart(image) : null;
  await sendForTarget(target, question, prompt, part ? [part] : []);
}

/** Sends a prepared prompt for a captured target, with image parts (and their notes) after the text. */
export async function sendForTarget(target, question, prompt, imageParts) {
  if (!target) return;
  const convo = ensureActiveConvo();
  if (convo.title === NEW_CONVERSATION_TITLE && target.userMessage?.content) storeConversation({ ...convo, title: titleFromQuestion(target.userMessage.content) });
  saveConversationsQuietly([convo.id, target.convoId]);
  chat.loading = true;
  redrawIfShown();
  consumePeriodContexts();
  const options = coachRequestOptions(target, question, prompt);
  const content = imageParts.length ? [{ type: 'text', text: prompt }, ...imageParts] : prompt;
  try {
    const result = await callAI([{ role: 'user', content }], options);
    await coachAppendReply(target, { ...coachResponseMessage(result), _typed: false });
    addToGlobalTokenTotal(result.totalTokens);
  } catch (error) {
    await coachAppendReply(target, { role: 'assistant', content: `Error: ${aiErrorMessage(error)}`, time: chatTime(), _error: true, _typed: false });
  } finally {
    chat.loading = false;
    redrawIfShown();
  }
}

// ---- replies ----

// The target calculator of a desktop backtest profile: the what-if outcomes, read from local candles in bounded pieces.
const backtestTargets = () => (activeProfile()?.type === 'backtest' && hasHost()
  ? { outcomes: backtestRrOutcomes, recordOf: scenarioRecordOf, isSimulated: isSimulatedBacktestTrade }
  : null);

/** The analytics tool's answer in place of the model's inputs, for a marked target. */
async function withAnalytics(target, reply) {
  if (!target.analyticsTool || reply._error) return reply;
  const answer = await answerCoachAnalytics(reply.content, {
    trades: profileState.trades, assets: profileAssets(profileState.trades),
    currency: profileState.backtestState?.currency || 'USD', startingBalance: Number(profileState.backtestState?.startingBalance) || 10_000,
    isOriginalProfile: () => profileState.activeProfileId === target.profileId, targets: backtestTargets(),
  });
  return { ...reply, ...answer };
}

/**
 * Saves a reply into the conversation it was asked in: in memory for the active profile, else into
 * that profile's stored document. Answers whether it was saved.
 */
export async function coachAppendReply(target, rawReply) {
  const reply = await withAnalytics(target, rawReply);
  if (target.profileId === profileState.activeProfileId) {
    const convo = conversations().find((c) => c.id === target.convoId) ?? { ...newConversationRecord(), id: target.convoId };
    storeConversation(appendReplyToConversation(convo, target, reply));
    await saveConversations([target.convoId]);
    if (!reply._error) await acknowledgeAiAnswer(reply);
    return true;
  }
  try {
    await profiles.writeProfileFromDisk(target.profileId, (doc) => {
      const list = Array.isArray(doc.conversations) ? doc.conversations : [];
      const at = list.findIndex((c) => c?.id === target.convoId);
      if (at < 0) throw new Error('The conversation is gone.');
      return { ...doc, conversations: list.with(at, appendReplyToConversation(list[at], target, { ...reply, _typed: true })) };
    }, 'The profile has no stored document.');
  } catch {
    return false;
  }
  if (!reply._error) await acknowledgeAiAnswer(reply);
  return true;
}

/** The filer of recovered coach answers. */
export async function fileCoachAnswer(answer) {
  const target = { ...answer.destination?.target, profileId: answer.profileId };
  // Nothing saved answers null: the filing tells that the original place is gone.
  if (!target.convoId || !target.requestId) return null;
  const reply = coachResponseMessage({ ...answer.result, text: answer.text, requestId: answer.requestId, _accountId: answer.accountId });
  const saved = await coachAppendReply(target, { ...reply, _typed: true });
  if (!saved) return null;
  return {
    saved: true, text: 'Answer saved to its original chat.',
    open: () => {
      changeProfileDocument({ activeConvoId: target.convoId });
      redrawIfShown();
    },
  };
}

// ---- conversation actions ----

export function startNewChat() {
  newConversation(true);
  renderChat();
  toast('New conversation started');
}

export function switchConversation(element) {
  const id = element.value ?? element.dataset.id;
  if (!conversations().some((c) => c.id === id)) return;
  changeProfileDocument({ activeConvoId: id });
  chat.photo = null;
  saveConversationsQuietly([]);
  renderChat();
}

export const deleteConversation = (element) => showModal(deleteConversationMarkup(element.dataset.id));

export function confirmDeleteConvo(element) {
  closeModal();
  const id = element.dataset.id;
  changeProfileDocument({
    conversations: conversations().filter((c) => c.id !== id),
    ...(profileState.activeConvoId === id ? { activeConvoId: null } : {}),
  });
  saveConversationsQuietly([id, ensureActiveConvo().id]);
  renderChat();
  toast('Conversation deleted');
}

export function showCoachContextSummary() {
  const summary = ensureActiveConvo().contextSummary;
  if (summary?.text) showModal(contextSummaryMarkup(summary));
}

export function removeCoachContextSummary() {
  closeModal();
  const { contextSummary: removed, ...convo } = ensureActiveConvo();
  if (removed !== undefined) storeConversation(convo);
  saveConversationsQuietly([convo.id]);
  renderChat();
  toast('Conversation summary removed; original messages are unchanged.');
}

export function useSuggestion(element) {
  return sendChat(element.dataset.text);
}

export function toggleCoachDeep(element) {
  store.update('coach', { deepMode: Boolean(element.checked) });
  renderChat();
}

export function removeChatAttach() {
  chat.pendingImage = null;
  renderChat();
}

export function openCoachTrade(element) {
  const convo = ensureActiveConvo();
  const message = convo.messages.find((m) => m._msgId === element.dataset.msgId);
  const ref = message?.tradeReferences?.[Number(element.dataset.refIndex)];
  const trade = ref ? findTrade(ref) : null;
  if (!trade) {
    toast('This trade is no longer available in this profile.');
    return null;
  }
  if (editorTrade()) {
    toast('Close the current trade before opening another.');
    return null;
  }
  chat.scrollBack = chat.root?.querySelector('#coach-messages')?.scrollTop ?? null;
  navigate('journal');
  return openTrade(trade.id);
}

// ---- the chart question ----

function offerPhotoAccessConfirm(question) {
  const field = input();
  if (field) field.value = '';
  const target = coachCommitQuestion({ role: 'user', content: question, time: chatTime(), _typed: true });
  if (target) saveConversationsQuietly([target.convoId]);
  chat.photo = { step: 'ask', question, target, trades: [], tradeId: '', sections: [], picked: [] };
  renderChat();
}

const photoStillActive = () => chat.photo && chat.photo.target?.convoId === profileState.activeConvoId && chat.photo.target?.profileId === profileState.activeProfileId;

export function confirmPhotoIntentNo() {
  if (!photoStillActive()) {
    toast('Return to the original conversation to answer this question.');
    return null;
  }
  const { question, target } = chat.photo;
  chat.photo = null;
  const convo = ensureActiveConvo();
  const prompt = prepareCoachPrompt(systemContextFor(question, false, convo.messages), question, convo.messages, target.userMessage);
  return sendForTarget(target, question, prompt, []);
}

export function confirmPhotoIntentYes() {
  if (!photoStillActive()) {
    toast('Return to the original conversation to select its charts.');
    return;
  }
  chat.photo = { ...chat.photo, ...photoPickerState(profileState.trades, profileState.sections), step: 'pick' };
  renderChat();
}

export function onPrpTradeChange(element) {
  if (!chat.photo) return;
  chat.photo = { ...chat.photo, ...photoPickerState(profileState.trades, profileState.sections, element.value), step: 'pick' };
  renderChat();
}

export function togglePrpImg(element) {
  if (!chat.photo) return;
  const id = element.dataset.section;
  const picked = chat.photo.picked.includes(id) ? chat.photo.picked.filter((p) => p !== id) : [...chat.photo.picked, id];
  chat.photo = { ...chat.photo, picked };
  renderChat();
}

export function selectAllPrpImgs() {
  if (!chat.photo) return;
  chat.photo = { ...chat.photo, picked: chat.photo.sections.map((s) => s.id) };
  renderChat();
}

export function cancelPhotoRequest() {
  chat.photo = null;
  renderChat();
}

export function confirmPhotoAnalysis() {
  const photo = chat.photo;
  const trade = profileState.trades.find((t) => String(t.id) === String(photo?.tradeId));
  if (!trade || !photo.picked.length) {
    toast('Select a trade and at least one chart');
    return null;
  }
  if (!photoStillActive()) {
    toast('Return to the original conversation before selecting charts.');
    return null;
  }
  chat.photo = null;
  const convo = ensureActiveConvo();
  const base = prepareCoachPrompt(systemContextFor(photo.question, true, convo.messages), photo.question, convo.messages, photo.target.userMessage);
  const labels = aiTradeLabels(profileState.trades);
  const prompt = `${base}\n\nThe user wants visual chart analysis for this specific trade: ${labels.get(trade)}, result: ${trade.result || 'N/A'}. Carefully examine each attached chart image. Reference only what is visible; distinguish annotations from chart facts.`;
  return sendForTarget(photo.target, photo.question, prompt, photoRequestParts(trade, photo.sections.filter((s) => photo.picked.includes(s.id)), profileState.sections));
}
