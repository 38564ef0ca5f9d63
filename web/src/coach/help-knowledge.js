// The in-app help the coach receives with a question about the app: topics chosen by whole-word
// keywords, all of them for a question that asks what the app can do. Navigation facts only.

export const APP_KNOWLEDGE = `QUILLMARK TRADING PRODUCT FACTS (navigation help only; never substitute these for journal or live account evidence; guide revised 2026-10-07):
- The desktop app keeps journal records, screenshots, notes, market and backtest data and AI conversations locally on this computer.
- Quillmark is not a broker and never executes real trades.
- This guide is for product and navigation facts only; it is never journal evidence.
- The coach never claims private account state or images it has not seen.
- Feature map: Journal for recorded trades, search and calendar; Weekly and Analytics for review; Charts and Backtesting for chart and replay practice; Settings > Journal Settings > Trading Rules > Generate AI rules for rule suggestions (the coach never claims to have added rules).`;

const kw = (list) => new RegExp(`\\b(?:${list.join('|')})\\b`, 'i');

/** The help topics in order: a key, the keyword test and the help text. */
export const APP_HELP_TOPICS = [
  {
    key: 'journal',
    test: kw(['journal', 'trade entry', 'trade entries', 'new trade', 'log a trade', 'log my trade', 'results?', 'review only', 'starred', 'filters?', 'search', 'search trades', 'linked trades?', 'profiles?', 'strateg(?:y|ies)', 'dates?', 'calendar']),
    text: 'JOURNAL: The Journal lists the trades of the active profile. Search finds trades by words and by dates (named, ISO or numeric); the calendar filter limits the list to a range. Each trade holds its pair, date, direction, session, result, R, percent, confluences, emotion, lessons and chart sections. Review trades are setups noticed but not taken. Trade cards under a coach answer open the trade. Each profile keeps its own trades and conversations.',
  },
  {
    key: 'charts',
    test: kw(['charts?', 'screenshots?', 'captures?', 'tradingview', 'annotations?', 'drawings?', 'timeframes?', 'executed chart', 'entry candle', 'crosshair', 'images?', 'photos?', 'maximi[sz]e', 'full screen']),
    text: 'CHARTS: A trade has chart sections (such as the chart where the trade executed); paste, drop or capture a screenshot into a section, draw on it, and tick "Include in AI analysis" to send it with an analysis. Backtest trades get generated OHLC evidence.',
  },
  {
    key: 'backtest',
    test: kw(['backtest(?:ing)?', 'replay', 'historical', 'candles?', 'simulation', 'simulated', 'dukascopy', 'market data', 'update market', 'orders?', 'positions?', 'spread', 'slippage', 'leverage', 'ohlc']),
    text: 'BACKTESTING: A backtest profile replays downloaded market history bar by bar; orders and positions placed there become simulated journal trades with their execution record.',
  },
  {
    key: 'analytics',
    test: kw(['analytics?', 'statistics?', 'calendar', 'weekly', 'reflections?', 'compare', 'comparison', 'performance', 'win rate', 'pnl', 'p&l', 'streaks?', 'grades?']),
    text: 'ANALYTICS: The Weekly page reviews a week and its reflection; Analytics shows statistics with filters and comparisons; "Analyze all" asks the AI for a full journal review.',
  },
  {
    key: 'rules',
    test: kw(['rules?', 'rule maker', 'checklists?', 'criteria', 'generate rules', 'generate ai rules', 'setup grades?', 'trading rules']),
    text: 'TRADING RULES: Trading Rules and the AI rule maker are at Settings > Journal Settings > Trading Rules > Generate AI rules. The coach never adds rules itself.',
  },
  {
    key: 'ai',
    test: kw(['ai', 'coach', 'models?', 'gemini', 'claude', 'openai', 'api keys?', 'credits?', 'tokens?', 'analy[sz]e', 'analyses', 'analy[sz]ing', 'analysis', 'follow up', 'context', 'compaction', 'summary', 'summaries', 'reasoning', 'deep', 'smart']),
    text: 'AI: The coach chat, trade analyses with follow-ups, Analyze all, the rule maker and the Trader Summary use the hosted Quillmark AI service through the signed-in account; no API key of your own is needed. Each request uses Quillmark Credits by feature and reasoning effort.',
  },
  {
    key: 'tokens',
    test: kw(['tokens?', 'ceilings?', 'input', 'output', 'limits?', 'allowances?', 'reasoning', 'rule maker']),
    text: 'TOKENS: Each feature has input and output token allowances at Low effort, doubled for High and tripled for Max (the Trader Summary is fixed). Output includes internal reasoning; oversized input is rejected before anything is charged.',
  },
  {
    key: 'lifecycle',
    test: kw(['stop', 'stopping', 'cancel', 'close', 'closed', 'closing', 'exit', 'background', 'recover(?:y|ed)?', 'resume', 'interrupted', 'analysis ready', 'taking too long', 'slow', 'pending', 'waiting']),
    text: 'REQUESTS: One AI request runs at a time. Stop analysis asks for confirmation every time; a stopped request is not resumed. An answer that arrives while the app is closed is kept by the service for 24 hours and shows as "Analysis ready".',
  },
  {
    key: 'documents',
    test: kw(['markdown', 'md file', 'documents?', 'exports?', 'trader summary', 'summary', 'summaries']),
    text: 'DOCUMENTS: The journal is also kept as a Markdown document per profile, and the Trader Summary condenses it for the AI.',
  },
  {
    key: 'settings',
    test: kw(['settings?', 'backups?', 'restore', 'imports?', 'exports?', 'themes?', 'custom colou?rs?', 'tutorial', 'onboarding', 'optional fields?', 'trade fields', 'preferences?']),
    text: 'SETTINGS: The Settings page holds themes, backups (export and restore), the tutorial and the Journal Settings tabs (trade fields, Trading Rules).',
  },
  {
    key: 'account',
    test: kw(['accounts?', 'login', 'log in', 'sign in', 'sign-in', 'signin', 'sign up', 'register', 'usernames?', 'passwords?', 'emails?', 'verify', 'verification', 'verified', 'devices?', 'sessions?', 'delete', 'deletion', 'cloud', 'local data']),
    text: 'ACCOUNT: Signing up needs an e-mail address that is then verified; the account is used for AI credits. Journal data stays local on this computer.',
  },
];

