// Thirty trades of a mixed journal: journal trades with R and percent texts, simulated trades with money,
// every result class, Buy and Sell, three sessions, entry times on both sides of New York's clock changes.

// Unix seconds of a New York wall clock, the UTC offset written by hand (5 in winter, 4 in summer).
export const ny = (y, mo, d, h, mi, offset) => Date.UTC(y, mo - 1, d, h + offset, mi) / 1000;

const signed = (n, unit) => `${n >= 0 ? '+' : ''}${n.toFixed(2)}${unit}`;

function journal(id, date, day, result, direction, session, rMultiple, percentGain, entryAt, pair, extra = {}) {
  return {
    id, pair, date, day, result, direction, session, rMultiple, percentGain,
    newsImpact: 'None', setupGradeId: '', mainConf: '', niceConf: '', emotion: '', lessons: '',
    linkedIds: [], starred: false,
    replay: { datasetId: '', entryAt, timeZone: 'America/New_York' },
    ...extra,
  };
}

function simulated(id, date, day, result, direction, session, { pair, netPnl, r, pct, openedAt, closedAt, ...more }) {
  const trade = journal(id, date, day, result, direction, session, signed(r, 'R'), signed(pct, '%'), '', pair);
  trade.simulation = {
    source: 'simulated-backtest', executionId: `x_${id}`, symbol: pair, nyDate: date, day, result, direction,
    session, rMultipleLabel: trade.rMultiple, percentGainLabel: trade.percentGain, openedAt, closedAt,
    netPnl, rMultiple: r, percentGain: pct, ...more,
  };
  return trade;
}

const candle = (t, h, l) => ({ t, o: (h + l) / 2, h, l, c: (h + l) / 2 });

const s1Open = ny(2024, 2, 5, 3, 30, 5);
const s1Close = ny(2024, 2, 5, 5, 30, 5);
const s2Open = ny(2024, 2, 6, 9, 30, 5);
const s2Close = ny(2024, 2, 6, 10, 0, 5);

export const TRADES = [
  simulated('s1', '2024-02-05', 'Monday', 'Win', 'Long', 'London', {
    pair: 'EURUSD', netPnl: 200, r: 2, pct: 2, openedAt: s1Open, closedAt: s1Close, entry: 100, initialSl: 95,
  }),
  simulated('s2', '2024-02-06', 'Tuesday', 'Loss', 'Short', 'New York', {
    pair: 'XAUUSD', netPnl: -100, r: -1, pct: -1, openedAt: s2Open, closedAt: s2Close, entry: 2000, initialSl: 2010,
  }),
  simulated('s3', '2024-02-07', 'Wednesday', 'Break even', 'Long', 'Asian', {
    pair: 'EURUSD', netPnl: 0, r: 0, pct: 0, openedAt: ny(2024, 2, 7, 20, 0, 5), closedAt: ny(2024, 2, 7, 21, 0, 5),
  }),
  simulated('s4', '2024-02-08', 'Thursday', 'Win', 'Short', 'New York', {
    pair: 'NAS100', netPnl: 150, r: 1.5, pct: 1.5, openedAt: ny(2024, 2, 8, 10, 0, 5), closedAt: ny(2024, 2, 8, 12, 30, 5),
    entry: 17000, initialSl: 17050,
  }),
  journal('j1', '2024-03-08', 'Friday', 'Win', 'Long', 'New York', '+1R', '+1%', '2024-03-08T09:30', 'EURUSD'),
  journal('j2', '2024-03-08', 'Friday', 'Loss', 'Long', 'New York', '-1R', '-1%', '2024-03-08T10:15', 'EURUSD'),
  journal('j3', '2024-03-11', 'Monday', 'Win', 'Short', 'London', '+2R', '2.5% (0.5R)', '2024-03-11T03:45', 'XAUUSD'),
  journal('j4', '2024-03-12', 'Tuesday', 'Review', 'Long', 'New York', '+3R', '+3%', '2024-03-12T09:30', 'XAUUSD'),
  journal('j5', '2024-03-13', 'Wednesday', 'Break even', 'Short', 'Asian', '0R', '0%', '2024-03-13T21:00', 'NAS100'),
  journal('j6', '2024-03-17', 'Sunday', 'Loss', 'Short', 'Asian', '-0.5R', '-0.5%', '', 'NAS100'),
  journal('j7', '2024-11-01', 'Friday', 'Win', 'Long', 'New York', '+1.5R', '+1.5%', '2024-11-01T09:30', 'EURUSD'),
  journal('j8', '2024-11-03', 'Sunday', '', 'Long', 'London', '+1R', '+1%', '2024-11-03T03:00', 'EURUSD'),
  journal('j9', '2024-11-04', 'Monday', 'Loss', 'Long', 'London', '-1R', '-1%', '2024-11-04T04:00', 'XAUUSD'),
  simulated('s5', '2024-11-05', 'Tuesday', 'Win', 'Short', 'New York', {
    pair: 'NAS100', netPnl: 300, r: 3, pct: 3, openedAt: ny(2024, 11, 5, 9, 30, 5), closedAt: ny(2024, 11, 5, 11, 30, 5),
  }),
  journal('j10', '2024-11-05', 'Tuesday', 'Win', 'Long', 'New York', '+1R', '+1%', '2024-11-05T13:00', 'EURUSD'),
  journal('j11', '2025-01-06', 'Monday', 'Win', 'Long', 'London', '+2R', '+2%', '2025-01-06T03:00', 'XAUUSD'),
  journal('j12', '2025-01-07', 'Tuesday', 'Loss', 'Short', 'New York', '-1R', '-1%', '2025-01-07T09:45', 'XAUUSD'),
  journal('j13', '2025-01-31', 'Friday', 'Win', 'Long', 'New York', '+1R', '+1%', '2025-01-31T10:00', 'EURUSD'),
  simulated('s6', '2025-02-03', 'Monday', 'Loss', 'Long', 'New York', {
    pair: 'EURUSD', netPnl: -200, r: -2, pct: -2, openedAt: ny(2025, 2, 3, 9, 30, 5), closedAt: ny(2025, 2, 3, 10, 30, 5),
  }),
  journal('j14', '2025-02-03', 'Monday', 'Break even', 'Long', 'London', '0R', '0%', '2025-02-03T04:30', 'NAS100'),
  journal('j15', '2025-02-09', 'Sunday', 'Loss', 'Short', 'Asian', '-0.5R', '-0.5%', '2025-02-09T19:00', 'NAS100'),
  journal('j16', '2025-03-03', 'Monday', 'Loss', 'Short', 'New York', '-1R', '-1%', '2025-03-03T09:30', 'EURUSD'),
  journal('j17', '2025-03-10', 'Monday', 'Win', 'Long', 'New York', '+2R', '+2%', '2025-03-10T09:30', 'EURUSD'),
  journal('j18', '2025-03-10', 'Monday', 'Review', 'Short', 'London', '', '', '2025-03-10T04:00', 'XAUUSD'),
  journal('j19', '2025-03-14', 'Friday', 'Win', 'Long', 'London', 'big win', '+1%', '2025-03-14T03:15', 'XAUUSD'),
  journal('j20', '2025-03-31', 'Monday', 'Loss', 'Long', 'Asian', '-1R', '', '2025-03-31T20:00', 'NAS100'),
  journal('j21', '2025-04-01', 'Tuesday', 'Win', 'Short', 'New York', '+1R', '+1%', '2025-04-01T09:30', 'EURUSD'),
  journal('j22', '2025-04-02', 'Wednesday', 'Break even', '', '', '0R', '0%', '2025-04-02T12:00', ''),
  journal('j23', '2024-02-05', 'Monday', 'Loss', 'Long', 'London', '-1R', '-1%', '2024-02-05T02:00', 'EURUSD'),
  journal('j24', '2025-04-02', 'Wednesday', 'Loss', 'Short', 'Asian', '-1R', '-1%', '2025-04-02T22:00', 'XAUUSD'),
];

