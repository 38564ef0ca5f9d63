// Trade analyses in the trade editor: the review of the open trade with its chart images, the chart
// facts stored beside it, follow-up questions, deleting a review, confirming the extracted trade
// levels, and filing an answer into its trade wherever that trade now lives.
import { closeModal, showModal, store, toast, typewriterReveal } from '../app/index.js';
import {
  acknowledgeAiAnswer, addToGlobalTokenTotal, aiErrorMessage, callAI, MAX_AI_IMAGES, syncTraderMarkdown,
} from '../ai/index.js';
import {
  DRAFT_KEY, editorTrade, OWN_DRAFT_PREFIX, redrawEditor, saveEditorDraft, tradeIdText, updateEditorTrade,
} from '../journal/index.js';
import { aiTradeLabels, fmt } from '../lib/index.js';
import {
  activeProfile, changeProfileDocument, hasCompletedBacktestStrategy, profiles, profileState, qmStore,
} from '../profiles/index.js';
import { isSimulatedBacktestTrade } from '../simulated/index.js';
import { normalizeTradeRecord, visualMemorySourceSignature } from '../trades/index.js';
import {
  backtestAiEvidenceManifest, backtestAiFrames, backtestEvidencePrompt, backtestFollowUpFrames, backtestStrategyContextPrompt,
} from './backtest-blocks.js';
import { coachState } from './coach-state.js';
import { chartImagePart, tradeImageSections } from './photo.js';
import {
  analysisRecord, buildFollowUpPrompt, buildSingleTextPrompt, recoveredReviewIsOlder, tradeHoldsRequest, withEarlierReview, withFollowUp,
} from './trade-prompt.js';
import { correctLevelsMarkup, deleteAnalysisMarkup } from './analysis-view.js';
import {
  LEVELS_SOURCE, levelsGeometryValid, normalizeVisualMemory, splitTradeAnalysisMemory,
} from './visual-memory.js';

export const ANALYSIS_TEXTS = {
  needsPair: 'Add a pair before analyzing',
  tooManyImages: 'Select up to 20 screenshots for one AI request. No credits were used.',
  tooManyFollowUpImages: 'Select up to 20 screenshots for one AI request.',
  chartsNeedNewAnalysis: 'Run a new analysis first to enable chart follow-ups for this older saved analysis.',
  noChartsSelected: 'No selected chart images are available. Select charts for AI analysis or turn Charts off.',
  saved: 'Analysis and chart facts saved to this trade! ✓',
  factsRetry: 'Analysis saved; chart facts need a retry.',
  savedElsewhere: 'AI analysis saved to its original trade.',
  tradeGone: 'The original trade or draft was removed before the reply arrived.',
  followUpSaved: 'Follow-up saved to its original trade.',
  followUpGone: 'The original analysis was removed before the reply arrived. Its answer remains recoverable.',
  levelsInvalid: 'Fill in valid entry, stop, and target levels matching the trade direction before confirming.',
  levelsConfirmed: 'Long/Short levels confirmed.',
  levelsEntry: 'Enter all three prices. Long needs stop < entry < target; Short needs target < entry < stop.',
  levelsSaved: 'Long/Short levels saved as confirmed.',
};

/** The panel state of the open trade's analysis: {tradeId, state: "loading" | "error", title, content}. */
export const analysisPanel = { current: null, followUp: null };

const labelOf = (trade) => aiTradeLabels(profileState.trades.some((t) => t === trade) ? profileState.trades : [...profileState.trades, trade]).get(trade);
const isJournalProfile = () => activeProfile()?.type !== 'backtest';
const savedTrade = (id) => profileState.trades.find((t) => tradeIdText(t?.id) === tradeIdText(id)) ?? null;
const isOpen = (id) => Boolean(editorTrade()) && tradeIdText(editorTrade().id) === tradeIdText(id);
const openTarget = (trade) => ({ profileId: profileState.activeProfileId, tradeId: tradeIdText(trade.id), wasSaved: Boolean(savedTrade(trade.id)) });

