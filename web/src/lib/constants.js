// Vocabulary that several features share: results, sessions, chart sections, trading rules,
// instruments, the AI provider.

export const DAYS = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday'];
export const RESULTS = ['Win', 'Loss', 'Break even', 'Review'];
export const RK = { Win: 'win', Loss: 'loss', 'Break even': 'be', Review: 'review' };
export const SESSIONS = ['New York', 'London', 'Asian'];
export const R_PRESETS = ['+2R', '+1R', '+0.5R', '-0.5R', '-1R'];
export const PERCENT_PRESETS = ['+2%', '+1%', '0%', '-0.5%', '-1%'];
export const LOCKED_CHART_SECTION_IDS = ['executed', 'annotated'];

/**
 * The longest a free text of the journal may be (trade notes and confluences, emotion, lessons, reflections,
 * trading rules), counted in UTF-16 units as a text control's `maxlength` counts them. The editors set it on their
 * controls and a backup import cuts longer texts to it.
 */
export const FREE_TEXT_MAX_CHARS = 100000;

/** The longest backtest strategy definition a profile keeps. */
export const STRATEGY_MAX_CHARS = 6000;

export const DEFAULT_SECTIONS = [
  { id: 'executed', label: 'Chart where trade executed', recommended: false },
  { id: 'annotated', label: 'Chart with annotation', recommended: true },
  { id: 'm1', label: '1 min chart', timeframe: '1', recommended: false },
  { id: 'm3', label: '3 min chart', timeframe: '3', recommended: false },
  { id: 'm5', label: '5 min chart', timeframe: '5', recommended: false },
  { id: 'm15', label: '15 min chart', timeframe: '15', recommended: false },
  { id: 'm30', label: '30 min chart', timeframe: '30', recommended: false },
  { id: 'm45', label: '45 min chart', timeframe: '45', recommended: false },
  { id: 'h1', label: '1 hour chart', timeframe: '60', recommended: false },
  { id: 'h2', label: '2 hour chart', timeframe: '120', recommended: false },
  { id: 'h3', label: '3 hour chart', timeframe: '180', recommended: false },
  { id: 'h4', label: '4 hour chart', timeframe: '240', recommended: false },
  { id: 'd1', label: '1 day chart', timeframe: '1D', recommended: false },
  { id: 'w1', label: '1 week chart', timeframe: '1W', recommended: false },
  { id: 'mo1', label: '1 month chart', timeframe: '1M', recommended: false },
];

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

/** The two core sections first (default label, position and flag, other stored fields kept), then every other stored section with an id. */
export function normalizeChartSections(stored) {
  const list = Array.isArray(stored) ? stored : [];
  const core = LOCKED_CHART_SECTION_IDS.map((id) => {
    const def = DEFAULT_SECTIONS.find((s) => s.id === id);
    const storedCopy = list.find((s) => isPlainObject(s) && s.id === id);
    return { ...(storedCopy || {}), id, label: def.label, recommended: def.recommended };
  });
  const rest = list.filter(
    (s) => isPlainObject(s) && s.id && !LOCKED_CHART_SECTION_IDS.includes(s.id),
  );
  return [...core, ...rest.map((s) => ({ ...s }))];
}

export const DEFAULT_TRADING_RULES = {
  criteria: [
    { id: 'criterion_setup', label: 'My planned setup is present', detail: '', stage: 'entry' },
    { id: 'criterion_confirmation', label: 'Entry confirmation is present', detail: '', stage: 'entry' },
    { id: 'criterion_risk', label: 'Entry, stop loss, and target are defined', detail: '', stage: 'entry' },
    { id: 'criterion_session', label: 'This trade is inside my planned session', detail: '', stage: 'entry' },
    { id: 'criterion_exit_target', label: 'Take Profit Target', detail: '', stage: 'exit' },
  ],
  grades: [
    { id: 'splus', name: 'S+', score: 10, color: '#facc15' },
    { id: 'aplus', name: 'A+', score: 9, color: '#4ade80' },
    { id: 'bplus', name: 'B+', score: 7, color: '#60a5fa' },
    { id: 'cplus', name: 'C+', score: 5, color: '#fb923c' },
  ],
};

const isPlainRecord = (value) => {
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
};

/**
 * A deep copy of stored data: plain objects and arrays are copied, texts and other primitives are shared
 * (they cannot change, and a screenshot's data URL is megabytes long); any other object is copied by
 * `structuredClone`, which also refuses what cannot be copied.
 */