// Candle evidence: s1's first package is cut (its 130 high must be ignored), its second is complete and holds
// highs outside the trade's own period; s2 (a losing short) came within 1.2R of profit; s4's is not ready.
const byId = Object.fromEntries(TRADES.map((t) => [t.id, t]));
byId.s1.backtestEvidence = {
  status: 'ready', exitTime: s1Close,
  timeframes: [
    { timeframe: '1m', candles: [candle(s1Open + 60, 130, 99)], totalRelevantCandles: 500, omittedCandles: 320 },
    {
      timeframe: '5m', totalRelevantCandles: 4, omittedCandles: 0,
      candles: [candle(s1Open - 300, 140, 99), candle(s1Open, 110, 97), candle(s1Close, 115, 104), candle(s1Close + 300, 150, 110)],
    },
  ],
};
byId.s2.backtestEvidence = {
  status: 'ready', exitTime: s2Close,
  timeframes: [{ timeframe: '1m', candles: [candle(s2Open - 60, 2005, 1900), candle(s2Open, 2004, 1995), candle(s2Close - 60, 2011, 1988)], omittedCandles: 0 }],
};
byId.s4.backtestEvidence = { status: 'preparing', timeframes: [] };

/** (product of (1 + p / 100) − 1) × 100, written out for the expected tables. */
export const C = (...percents) => (percents.reduce((f, p) => f * (1 + p / 100), 1) - 1) * 100;

/** Deep equality where numbers may differ by rounding only. */
export function assertNear(actual, expected, path = 'value') {
  if (typeof expected === 'number') {
    if (typeof actual !== 'number' || Math.abs(actual - expected) > 1e-9 * Math.max(1, Math.abs(expected))) {
      throw new Error(`${path}: expected ${expected}, got ${actual}`);
    }
    return;
  }
  if (expected === null || typeof expected !== 'object') {
    if (actual !== expected) throw new Error(`${path}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
    return;
  }
  if (actual === null || typeof actual !== 'object') throw new Error(`${path}: expected an object, got ${JSON.stringify(actual)}`);
  for (const key of Object.keys(expected)) assertNear(actual[key], expected[key], `${path}.${key}`);
  if (Array.isArray(expected) && actual.length !== expected.length) {
    throw new Error(`${path}: expected ${expected.length} entries, got ${actual.length}`);
  }
}