/**
 * The trade with its visual memory told stale when its chart sources no longer match the signature the memory was
 * taken of: what the panel shows, what a prompt quotes and what an AI change stores all read this one verdict.
 */
export function withMemoryChecked(trade) {
  const memory = trade?.visualMemory;
  if (!memory || memory.status !== 'current' || !memory.sourceSignature) return trade;
  // The signature was taken of the trade as the editor holds it (every chart section present, empty or not), so the
  // stored trade is compared in that same form: a section merely absent from the stored record is no chart change.
  const now = visualMemorySourceSignature(normalizeTradeRecord(trade, { sections: profileState.sections }));
  return memory.sourceSignature === now ? trade : { ...trade, visualMemory: { ...memory, status: 'stale' } };
}

/** A trade with `change` applied; its visual memory becomes stale when its chart sources no longer match. */
function patched(trade, change) {
  const fields = typeof change === 'function' ? change(trade) : change;
  if (!fields) return null;
  return withMemoryChecked({ ...trade, ...fields });
}

// The trader memory quotes each saved trade's analysis, so a saved AI change rewrites it; the
// trade is saved already, so a memory that cannot be written is only logged.
const keepMemoryInStep = (profileId) =>
  Promise.resolve(syncTraderMarkdown(profileId)).catch((error) => console.error('The trader memory could not be written', error));

/**
 * Applies `change` to the trade in every stored draft that holds it: a trade never saved lives only there once no
 * editor has it open (the trader put its draft off at the start, or its window went). Answers whether one held it.
 */
async function saveIntoStoredDrafts(target, change) {
  if (!qmStore.hasInvoke()) return false;
  const keys = [DRAFT_KEY, ...await qmStore.invoke('list_json_flat_keys', { prefix: OWN_DRAFT_PREFIX })];
  let saved = false;
  for (const key of keys) {
    const draft = await qmStore.invoke('read_json', { key });
    const holds = draft?.profileId === target.profileId && tradeIdText(draft.tradeId) === tradeIdText(target.tradeId);
    const next = holds && draft.trade && typeof draft.trade === 'object' ? patched(draft.trade, change) : null;
    if (!next) continue;
    await qmStore.invoke('write_json', { key, value: { ...draft, trade: next } });
    saved = true;
  }
  return saved;
}

/**
 * Applies an analysis change to a trade wherever it now lives: the active profile (saved trade and open
 * editor copy), the stored document of its profile, or the stored draft of a trade never saved. Answers
 * whether it was saved.
 */
export async function saveTradeAiPatch(target, change) {
  if (target.profileId === profileState.activeProfileId) {
    const saved = savedTrade(target.tradeId);
    if (target.wasSaved && !saved) return false;
    if (saved) {
      const fields = typeof change === 'function' ? change(saved) : change;
      const next = fields && patched(saved, fields);
      if (!next) return false;
      // The open editor takes the very values stored, as saved ones, before the profile changes under it: they
      // are no unsaved edit of the trader's, so it neither reports them back nor asks to save them.
      if (isOpen(target.tradeId)) updateEditorTrade(target.tradeId, Object.fromEntries(Object.keys(fields).map((k) => [k, next[k]])), { saved: true });
      changeProfileDocument({ trades: profileState.trades.map((t) => (t === saved ? next : t)) });
      await profiles.saveProfileEdits([next]);
      await keepMemoryInStep(target.profileId);
      return true;
    }
    if (!isOpen(target.tradeId)) return saveIntoStoredDrafts(target, change);
    const next = patched(editorTrade(), change);
    if (!next) return false;
    updateEditorTrade(target.tradeId, next);
    await saveEditorDraft();
    return true;
  }
  if (!target.wasSaved) return saveIntoStoredDrafts(target, change);
  let found = false;
  try {
    await profiles.writeProfileFromDisk(target.profileId, (doc) => {
      const trades = (doc.trades ?? []).map((t) => {
        if (tradeIdText(t?.id) !== tradeIdText(target.tradeId)) return t;
        const next = patched(t, change);
        found = Boolean(next);
        return next ?? t;
      });
      return { ...doc, trades };
    }, 'The profile has no stored document.');
  } catch {
    return false;
  }
  if (found) await keepMemoryInStep(target.profileId);
  return found;
}

