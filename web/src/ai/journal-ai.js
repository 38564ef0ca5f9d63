// The AI features around the journal, wired into the page: the settings page's AI card, the
// journal documents, the trader memory with its daily scheduler, and the rule maker. Requests go
// through this folder's client (`callAI`); recovered answers of summaries and rule suggestions are
// filed by the filers registered here.
import {
  bindActions, bus, isMainWindow, registerActions, registerSlot, registerStartStep, render, showModal, store, toast,
} from '../app/index.js';
import { html, setMarkup } from '../lib/index.js';
import { effectiveSectionsFor } from '../journal/index.js';
import { activeProfile, changeProfileDocument, profiles, profileState, switchProfile } from '../profiles/index.js';
import { TRADER_MEMORY_CHANGED_EVENT } from '../simulated/index.js';
import { downloadText, hasHost, invoke, runsInBrowser, saveDialog, writeChosenFile } from '../platform/index.js';
import { aiState } from './ai-state.js';
import { addToGlobalTokenTotal } from './token-usage.js';
import { createJournalDocuments } from './documents.js';
import { calculatedFactsText } from './journal-documents.js';
import { createTraderMemory } from './memory-scheduler.js';
import { createRuleMaker, ruleMakerDom } from './rule-maker.js';
import { dockChanged, dockItem, removeDockItem } from './dock.js';
import { checkedLabels } from './rule-suggestions.js';
import { aiErrorMessage } from './error-text.js';
import { AI_EVIDENCE_POLICY } from './rules.js';
import { renderUnifiedProviderSettings } from './settings-card.js';

const MARKDOWN_FILTER = { name: 'Markdown', extensions: ['md'] };
const now = () => Date.now();
const log = (text, error) => console.error(text, error);

/** Saves a text file: the host's save dialog in the desktop app, a download in a browser. */
async function saveTextFile(name, text) {
  try {
    if (runsInBrowser() || !hasHost()) {
      downloadText(name, text);
      return;
    }
    const handle = await saveDialog({ defaultPath: name, filters: [MARKDOWN_FILTER] });
    if (handle) await writeChosenFile(handle, text);
  } catch (error) {
    log('The document could not be saved', error);
    toast('Could not save file — see console for details');
  }
}

const visualMemoryText = (trade) => {
  const memory = trade?.visualMemory;
  if (typeof memory === 'string') return memory;
  return typeof memory?.summary === 'string' ? memory.summary : '';
};

/**
 * Wires the features; `client`: {callAI, acknowledgeAiAnswer, registerAiAnswerFiler, accountId(),
 * credits(), refreshCredits(), restoreConfirmation()}.
 */
