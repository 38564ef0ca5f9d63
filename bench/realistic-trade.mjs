// A journal trade as traders' profiles hold them: every field of a trade record, notes of a few
// sentences, an AI analysis, a rule assessment and chart notes. 50 profiles of 200 such trades
// stored pretty-printed come to about 27 MiB, as real ones do.

const PAIRS = ['EURUSD', 'XAUUSD', 'GBPUSD', 'NAS100', 'USDJPY'];
const DAYS = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday'];
const sentences = (seed, count) => Array.from({ length: count }, (_, k) => [
  'Price swept the Asian low and reclaimed it within two candles',
  'The fifteen-minute structure broke to the upside after the London open',
  'I waited for the retest of the order block before entering',
  'Spread widened into the news, so the stop went below the wick',
  'The higher timeframe bias was bullish from the daily close',
  'Partial profits were taken at the first liquidity pool',
][(seed + k) % 6] + ` (${seed % 97}.${k}).`).join(' ');

/** Trade `i` of profile `p`, dated from 2024-01-01 on. */
export function realisticTrade(p, i) {
  const day = new Date(Date.UTC(2024, 0, 1) + i * 86_400_000).toISOString().slice(0, 10);
  const seed = p * 1000 + i;
  const win = i % 3 !== 1;
  return {
    id: `t${p}x${i}`, pair: PAIRS[i % PAIRS.length], date: day, day: DAYS[i % 5],
    dateSelection: { anchor: day, manual: false },
    result: ['Win', 'Loss', 'Break even', 'Win'][i % 4], direction: i % 2 ? 'Long' : 'Short',
    session: ['London', 'New York', 'Asian'][i % 3], rMultiple: win ? '+2.1R' : '-1R', percentGain: win ? '+1.05%' : '-0.5%',
    newsImpact: i % 5 ? 'None' : 'High', setupGradeId: ['a-plus', 'a', 'b'][i % 3], starred: i % 9 === 0,
    mainConf: sentences(seed, 4), niceConf: sentences(seed + 1, 2), emotion: sentences(seed + 2, 1),
    lessons: sentences(seed + 3, 4), topPrompt: '',
    entryEvidence: null, visualMemory: null,
    aiAnalysis: { text: sentences(seed + 4, 8), model: 'quillmark-coach', createdAt: `${day}T18:00:00.000Z`, include: ['executed', 'annotated'] },
    ruleAssessment: { gradeId: ['a-plus', 'a', 'b'][i % 3], checkedRuleIndexes: [0, 1, 3], criteria: 5, assessedAt: `${day}T17:00:00.000Z` },
    linkedIds: i % 4 ? [] : [`t${p}x${i + 1}`],
    charts: {
      executed: { img: null, note: sentences(seed + 5, 1), aiInclude: true },
      annotated: { imgs: [], note: sentences(seed + 6, 1), aiInclude: true },
    },
    replay: { datasetId: '', entryAt: `${day}T${String(3 + (i % 12)).padStart(2, '0')}:30`, timeZone: 'America/New_York' },
  };
}