const byDateThenId = (a, b) => String(a.date ?? '').localeCompare(String(b.date ?? '')) || tradeIdText(a.id).localeCompare(tradeIdText(b.id));

/** The trades a trade links to, in series order (date, then id), each with its label and executed chart. */
function linkedSeries(trade) {
  const ids = new Set((Array.isArray(trade.linkedIds) ? trade.linkedIds : []).map(tradeIdText));
  ids.delete(tradeIdText(trade.id));
  if (!ids.size) return [];
  const labels = aiTradeLabels(profileState.trades);
  return profileState.trades.filter((t) => ids.has(tradeIdText(t?.id))).sort(byDateThenId).map((t) => {
    const executed = tradeImageSections(t, profileState.sections).find((s) => s.id === 'executed');
    const part = executed ? chartImagePart(executed.images[0]) : null;
    return { trade: t, label: labels.get(t), part, note: executed?.note ?? '', attached: Boolean(part) };
  });
}

const ENTRY_LABEL = 'ENTRY CANDLE EVIDENCE — crosshair-selected TradingView candle. Read exact OHLC only from the top header, selected candle date/time from the bottom crosshair label, timeframe from the toolbar, and displayed timezone from the bottom-right clock.';
const ENTRY_NOTE = 'The user states this crosshair is on the entry candle. The crosshair price itself is not necessarily the fill price.';

/**
 * The images of an analysis: the entry-candle evidence, every AI-marked section's images, then the executed
 * chart of each linked trade. Answers {images: [{part, label, note, entry}], sections, linked}.
 */
function analysisImages(trade) {
  const images = [];
  const entryPart = chartImagePart(trade.entryEvidence?.image);
  if (entryPart) images.push({ part: entryPart, label: ENTRY_LABEL, note: ENTRY_NOTE, entry: true });
  const sections = tradeImageSections(trade, profileState.sections).map((s) => ({ ...s, aiInclude: trade.charts?.[s.id]?.aiInclude !== false }));
  for (const s of sections.filter((x) => x.aiInclude)) {
    s.images.forEach((src, i) => {
      const label = s.images.length > 1 ? `${s.label} (${i + 1}/${s.images.length})` : s.label;
      images.push({ part: chartImagePart(src), label, note: s.note });
    });
  }
  const linked = linkedSeries(trade);
  linked.forEach((l, i) => {
    if (l.part) images.push({ part: l.part, label: `LINKED TRADE ${i + 1} — ${l.label} — Chart where trade executed`, note: l.note || 'No chart note provided' });
  });
  return { images, sections, linked };
}

// The note after an image: in an analysis, and in a follow-up that resends the charts.
const analysisImageNote = (i) => (i.entry ? `This attached image is: ${i.label} ${i.note}` : `This attached image is: ${i.label}. Trader notes for this chart: ${i.note || 'none provided'}`);
const followUpImageNote = (i) => (i.entry ? `Attached chart: ${i.label} ${i.note}` : `Attached chart: ${i.label}. Trader notes: ${i.note || 'none'}`);
const withImages = (text, images, noteOf) => (images.length
  ? [{ type: 'text', text }, ...images.flatMap((i) => [i.part, { type: 'text', text: noteOf(i) }])]
  : text);

const readQuestion = () => document.getElementById('req-prompt-input')?.value ?? '';

/** The strategy block of the active backtest profile's completed definition, else "". */
export function activeStrategyText() {
  const definition = activeProfile()?.type === 'backtest' ? profileState.backtestState?.strategyDefinition ?? '' : '';
  return backtestStrategyContextPrompt(definition, Boolean(definition) && hasCompletedBacktestStrategy(definition));
}

// The strategy definition of the active backtest profile and the stored OHLC evidence of a simulated trade.
function backtestTexts(trade) {
  return {
    strategy: activeStrategyText(),
    evidence: isSimulatedBacktestTrade(trade) ? backtestEvidencePrompt(trade, backtestAiFrames(trade)) : '',
  };
}