export function installJournalAi(client) {
  store.addSlice('ai', aiState);
  const memory = createTraderMemory({
    state: () => profileState, changeDocument: changeProfileDocument, activeProfile, saveMembers: (names) => profiles.saveMembers(names), invoke, hasHost, now, log,
    written: ({ text, path }) => store.update('ai', path === undefined ? { traderMarkdown: text } : { traderMarkdown: text, traderMarkdownPath: path }),
    parts: {
      sectionsOf: (trade) => effectiveSectionsFor(trade, profileState.sections, profileState.removedSectionLabels),
      visualMemoryText,
      checkedLabels: (trade) => checkedLabels(trade, profileState.tradingRules),
    },
  });
  const documents = createJournalDocuments({
    invoke, hasHost, toast, now, showModal: (markup, wide) => showModal(markup, wide),
    profile: () => {
      const p = activeProfile();
      return p ? { id: p.id, name: p.name } : null;
    },
    journal: () => ({ trades: profileState.trades, rules: profileState.tradingRules, reflections: profileState.weeklyReflections }),
    callAI: client.callAI, acknowledgeAiAnswer: client.acknowledgeAiAnswer, aiErrorMessage,
    clipboard: (text) => navigator.clipboard.writeText(text), save: saveTextFile,
    dateText: (ms) => new Date(ms).toLocaleString(),
  });
  const ruleMaker = createRuleMaker({
    invoke, state: () => profileState, changeDocument: changeProfileDocument, saveMembers: (names) => profiles.saveMembers(names), switchProfile,
    review: () => aiState.ruleReview, setReview: (ruleReview) => store.update('ai', { ruleReview }),
    addTokens: addToGlobalTokenTotal,
    callAI: client.callAI, acknowledgeAiAnswer: client.acknowledgeAiAnswer, aiErrorMessage, toast, now,
    dom: ruleMakerDom({ bindActions, setMarkup, dock: { dockItem, dockChanged, removeDockItem } }),
    preamble: () => `${AI_EVIDENCE_POLICY}APP-CALCULATED FACTS (all saved trades):\n${calculatedFactsText(profileState.trades)}`,
  });
  client.registerAiAnswerFiler('summary', documents.fileSummary, documents.holdsSummary);
  client.registerAiAnswerFiler('rules', ruleMaker.fileRules, ruleMaker.holdsRules);

  registerSlot('settings:card', 'quillmarkAi', {
    order: 5,
    render: () => renderUnifiedProviderSettings({
      balance: client.credits(), effort: profileState.orvoEffort,
      preference: profileState.aiCreditConfirmByAccount?.[client.accountId()] ?? null,
    }),
  });
  registerSlot('settings:rules', 'aiRuleMaker', {
    render: () => html`<button class="btn btn-sm" id="ai-rules-generate" data-action="askAiToRefineTradingRules"><i class="ti ti-sparkles"></i> Generate AI rules</button>`,
  });

  const byId = (fn) => (element) => fn(element.dataset.suggestionId);
  registerActions({
    openJournalMarkdown: () => documents.openJournalMarkdown(),
    journalDocumentsTab: (element) => documents.selectTab(element.dataset.tab),
    generateTraderSummary: () => documents.generateTraderSummary(),
    copyJournalDocument: () => documents.copyJournalDocument(),
    downloadJournalDocument: () => documents.downloadJournalDocument(),
    refreshSettingsCredits: async () => {
      try {
        await client.refreshCredits();
        toast('Quillmark Credit balance refreshed.');
      } catch (error) {
        toast(aiErrorMessage(error));
      }
    },
    restoreAiCreditConfirmation: async () => {
      await client.restoreConfirmation();
      render();
      toast('Quillmark Credit confirmations are on again.');
    },
    askAiToRefineTradingRules: () => ruleMaker.askAiToRefineTradingRules(),
    reviewReadyAiRules: () => ruleMaker.reviewReadyAiRules(),
    editAiRuleSuggestion: byId(ruleMaker.editAiRuleSuggestion),
    acceptAiRuleSuggestion: byId(ruleMaker.acceptAiRuleSuggestion),
    rejectAiRuleSuggestion: byId(ruleMaker.rejectAiRuleSuggestion),
    finishAiRuleMaker: () => ruleMaker.finishAiRuleMaker(),
  });

  // The main window keeps the memory of the active profile: the scheduler starts with the first
  // screen, and every profile switch gets its own daily pass.
  registerStartStep('ready', 'traderMemory', () => {
    if (!isMainWindow()) return;
    let started = false;
    const start = () => {
      started = true;
      memory.startDailyMemoryScheduler();
    };
    if (profileState.activeProfileId) start();
    bus.on('profile:loaded', () => {
      if (!started) start();
      else memory.maybeRunDailyMemoryUpdate().catch((error) => log('The trader memory pass failed', error));
      memory.syncLoadedProfile().catch((error) => log('The trader memory could not be written', error));
    });
  });
  // A confirmed or corrected chart fact changes what the memory says about its trade.
  bus.on(TRADER_MEMORY_CHANGED_EVENT, ({ profileId } = {}) => {
    memory.syncTraderMarkdown(profileId).catch((error) => log('The trader memory could not be written', error));
  });

  return { ...memory, ...documents, ...ruleMaker };
}