export function deepCopy(value) {
  if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return value;
  if (Array.isArray(value)) {
    const copy = new Array(value.length);
    for (let i = 0; i < value.length; i += 1) copy[i] = deepCopy(value[i]);
    return copy;
  }
  if (typeof value === 'function' || !isPlainRecord(value)) return structuredClone(value);
  const copy = {};
  for (const key of Object.keys(value)) {
    // A parsed "__proto__" member is data: assigning it would set the copy's prototype instead.
    if (key === '__proto__') Object.defineProperty(copy, key, { value: deepCopy(value[key]), enumerable: true, writable: true, configurable: true });
    else copy[key] = deepCopy(value[key]);
  }
  return copy;
}

function normalizeGradeScore(score) {
  if (score === '') return '';
  if (score === null || score === undefined || typeof score === 'boolean') return '';
  if (typeof score === 'string' && score.trim() === '') return '';
  const n = Number(score);
  if (!Number.isFinite(n)) return '';
  return Math.min(10, Math.max(0, n));
}

/** Stored trading rules with every grade and criterion repaired; the older per-grade rule lists become entry criteria. */
export function normalizeTradingRules(stored) {
  if (!isPlainObject(stored) || !Array.isArray(stored.grades)) return deepCopy(DEFAULT_TRADING_RULES);
  const grades = stored.grades
    .map((g) => (isPlainObject(g) ? g : {}))
    .map((g, i) => ({
      id: g.id || `grade_${i}`,
      name: g.name || `Grade ${i + 1}`,
      score: normalizeGradeScore(g.score),
      color: g.color || '#facc15',
    }));
  let criteria;
  if (Array.isArray(stored.criteria)) {
    criteria = stored.criteria
      .map((c, i) => ({ c, i }))
      .filter(({ c }) => isPlainObject(c) && c.label)
      .map(({ c, i }) => ({
        id: c.id || `criterion_${i}`,
        label: c.label,
        detail: c.detail || '',
        stage: c.stage === 'exit' ? 'exit' : 'entry',
      }));
  } else {
    const seen = [];
    for (const g of stored.grades) {
      if (!isPlainObject(g) || !Array.isArray(g.rules)) continue;
      for (const rule of g.rules) {
        if (typeof rule === 'string' && rule && !seen.includes(rule)) seen.push(rule);
      }
    }
    criteria = seen.map((label, i) => ({ id: `criterion_${i + 1}`, label, detail: '', stage: 'entry' }));
  }
  return {
    criteria: criteria.length ? criteria : deepCopy(DEFAULT_TRADING_RULES.criteria),
    grades: grades.length ? grades : deepCopy(DEFAULT_TRADING_RULES.grades),
  };
}

export const DEFAULT_REFLECTION_PRESET = [
  'Ask yourself the following:',
  '1. What did I do better? (How can I have more of that)',
  '2. What are the reasons behind my losing trades? (How can I prevent that in the future)',
  '3. Did I follow my trading plan?',
  '4. What personal circumstances affected my decision making in trading? (Jobs, lack of sleep, not able to manage the trade because of doing other things such as being outside home and trading from phone)',
  '5. Are there other people affecting my trading decisions?',
  '',
  'LAST NOTE: Personal reflection is literally like a diary for the week — you can be creative with it. What\'s written above are just example guide questions; feel free to innovate on your own, but remember to give yourself positive feedback despite having a horrible week in trading. Everyone has a losing streak — remember that "not all positive P&L is productive," because you can win but the real question is: did you follow your plan, or did you impulsively take the trade and win by luck?',
  '',
  '"The worst thing that can happen to a newbie trader is winning several trades in a row by luck — they then put in more capital and blow it all out, because they think they\'ve figured out the market, but that\'s not the case."',
].join('\n');

const FOREX = [
  'EURUSD', 'GBPUSD', 'USDJPY', 'AUDUSD', 'USDCAD', 'USDCHF', 'NZDUSD', 'EURGBP', 'EURJPY', 'GBPJPY',
  'EURAUD', 'EURCAD', 'EURCHF', 'EURNZD', 'GBPAUD', 'GBPCAD', 'GBPCHF', 'GBPNZD', 'AUDJPY', 'AUDCAD',
  'AUDCHF', 'AUDNZD', 'CADJPY', 'CADCHF', 'CHFJPY', 'NZDJPY', 'NZDCAD', 'NZDCHF',
];

