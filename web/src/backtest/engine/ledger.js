// The execution ledger: readable names of its entries' types (unknown types are shown by their
// own text) and the export document. Its entries are made by markets/ (ledgerEntry), which the
// journal's deletions write too.

export const LEDGER_TYPES = {
  'order-placed': 'Order placed',
  'order-modified': 'Order modified',
  'order-cancelled': 'Order cancelled',
  'order-expired': 'Order expired',
  'order-filled': 'Order filled',
  'order-rejected': 'Order rejected',
  'position-opened': 'Position opened',
  'position-modified': 'Position modified',
  'position-partially-closed': 'Position partially closed',
  'position-closed': 'Position closed',
  'cost-settings': 'Cost settings',
  'execution-settings': 'Execution settings',
};

/** The name a ledger view shows for an entry's type; a type this version does not know shows as written. */
export function ledgerTypeLabel(type) {
  if (Object.hasOwn(LEDGER_TYPES, type)) return LEDGER_TYPES[type];
  return typeof type === 'string' && type ? type : 'Event';
}

/** The last `count` readable ledger entries, newest last (entries that are not objects are passed over). */
export const recentLedgerEntries = (ledger, count = 12) =>
  (Array.isArray(ledger) ? ledger : []).filter((e) => e && typeof e === 'object').slice(-count);

/** The name of the ledger export file. */
export const backtestLedgerFileName = (profileId) => `quillmark-backtest-ledger-${profileId}.json`;

/**
 * The ledger export document of a backtest state. A profile with per-market costs charges those,
 * not its `fees`: `marketCosts` (market → costs) names them when given.
 */
export function backtestLedgerExport(state, { profileId, profileName, exportedAt, marketCosts = null }) {
  return {
    version: 1,
    profileId,
    profileName,
    exportedAt,
    currency: state.currency,
    execution: state.execution,
    fees: state.fees,
    ...(marketCosts && Object.keys(marketCosts).length ? { marketCosts } : {}),
    ledger: state.ledger,
    closedPositions: state.closedPositions,
    integrity: state.integrity,
  };
}

/** The export document as the text of the downloaded file. */
export const backtestLedgerExportText = (doc) => `${JSON.stringify(doc, null, 2)}\n`;