/** "Analyze": the open trade's review with its chart facts. */
export async function runTradeAnalysis() {
  const trade = editorTrade();
  if (!trade) return;
  if (!String(trade.pair ?? '').trim()) {
    toast(ANALYSIS_TEXTS.needsPair);
    return;
  }
  const question = readQuestion();
  updateEditorTrade(trade.id, { topPrompt: question });
  const copy = structuredClone({ ...trade, topPrompt: question });
  const target = {
    profileId: profileState.activeProfileId, tradeId: tradeIdText(trade.id), profileType: activeProfile()?.type ?? 'journal',
    wasSaved: Boolean(savedTrade(trade.id)),
  };
  const { images, sections, linked } = analysisImages(copy);
  if (images.length > MAX_AI_IMAGES) {
    toast(ANALYSIS_TEXTS.tooManyImages);
    return;
  }
  analysisPanel.current = { tradeId: target.tradeId, state: 'loading', title: 'Quillmark AI — Analyzing…', content: 'Thinking…' };
  redrawEditor();
  const prompt = buildSingleTextPrompt(withMemoryChecked(copy), {
    question, sections, images: images.length, label: labelOf(trade), journal: isJournalProfile(), backtest: backtestTexts(copy), linked,
  });
  const content = withImages(prompt, images, analysisImageNote);
  let result;
  try {
    result = await callAI([{ role: 'user', content }], { tradeAnalysis: true, profileId: target.profileId, destination: { kind: 'trade', target } });
  } catch (error) {
    if (isOpen(target.tradeId)) {
      analysisPanel.current = { tradeId: target.tradeId, state: 'error', title: 'Quillmark AI', content: `Failed: ${aiErrorMessage(error)}` };
      redrawEditor();
    } else toast(aiErrorMessage(error));
    return;
  }
  await fileTradeAnalysis(target, result, { effort: profileState.orvoEffort ?? 'low', sourceSignature: visualMemorySourceSignature(copy), topPrompt: question });
}

/** Saves an analysis result into its trade, then shows it (typed in) when the trade is still open. */
export async function fileTradeAnalysis(target, result, { effort, sourceSignature, topPrompt, announce = true, recovered = false }) {
  const split = splitTradeAnalysisMemory(result.text);
  if (result.finishReason === 'length') console.warn(`Trade analysis reached its output limit (${split.review.split(/\s+/).length} visible words).`);
  const saved = await saveTradeAiPatch(target, (trade) => {
    // A recovered review the trade holds already changes nothing; one older than the trade's
    // current review joins its earlier reviews.
    if (recovered && tradeHoldsRequest(trade, result.requestId, false)) return {};
    if (recovered && recoveredReviewIsOlder(trade.aiAnalysis, result._requestStartedAt)) {
      return { aiAnalysis: withEarlierReview(trade.aiAnalysis, analysisRecord(result, split.review, null, { effort })) };
    }
    const fields = { aiAnalysis: analysisRecord(result, split.review, trade.aiAnalysis ?? null, { effort }) };
    // The question asked is kept with the trade it was asked about.
    if (topPrompt !== undefined) fields.topPrompt = topPrompt;
    if (split.memory) {
      fields.visualMemory = normalizeVisualMemory(split.memory, { sourceSignature: sourceSignature ?? visualMemorySourceSignature(trade), journal: target.profileType !== 'backtest' });
    }
    return fields;
  });
  if (saved) await acknowledgeAiAnswer(result);
  const factsText = split.error ? ANALYSIS_TEXTS.factsRetry : ANALYSIS_TEXTS.saved;
  if (!isOpen(target.tradeId) || target.profileId !== profileState.activeProfileId) {
    analysisPanel.current = null;
    const text = saved ? ANALYSIS_TEXTS.savedElsewhere : ANALYSIS_TEXTS.tradeGone;
    if (announce) toast(text);
    return { saved, text };
  }
  analysisPanel.current = null;
  redrawEditor();
  const answer = document.querySelector('#ai-single [data-analysis-current]');
  if (answer) typewriterReveal(answer, fmt(split.review));
  if (announce) toast(factsText);
  return { saved, text: factsText };
}

