// The backtest chart's trading tools: the shared chart tools attached over the replay chart, the
// order ticket, the order and position lines and the partial-close dialog, with their actions.
import { chartTrading } from './trading.js';
import { partialCloseActions } from './partial-close.js';
import { managePositionActions } from './manage-position.js';

export { CHART_TOOLS_FAILED_TEXT, chartTrading, mountChartTrading } from './trading.js';
export { commitPositionChartEdit } from './position-edits.js';
export { drawingMetrics, placeDrawingMarketOrder } from './drawing-orders.js';
export { saveManagedLevels } from './manage-position.js';

const withTicket = (fn) => (element) => {
  const ticket = chartTrading()?.ticket;
  return ticket ? fn(ticket, element) : undefined;
};

/** The buttons of the ticket, the workspace's "Trade" button and the partial-close dialog. */
export const tradingActions = {
  backtestOpenTicket: (element) => chartTrading()?.openTicket(element.dataset.side ?? 'buy'),
  backtestEditOrder: (element) => chartTrading()?.editOrder(element.dataset.orderId),
  backtestOpenPartialClose: (element) => chartTrading()?.partialClose(element.dataset.positionId),
  backtestManagePosition: (element) => chartTrading()?.manage(element.dataset.positionId),
  backtestDrawingMarket: () => chartTrading()?.drawingMarketOrder(),
  backtestTicketClose: withTicket((ticket) => ticket.dismiss()),
  backtestTicketCollapse: withTicket((ticket) => ticket.toggleCollapse()),
  backtestTicketSide: withTicket((ticket, element) => ticket.setSide(element.dataset.side)),
  backtestTicketType: withTicket((ticket, element) => ticket.setType(element.dataset.type)),
  backtestTicketSubmit: withTicket((ticket) => ticket.submit()),
  backtestTicketSettings: withTicket((ticket) => ticket.toggleSettings()),
  backtestTicketSaveSettings: withTicket((ticket) => ticket.saveSettings()),
  ...partialCloseActions,
  ...managePositionActions,
};
