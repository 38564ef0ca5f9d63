// A new trade record with every field at its default.

/** A trade id: the time in base 36 followed by the base-36 digits of a random fraction. */
export function newTradeId(now = Date.now(), random = Math.random()) {
  return now.toString(36) + random.toString(36).slice(2);
}

/** Today's local date as YYYY-MM-DD. */
export function localDateText(moment = new Date()) {
  const d = new Date(moment);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

const isBacktestProfile = (s) => s.profiles.find((p) => p && p.id === s.activeProfileId)?.type === 'backtest';

/** A new TradeRecord for the active profile of `s` (its profiles, activeProfileId, sections and lastJournalPair). */
export function blankTrade(s, now = new Date()) {
  const date = localDateText(now);
  const charts = {};
  for (const section of s.sections || []) {
    const aiInclude = Boolean(section.recommended);
    charts[section.id] = section.id === 'annotated'
      ? { imgs: [], note: '', aiInclude }
      : { img: null, note: '', aiInclude };
  }
  return {
    id: newTradeId(now.getTime()),
    pair: isBacktestProfile(s) ? '' : s.lastJournalPair || '',
    date,
    dateSelection: { anchor: date, manual: false },
    result: '', day: '', mainConf: '', niceConf: '', emotion: '', lessons: '', topPrompt: '',
    session: '', rMultiple: '', percentGain: '', direction: '', setupGradeId: '',
    newsImpact: 'None',
    starred: false,
    entryEvidence: null, visualMemory: null, aiAnalysis: null, ruleAssessment: null,
    linkedIds: [],
    charts,
    replay: { datasetId: '', entryAt: `${date}T12:00`, timeZone: 'America/New_York' },
  };
}