export const DUKASCOPY_INSTRUMENTS = [
  ...FOREX.map((s) => ({ symbol: s, label: `${s.slice(0, 3)}/${s.slice(3)}`, group: 'Forex' })),
  { symbol: 'XAUUSD', label: 'Gold / USD', group: 'Metals' },
  { symbol: 'XAGUSD', label: 'Silver / USD', group: 'Metals' },
  { symbol: 'US30', label: 'US 30', group: 'Indices', providerSymbol: 'USA30IDXUSD' },
  { symbol: 'US500', label: 'US 500', group: 'Indices', providerSymbol: 'USA500IDXUSD', aliases: ['SPX500'] },
  { symbol: 'NAS100', label: 'US Tech 100', group: 'Indices', providerSymbol: 'USATECHIDXUSD' },
  { symbol: 'GER40', label: 'Germany 40', group: 'Indices', providerSymbol: 'DEUIDXEUR' },
  { symbol: 'UK100', label: 'UK 100', group: 'Indices', providerSymbol: 'GBRIDXGBP' },
  { symbol: 'FRA40', label: 'France 40', group: 'Indices', providerSymbol: 'FRAIDXEUR' },
  { symbol: 'JPN225', label: 'Japan 225', group: 'Indices', providerSymbol: 'JPNIDXJPY' },
  { symbol: 'HK50', label: 'Hong Kong 50', group: 'Indices', providerSymbol: 'HKGIDXHKD' },
  { symbol: 'AUS200', label: 'Australia 200', group: 'Indices', providerSymbol: 'AUSIDXAUD' },
  { symbol: 'SUI20', label: 'Switzerland 20', group: 'Indices', providerSymbol: 'CHEIDXCHF' },
  { symbol: 'BTCUSD', label: 'Bitcoin / USD', group: 'Crypto', schedule: '24/7' },
  { symbol: 'ETHUSD', label: 'Ethereum / USD', group: 'Crypto', schedule: '24/7' },
  { symbol: 'LTCUSD', label: 'Litecoin / USD', group: 'Crypto', schedule: '24/7' },
  { symbol: 'XRPUSD', label: 'XRP / USD', group: 'Crypto', schedule: '24/7' },
  { symbol: 'BCHUSD', label: 'Bitcoin Cash / USD', group: 'Crypto', schedule: '24/7' },
];

export const DUKASCOPY_SYMBOLS = DUKASCOPY_INSTRUMENTS.map((i) => i.symbol);
export const KNOWN = [...new Set(DUKASCOPY_INSTRUMENTS.flatMap((i) => [i.symbol, ...(i.aliases || [])]))];

/** The instrument a loosely written symbol names (symbol, alias or feed code), or null. */
export function dukascopyInstrument(symbol) {
  const wanted = String(symbol ?? '').replace(/[^A-Za-z0-9]/g, '').toUpperCase();
  if (!wanted) return null;
  return (
    DUKASCOPY_INSTRUMENTS.find(
      (i) =>
        i.symbol === wanted ||
        (i.aliases || []).includes(wanted) ||
        (i.providerSymbol || i.symbol) === wanted,
    ) || null
  );
}

export function dukascopyProviderSymbol(symbol) {
  const inst = dukascopyInstrument(symbol);
  return inst ? inst.providerSymbol || inst.symbol : '';
}

export function dukascopyDisplaySymbol(symbol) {
  const inst = dukascopyInstrument(symbol);
  return inst ? inst.symbol : String(symbol ?? '');
}

export function isDukascopySupportedSymbol(symbol) {
  return dukascopyInstrument(symbol) !== null;
}

export function friendlyMarketDataError(error) {
  const text = (error && error.message) || (error ? String(error) : '') || 'Historical data preparation failed.';
  return text.replace(/dukascopy/gi, 'Market data server');
}

const VISION_IMAGE = /^data:(image\/(?:png|jpeg|webp));base64,([A-Za-z0-9+/]+=*)$/;

export const PROVIDERS = {
  openai: {
    name: 'Quillmark AI',
    icon: 'ti-sparkles',
    vision: true,
    maxImages: 20,
    models: ['Quillmark AI'],
    defaultModel: 'Quillmark AI',
    formatImageContent(image, note) {
      const m = typeof image === 'string' ? VISION_IMAGE.exec(image) : null;
      if (!m) {
        throw new Error(
          'A selected screenshot is still loading or could not be read. Reopen the trade and try again.',
        );
      }
      return [
        { type: 'image', source: { media_type: m[1], data: m[2] } },
        { type: 'text', text: note || 'Analyze this chart.' },
      ];
    },
  },
};

export const getFirstProvider = () => 'openai';
export const providerSupportsVision = () => true;
