// The coach feature: the chat view and its actions, the filer of recovered coach answers, and the
// trade editor's AI panel.
import { bus, registerActions, registerSlot, registerTab, registerView, store } from '../app/index.js';
import { registerAiAnswerFiler } from '../ai/index.js';
import { registerReplayTradeLevels } from '../markets/index.js';
import { editorTrade, redrawEditor, tradeIdText } from '../journal/index.js';
import { profileState } from '../profiles/index.js';
import * as analysis from './analysis.js';
import {
  analyzeAll, analyzeAllButton, analyzeAllSlot, dismissAnalyzeAll, fileJournalAnswer, journalAnswerShown,
} from './analyze-all.js';
import { coachAnswerHeld, tradeAnswerHeld } from './held-answers.js';
import { aiAnalysisPanelMarkup } from './analysis-view.js';
import * as chat from './chat.js';
import { coachState } from './coach-state.js';
import { explainIllustrationLimits, openComparePicker, runCompareAnalysis, toggleComparePick } from './compare.js';
import { replayTradeLevels } from './trade-levels.js';

const forTrade = (state, trade) => (state && state.tradeId === tradeIdText(trade.id) ? state : null);

function analysisPanel(trade) {
  const { current, followUp } = analysis.analysisPanel;
  return aiAnalysisPanelMarkup(analysis.withMemoryChecked(trade), {
    panel: forTrade(current, trade), followUp: forTrade(followUp, trade), effort: profileState.orvoEffort ?? 'low', followUpCharts: coachState.followUpCharts,
  });
}

export function installCoach() {
  store.addSlice('coach', coachState);
  registerView(chat.chatView);
  registerTab({ view: 'chat', label: 'AI Coach', icon: 'ti-sparkles', order: 40 });
  registerAiAnswerFiler('coach', chat.fileCoachAnswer, coachAnswerHeld);
  bus.on('reviews:ask-coach', (request) => chat.askAboutPeriod(request));
  registerAiAnswerFiler('trade', analysis.fileTradeAnswer, tradeAnswerHeld);
  registerAiAnswerFiler('journal', fileJournalAnswer, journalAnswerShown);
  registerSlot('editor:ai', 'aiAnalysis', { order: 10, render: analysisPanel });
  registerSlot('journal:review', 'analyzeAll', { order: 10, render: analyzeAllSlot });
  registerSlot('journal:toolbar', 'analyzeAll', { order: 10, render: analyzeAllButton });
  // The replay of the open trade draws the levels its chart facts hold.
  registerReplayTradeLevels((tradeId) => {
    const trade = editorTrade();
    return trade && tradeIdText(trade.id) === tradeIdText(tradeId) ? replayTradeLevels(trade) : [];
  });
  registerActions({
    sendChat: () => chat.sendChat(),
    chatInputEnter: chat.chatInputEnter,
    useSuggestion: chat.useSuggestion,
    startNewChat: chat.startNewChat,
    switchConversation: chat.switchConversation,
    deleteConversation: chat.deleteConversation,
    confirmDeleteConvo: chat.confirmDeleteConvo,
    toggleCoachDeep: chat.toggleCoachDeep,
    showCoachContextSummary: chat.showCoachContextSummary,
    removeCoachContextSummary: chat.removeCoachContextSummary,
    removeChatAttach: chat.removeChatAttach,
    openCoachTrade: chat.openCoachTrade,
    proceedFromTokenWarning: chat.proceedFromTokenWarning,
    cancelTokenWarning: chat.cancelTokenWarning,
    confirmPhotoIntentYes: chat.confirmPhotoIntentYes,
    confirmPhotoIntentNo: chat.confirmPhotoIntentNo,
    onPrpTradeChange: chat.onPrpTradeChange,
    togglePrpImg: chat.togglePrpImg,
    selectAllPrpImgs: chat.selectAllPrpImgs,
    confirmPhotoAnalysis: chat.confirmPhotoAnalysis,
    cancelPhotoRequest: chat.cancelPhotoRequest,
    openComparePicker: () => openComparePicker(),
    toggleComparePick,
    runCompareAnalysis: () => runCompareAnalysis(),
    explainIllustrationLimits: () => explainIllustrationLimits(),
    analyzeAll: () => analyzeAll(),
    dismissAnalyzeAll: () => dismissAnalyzeAll(),
    runTradeAnalysis: () => analysis.runTradeAnalysis(),
    sendFollowUp: () => analysis.sendFollowUp(),
    toggleFollowUpCharts: analysis.toggleFollowUpCharts,
    followUpEnter: (element, event) => {
      if (event.shiftKey) return null;
      event.preventDefault();
      return analysis.sendFollowUp();
    },
    deleteSavedAnalysis: analysis.deleteSavedAnalysis,
    confirmDeleteAnalysis: () => analysis.confirmDeleteAnalysis(),
    confirmLiveTradeLevels: () => analysis.confirmLiveTradeLevels(),
    openCorrectLiveTradeLevels: analysis.openCorrectLiveTradeLevels,
    saveCorrectedLiveTradeLevels: () => analysis.saveCorrectedLiveTradeLevels(),
    clearAnalysisPanel: () => {
      analysis.analysisPanel.current = null;
      redrawEditor();
    },
  });
}