// ---- follow-ups ----

/** The charts a follow-up resends (with the switch on), or the text of why it cannot. */
function followUpCharts(trade, analysis) {
  if (!coachState.followUpCharts) return { images: [] };
  if (!analysis.requestId) return { error: ANALYSIS_TEXTS.chartsNeedNewAnalysis };
  const { images } = analysisImages(trade);
  if (!images.length) return { error: ANALYSIS_TEXTS.noChartsSelected };
  if (images.length > MAX_AI_IMAGES) return { error: ANALYSIS_TEXTS.tooManyFollowUpImages };
  return { images };
}

/** Sends the follow-up question of the open trade's analysis. */
export async function sendFollowUp() {
  const trade = editorTrade();
  const field = document.getElementById('followup-input');
  const question = String(field?.value ?? '').trim();
  const analysis = trade?.aiAnalysis;
  if (!trade || !analysis || !question) return;
  const { images, error } = followUpCharts(trade, analysis);
  if (error) {
    toast(error);
    return;
  }
  const target = openTarget(trade);
  analysisPanel.followUp = { tradeId: target.tradeId, question, answer: null };
  // Sent: the box is emptied for the next question (it keeps typed text across redraws).
  field.value = '';
  redrawEditor();
  const simulated = isSimulatedBacktestTrade(trade);
  const frames = simulated ? (images.length ? backtestAiFrames(trade) : backtestFollowUpFrames(trade, question)) : null;
  const backtest = frames ? { manifest: backtestAiEvidenceManifest(trade, frames), evidence: backtestEvidencePrompt(trade, frames, { followUp: true }) } : {};
  const prompt = buildFollowUpPrompt(withMemoryChecked(trade), analysis, question, { label: labelOf(trade), backtest, images: images.length });
  let result;
  try {
    result = await callAI([{ role: 'user', content: withImages(prompt, images, followUpImageNote) }], {
      tradeFollowUp: true, profileId: target.profileId, parentRequestId: analysis.requestId, parentAnalysis: analysis.content,
      destination: { kind: 'trade', target, followUp: true, parentRequestId: analysis.requestId, question },
    });
  } catch (failure) {
    if (isOpen(target.tradeId)) {
      analysisPanel.followUp = { tradeId: target.tradeId, question, answer: `Error: ${aiErrorMessage(failure)}` };
      redrawEditor();
    } else toast(aiErrorMessage(failure));
    return;
  }
  await fileFollowUp(target, result, { parentRequestId: analysis.requestId, question, effort: profileState.orvoEffort ?? 'low' });
}

/** The "Charts" switch of the follow-up composer. */
export function toggleFollowUpCharts(element) {
  store.update('coach', { followUpCharts: Boolean(element.checked) });
  redrawEditor();
}

/** Saves a follow-up answer on the review it belongs to. */
export async function fileFollowUp(target, result, { parentRequestId, question, effort, announce = true }) {
  const followUp = {
    q: question, a: String(result.text ?? ''), requestId: result.requestId ?? null, analysisRequestId: parentRequestId,
    inputTokens: result.inputTokens ?? null, outputTokens: result.outputTokens ?? null, tokens: result.totalTokens ?? null,
    estimatedCostUsd: result.estimatedCostUsd ?? null, credits: result.credits ?? null, effort, finishReason: result.finishReason ?? null,
  };
  const saved = await saveTradeAiPatch(target, (trade) => {
    const next = withFollowUp(trade.aiAnalysis, parentRequestId, followUp);
    return next ? { aiAnalysis: next } : null;
  });
  if (saved) {
    await acknowledgeAiAnswer(result);
    addToGlobalTokenTotal(result.totalTokens);
  }
  analysisPanel.followUp = null;
  const text = saved ? ANALYSIS_TEXTS.followUpSaved : ANALYSIS_TEXTS.followUpGone;
  if (!isOpen(target.tradeId)) {
    if (announce) toast(text);
    return { saved, text };
  }
  redrawEditor();
  const bubbles = document.querySelectorAll('#followup-thread [data-follow-answer]');
  if (bubbles.length) typewriterReveal(bubbles[bubbles.length - 1], fmt(followUp.a));
  return { saved, text };
}

