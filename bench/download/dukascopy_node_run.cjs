// The comparison baseline: one year of EURUSD bid and ask minute candles through dukascopy-node.
const { getHistoricalRates } = require('dukascopy-node');

async function main() {
  const started = Date.now();
  let candles = 0;
  for (const priceType of ['bid', 'ask']) {
    const rows = await getHistoricalRates({
      instrument: 'eurusd',
      dates: { from: new Date('2024-01-01T00:00:00Z'), to: new Date('2025-01-01T00:00:00Z') },
      timeframe: 'm1',
      priceType,
      format: 'array',
      batchSize: 10,
      pauseBetweenBatchesMs: 0,
      useCache: false,
      ignoreFlats: false,
    });
    candles += rows.length;
  }
  const peakKib = Math.round(process.resourceUsage().maxRSS);
  console.log(`candles ${candles} wall_ms ${Date.now() - started} peak_rss_kib ${peakKib}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
