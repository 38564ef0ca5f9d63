// The trade editor's replay panels: "Test replay at this trade" for a trade entered by hand (the
// New York entry time, the cached series of its market, the button) and "Historical Replay" of a
// saved simulated trade. The editor draws them above its executed-chart slot.
import { html } from '../../lib/index.js';
import { isSimulatedBacktestTrade, tradeEntryDateTimeValue, tradeReplayAvailability } from './trade-replay.js';

export const TRADE_REPLAY_HOST_ID = 'trade-replay-host';

function savedReplayMarkup(trade) {
  const sim = trade.simulation;
  return html`<div class="trade-replay-panel" data-trade-replay="saved"><div class="slot-h">Historical Replay</div>
<button type="button" class="btn btn-sm" data-action="openSavedTradeReplay" data-symbol="${sim.symbol ?? ''}" data-opened-at="${sim.openedAt ?? ''}"
 data-closed-at="${sim.closedAt ?? ''}" data-timeframe="${sim.timeframe ?? ''}" data-profile-id="${sim.profileId ?? ''}">Replay this trade</button>
<div id="${TRADE_REPLAY_HOST_ID}" class="trade-replay-host"></div></div>`;
}

/** The panel of a trade in the editor; `cache` is the shared cache listing. */
export function tradeReplayPanelMarkup(trade, { cache = [] } = {}) {
  if (isSimulatedBacktestTrade(trade)) return savedReplayMarkup(trade);
  const { text, enabled } = tradeReplayAvailability(cache, trade.pair);
  return html`<div class="trade-replay-panel" data-trade-replay="test"><div class="slot-h">Historical replay</div>
<div class="fld"><label for="trade-replay-entry">Entry time — New York</label>
<input id="trade-replay-entry" type="datetime-local" class="inp" value="${tradeEntryDateTimeValue(trade)}" data-change-action="setTradeReplayEntry"></div>
<div id="trade-replay-status" class="hint">${text}</div>
<button type="button" class="btn btn-sm" id="trade-replay-open" data-action="openTradeReplay"${enabled ? '' : html` disabled`}>Test replay at this trade</button>
<div id="${TRADE_REPLAY_HOST_ID}" class="trade-replay-host"></div></div>`;
}

/** The pair field changed: the status line and the button follow it without a redraw. */
export function updateDukascopyReplayAvailability(root, pair, cache = []) {
  const status = root.querySelector('#trade-replay-status');
  const button = root.querySelector('#trade-replay-open');
  if (!status || !button) return;
  const { text, enabled } = tradeReplayAvailability(cache, pair);
  status.textContent = text;
  button.disabled = !enabled;
}