/**
 * The filer of recovered trade answers (reviews and follow-ups). The list that filed it tells the
 * outcome, so the saves themselves stay quiet; nothing saved answers null (the place is gone).
 */
export async function fileTradeAnswer(answer) {
  const d = answer.destination ?? {};
  const target = { ...d.target, profileId: answer.profileId };
  const result = { ...answer.result, text: answer.text, requestId: answer.requestId, _accountId: answer.accountId, _requestStartedAt: answer.requestStartedAt };
  const effort = answer.result?.effort ?? 'low';
  const { saved } = d.followUp
    ? await fileFollowUp(target, result, { parentRequestId: d.parentRequestId, question: d.question, effort, announce: false })
    : await fileTradeAnalysis(target, result, { effort, sourceSignature: null, announce: false, recovered: true });
  return saved ? { saved: true, text: 'Answer saved to its original trade.' } : null;
}

// ---- deleting, levels ----

export const deleteSavedAnalysis = () => showModal(deleteAnalysisMarkup());

export async function confirmDeleteAnalysis() {
  closeModal();
  const trade = editorTrade();
  if (!trade) return;
  await saveTradeAiPatch(openTarget(trade), { aiAnalysis: null });
  toast('Analysis deleted');
}

// Stores confirmed levels: R:R recomputed, the memory current with a fresh signature and a correction entry.
function storeConfirmedLevels(trade, levels) {
  const now = new Date().toISOString();
  const riskReward = Math.abs(levels.takeProfit - levels.entry) / Math.abs(levels.entry - levels.stopLoss);
  return saveTradeAiPatch(openTarget(trade), (t) => {
    const memory = t.visualMemory ?? { version: 1, entryEvidence: null, timeframes: [], crossTimeframeSummary: {}, uncertainties: [], userCorrections: [] };
    return {
      visualMemory: {
        ...memory, status: 'current', sourceSignature: visualMemorySourceSignature(t),
        tradeLevels: { ...memory.tradeLevels, ...levels, riskReward, userConfirmed: true, confirmedAt: now },
        userCorrections: [...(memory.userCorrections ?? []), { type: 'tradeLevels', correctedAt: now }],
      },
    };
  });
}

/** "Confirm levels": valid planned levels become user-confirmed, with their R:R. */
export async function confirmLiveTradeLevels() {
  const trade = editorTrade();
  const levels = trade?.visualMemory?.tradeLevels;
  if (!levels || !levelsGeometryValid(levels)) {
    toast(ANALYSIS_TEXTS.levelsInvalid);
    return;
  }
  await storeConfirmedLevels(trade, levels);
  toast(ANALYSIS_TEXTS.levelsConfirmed);
}

export function openCorrectLiveTradeLevels() {
  const trade = editorTrade();
  if (trade) showModal(correctLevelsMarkup(trade.visualMemory?.tradeLevels));
}

/** "Save" of the correction dialog: valid levels are stored as detected and confirmed, with full confidence. */
export async function saveCorrectedLiveTradeLevels() {
  const trade = editorTrade();
  const value = (id) => {
    const text = document.getElementById(id)?.value ?? '';
    return text.trim() ? Number(text) : NaN;
  };
  const levels = { direction: document.getElementById('lv-direction')?.value ?? null, entry: value('lv-entry'), stopLoss: value('lv-stop'), takeProfit: value('lv-target') };
  if (!trade || !levelsGeometryValid(levels)) {
    toast(ANALYSIS_TEXTS.levelsEntry);
    return;
  }
  closeModal();
  await storeConfirmedLevels(trade, {
    ...levels, detected: true, confidence: 1, uncertainties: [], source: LEVELS_SOURCE,
  });
  toast(ANALYSIS_TEXTS.levelsSaved);
}