const OVERVIEW = /\b(?:all features|every feature|what (?:can|does) quillmark|how (?:does|do i use) (?:the )?(?:app|quillmark)|what does (?:the )?app do)\b/i;

/** The help text for a question, or "" when no topic matches. `state`: {connection, profileType}. */
export function appKnowledgeForQuestion(question, { connection = 'offline', profileType = 'journal' } = {}) {
  const q = String(question ?? '');
  const topics = OVERVIEW.test(q) ? APP_HELP_TOPICS : APP_HELP_TOPICS.filter((t) => t.test.test(q));
  if (!topics.length) return '';
  const stateLine = `CURRENT STATE: ${connection === 'online' ? 'online' : 'offline (may be stale offline)'}; active profile type: ${profileType}.`;
  return `${APP_KNOWLEDGE}\n${stateLine}\n${topics.map((t) => t.text).join('\n')}\n`;
}

const REFERRING = /\b(?:that|there|it|those|this|same|next|where|how about|what about)\b/i;
const EARLIER_QUESTION_MAX = 1000;

/** The help for a chat question; a follow-up that refers back keeps the topic of the last two earlier questions. */
export function coachHelpKnowledge(question, { messages = null, ...state } = {}) {
  let text = String(question ?? '');
  if (messages && REFERRING.test(text)) {
    const earlier = messages.filter((m) => m?.role === 'user' && typeof m.content === 'string' && m.content !== text).slice(-2);
    text = [text, ...earlier.map((m) => m.content.slice(0, EARLIER_QUESTION_MAX))].join('\n');
  }
  return appKnowledgeForQuestion(text, state);
}
