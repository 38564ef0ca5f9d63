// Comparing picked trades in the chat: the picker, and the comparison sent as a chat question with
// the recent conversation and, when asked for, each trade's chart.
import { closeModal, showModal, toast } from '../app/index.js';
import { aiTradeLabels, setMarkup } from '../lib/index.js';
import { profileState } from '../profiles/index.js';
import { coachCommitQuestion, sendForTarget } from './chat.js';
import { comparePickerMarkup, compareImagesBox, illustrationLimitsMarkup } from './chat-view.js';
import { buildComparePrompt, compareImageNote, compareImageSection, compareQuestion } from './compare-prompt.js';
import { chatTime, coachPromptWithHistory } from './conversation.js';
import { chartImagePart, tradeImageSections } from './photo.js';

const picked = { ids: [] };

const linkedIds = (trade) => (Array.isArray(trade.linkedIds) ? trade.linkedIds : []);

export function openComparePicker() {
  const trades = profileState.trades;
  if (trades.length < 2) {
    toast('You need at least 2 trades to compare');
    return;
  }
  picked.ids = [];
  const rows = [...trades].reverse().map((t) => ({
    id: String(t.id), pair: t.pair, date: t.date, result: t.result, linked: linkedIds(t).length > 0, picked: false,
  }));
  showModal(comparePickerMarkup(rows));
}

export function toggleComparePick(element) {
  const id = element.dataset.id;
  picked.ids = element.checked ? [...picked.ids.filter((p) => p !== id), id] : picked.ids.filter((p) => p !== id);
  const slot = document.getElementById('compare-images-slot');
  const on = Boolean(document.getElementById('compare-images')?.checked);
  if (slot) setMarkup(slot, compareImagesBox(picked.ids.length, on));
}

// The first image of each picked trade in the section a comparison sends, with its note.
function compareImageParts(trades) {
  const imagesIn = (trade, sectionId) => tradeImageSections(trade, profileState.sections).find((s) => s.id === sectionId)?.images ?? [];
  const sectionId = compareImageSection(trades, profileState.sections, (t, id) => imagesIn(t, id).length > 0);
  return trades.flatMap((trade, i) => {
    const part = chartImagePart(imagesIn(trade, sectionId)[0]);
    return part ? [part, { type: 'text', text: compareImageNote(trade, i) }] : [];
  });
}

/** "Compare": the picked trades (in pick order) compared as a chat question. */
export function runCompareAnalysis() {
  const trades = picked.ids.map((id) => profileState.trades.find((t) => String(t.id) === id)).filter(Boolean);
  if (trades.length < 2) {
    toast('Select at least 2 trades');
    return null;
  }
  const withImages = Boolean(document.getElementById('compare-images')?.checked);
  picked.ids = [];
  closeModal();
  const question = compareQuestion(trades);
  const labels = aiTradeLabels(profileState.trades);
  const target = coachCommitQuestion({ role: 'user', content: question, time: chatTime(), _typed: true }, labels);
  if (!target) return null;
  const parts = withImages ? compareImageParts(trades) : [];
  const context = buildComparePrompt(trades, { labels, tradingRules: profileState.tradingRules, images: parts.length > 0 });
  return sendForTarget(target, question, coachPromptWithHistory(context, question, target.messages, target.userMessage), parts);
}

export const explainIllustrationLimits = () => showModal(illustrationLimitsMarkup());
