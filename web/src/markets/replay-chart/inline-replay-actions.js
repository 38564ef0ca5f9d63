// The buttons of the trade editor's inline replay: its panel's (open, replay a saved trade) and the
// card's controls. The replay that draws them registers them, whichever feature shows the editor.
import { TRADE_REPLAY_HOST_ID } from './trade-replay-panel.js';
import {
  applyInlineReplayTimeframe, changeInlineReplayTimeframe, destroyReplayChart, jumpInlineReplayToExit, openDukascopyTradeReplay,
  openSavedBacktestReplay, resetInlineReplayView, showAllInlineReplay, startInlineReplay, stepInlineReplay, toggleInlineReplay,
  toggleInlineReplayFullscreen,
} from './inline-replay.js';

const report = (promise) => Promise.resolve(promise).catch((error) => console.error('Inline replay action failed', error));

const tradeReplayHost = () => document.getElementById(TRADE_REPLAY_HOST_ID);
const editedTradeId = (element) => element.closest('[data-trade-id]')?.dataset.tradeId ?? null;

export const inlineReplayActions = {
  openTradeReplay: (element) => report(openDukascopyTradeReplay({
    host: tradeReplayHost(),
    pair: document.getElementById('trade-pair')?.value ?? '',
    entryText: document.getElementById('trade-replay-entry')?.value ?? '',
    tradeId: editedTradeId(element),
  })),
  openSavedTradeReplay: (element) => report(openSavedBacktestReplay({
    host: tradeReplayHost(),
    symbol: element.dataset.symbol,
    openedAt: element.dataset.openedAt,
    closedAt: element.dataset.closedAt,
    timeframe: element.dataset.timeframe,
    profileId: element.dataset.profileId,
    tradeId: editedTradeId(element),
  })),
  closeInlineReplay: () => {
    destroyReplayChart();
    tradeReplayHost()?.replaceChildren();
  },
  toggleInlineReplayFullscreen: () => toggleInlineReplayFullscreen(),
  inlineReplayTimeframe: (element) => changeInlineReplayTimeframe(element.dataset.timeframe),
  applyInlineReplayTimeframe: () => applyInlineReplayTimeframe(),
  resetInlineReplayView: () => resetInlineReplayView(),
  startInlineReplay: () => startInlineReplay(),
  stepInlineReplay: () => stepInlineReplay(),
  toggleInlineReplay: () => toggleInlineReplay(),
  showAllInlineReplay: () => showAllInlineReplay(),
  jumpInlineReplayToExit: () => jumpInlineReplayToExit(),
};
