// The coach's journal context: exactly the trades of the period in view, the recent and question-matched
// trades otherwise, the group statistics, and the pieces that registered providers contribute.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildJournalContext, coachJournalBreakdowns, createJournalContextProviders, smartRelevantTrades,
} from '../../src/analytics/index.js';
import { aiTradeLabel } from '../../src/lib/index.js';

const trade = (id, date, day, pair, direction, result, extra = {}) => ({
  id, date, day, pair, direction, result, session: 'London', rMultiple: '+1R', percentGain: '+1%',
  emotion: '', mainConf: '', lessons: '', setupGradeId: '', ...extra,
});
const TRADES = [
  trade('m1', '2024-05-06', 'Monday', 'EURUSD', 'Long', 'Win', { emotion: 'calm\nand focused', mainConf: 'sweep of the high', lessons: 'wait' }),
  trade('m2', '2024-05-06', 'Monday', 'XAUUSD', 'Short', 'Loss', { setupGradeId: 'aplus' }),
  trade('m3', '2024-05-31', 'Friday', 'EURUSD', 'Short', 'Review'),
  trade('j1', '2024-06-03', 'Monday', 'NAS100', 'Long', 'Win'),
  trade('j2', '2024-06-09', 'Sunday', 'EURUSD', 'Long', 'Break even'),
  trade('j3', '2024-06-10', 'Monday', 'EURUSD', 'Short', 'Loss', { setupGradeId: 'aplus' }),
  trade('j4', '2024-06-14', 'Friday', 'XAUUSD', 'Long', 'Win'),
  trade('u1', '2024-07-01', 'Monday', 'EURUSD', 'Long', 'Win'),
  trade('u2', '2024-07-01', 'Monday', 'EURUSD', 'Short', 'Loss'),
  trade('u3', '2024-07-02', 'Tuesday', 'GBPUSD', 'Long', 'Win'),
  trade('u4', '2024-07-03', 'Wednesday', 'EURUSD', 'Long', ''),
  trade('u5', '2024-07-04', 'Thursday', 'NAS100', 'Short', 'Win'),
  trade('u6', '2024-07-05', 'Friday', 'EURUSD', 'Long', 'Loss'),
  trade('u7', '2024-07-08', 'Monday', 'XAUUSD', 'Long', 'Win'),
  trade('u8', '2024-07-09', 'Tuesday', 'EURUSD', 'Short', 'Win'),
  trade('u9', '2024-07-10', 'Wednesday', 'EURUSD', 'Long', 'Loss'),
];
const RULES = { grades: [{ id: 'splus', name: 'S+' }, { id: 'aplus', name: 'A+' }] };
const byId = Object.fromEntries(TRADES.map((t) => [t.id, t]));
const label = (t) => aiTradeLabel(t, TRADES);

/** The ids of the trades whose label the text holds. */
const tradesIn = (text) => TRADES.filter((t) => text.includes(label(t))).map((t) => t.id);

test('one week in view: exactly its trades, one line each, and its reflection', () => {
  const long = 'x'.repeat(1300);
  const text = buildJournalContext({ trades: TRADES, weeklyReflections: { '2024-05-07': long } }, { weekKey: '2024-05-06', question: 'What went wrong?' });
  assert.deepEqual(tradesIn(text), ['m1', 'm2']);
  assert.ok(text.includes(`CURRENTLY VIEWING WEEK: May 6, 2024 — May 12, 2024\n${label(byId.m1)} | Win | Monday | Emotion: "calm and focused" | Conf: "sweep of the high" | Lesson: "wait"\n${label(byId.m2)} | Loss | Monday | Emotion: — | Conf: — | Lesson: —\nWEEKLY REFLECTION:\n${'x'.repeat(1200)}…`));
  assert.ok(!text.includes('TEN MOST RECENT TRADES'));
  assert.match(text, /CONTEXT SCOPE: Normal mode\..*period in view/);
});

test('two months compared: exactly their trades and the reflections of weeks that begin in them', () => {
  const reflections = { '2024-06-04': 'june, written west of UTC', '2024-06-10': 'y'.repeat(600), '2024-07-01': 'july', '2024-05-27': 'may' };
  const text = buildJournalContext({ trades: TRADES, weeklyReflections: reflections }, { monthKeys: ['2024-06', '2024-05'], question: 'Compare them' });
  assert.deepEqual(tradesIn(text), ['m1', 'm2', 'm3', 'j1', 'j2', 'j3', 'j4']);
  assert.ok(text.includes('CURRENTLY COMPARING 2 MONTHS'));
  assert.ok(text.indexOf('MONTH 1: June 2024 — 4 trades, 2 wins, 1 loss, 1 break-even; win rate 50%; total R +3.0R; total +3.0%') < text.indexOf('MONTH 2: May 2024'));
  assert.ok(text.includes(`WEEKLY REFLECTIONS IN THIS MONTH:\nWeek of Jun 3, 2024 — Jun 9, 2024: june, written west of UTC\nWeek of Jun 10, 2024 — Jun 16, 2024: ${'y'.repeat(500)}…\n`));
  assert.ok(text.includes('Week of May 27, 2024 — Jun 2, 2024: may'));
  assert.ok(!text.includes('july'));
});

test('weeks compared: each week with its figures and reflection, then the combined totals', () => {
  const text = buildJournalContext({ trades: TRADES, weeklyReflections: { '2024-07-01': 'z'.repeat(900) } }, { weekKey: ['2024-07-08', '2024-07-01'] });
  assert.deepEqual(tradesIn(text), ['u1', 'u2', 'u3', 'u4', 'u5', 'u6', 'u7', 'u8', 'u9']);
  assert.ok(text.includes('CURRENTLY COMPARING 2 WEEKS'));
  assert.ok(text.includes('WEEK 1: Jul 8, 2024 — Jul 14, 2024 — 3 trades, 2 wins, 1 loss, 0 break-evens; win rate 67%; total R +3.0R; total +3.0%'));
  assert.ok(text.includes(`WEEK 2: Jul 1, 2024 — Jul 7, 2024 — 6 trades, 3 wins, 2 losses, 0 break-evens; win rate 60%`));
  assert.ok(text.includes(`${'z'.repeat(800)}…`) && !text.includes('z'.repeat(801)));
  assert.ok(text.includes('COMBINED TOTALS: 9 trades, 5 wins, 3 losses, 0 break-evens; win rate 63%; total R +8.0R; total +8.0%'));
});

test('without a period: the ten most recent trades, then the older trades the question names', () => {
  const text = buildJournalContext({ trades: TRADES, tradingRules: RULES }, { question: 'Why did my A+ setups fail?' });
  const recent = text.slice(text.indexOf('TEN MOST RECENT TRADES — FULL PRIMARY JOURNAL FIELDS:'), text.indexOf('OLDER QUESTION-MATCHED TRADES'));
  const older = text.slice(text.indexOf('OLDER QUESTION-MATCHED TRADES — FULL PRIMARY JOURNAL FIELDS:'), text.indexOf('CONTEXT SCOPE:'));
  assert.deepEqual(tradesIn(recent), ['j2', 'j3', 'j4', 'u1', 'u2', 'u3', 'u4', 'u5', 'u6', 'u7', 'u8', 'u9'].slice(2));
  assert.deepEqual(tradesIn(older), ['m2', 'j3']);
  const named = buildJournalContext({ trades: TRADES, tradingRules: RULES }, { question: 'How was trade #1 on July 8, 2024?' });
  assert.ok(!named.includes('OLDER QUESTION-MATCHED TRADES')); // the named trade is already among the recent
  const deep = buildJournalContext({ trades: TRADES, deepMode: true }, { question: 'Why did my A+ setups fail?' });
  assert.ok(!deep.includes('TEN MOST RECENT TRADES'));
  assert.match(deep, /CONTEXT SCOPE: Deep mode\./);
});

test('registered providers fill their places in order and get what they need', () => {
  const providers = createJournalContextProviders();
  const calls = [];
  providers.register('citationRule', () => 'CITE');
  providers.register('helpKnowledge', (q) => `HELP(${q})`);
  providers.register('sharedRulesMemory', () => 'RULES');
  providers.register('evidenceBundle', (trades, options) => {
    calls.push(options);
    return `BUNDLE(${trades.length})`;
  });
  providers.register('primaryTradeRecord', (t) => `RECORD ${t.id}`);
  const unregister = providers.register('backtestStrategy', () => 'STRATEGY');
  const text = buildJournalContext({ trades: TRADES, providers }, { question: 'q?', withImages: true });
  const order = ['CITE', 'HELP(q?)', 'You are Quillmark AI, an expert trading coach and performance analyst.', 'RULES', 'BUNDLE(16)', 'WHOLE-JOURNAL GROUP STATISTICS', 'STRATEGY', 'TEN MOST RECENT TRADES', 'RECORD u9', 'CONTEXT SCOPE:'];
  const at = order.map((piece) => text.indexOf(piece));
  assert.ok(at.every((i, k) => i >= 0 && (k === 0 || i > at[k - 1])), JSON.stringify(at));
  assert.ok(text.startsWith('CITE\n\nHELP(q?)'));
  assert.deepEqual(calls, [{ limit: 200, compact: true, images: true }]);
  buildJournalContext({ trades: TRADES, providers, deepMode: true }, { question: 'q?' });
  assert.deepEqual(calls[1], { limit: null, compact: false, images: false });
  unregister();
  assert.ok(!buildJournalContext({ trades: TRADES, providers }, {}).includes('STRATEGY'));
  assert.throws(() => providers.register('somethingElse', () => ''), /Unknown journal context provider "somethingElse"/);
  assert.throws(() => providers.register('citationRule', 'text'), /must be a function/);
});

test('question-matched trades', () => {
  const cases = [
    ['What happened on June 10, 2024?', ['j3']],
    ['what about july 1 2024', ['u1', 'u2']],
    ['trade #2 on July 1, 2024', ['u2']],
    ['Explain trade 2', ['u2']], // the latest trade that was the second of its day
    ['#1 and #2 of may 6, 2024', ['m1', 'm2']],
    ['my fridays', ['m3', 'j4', 'u6']],
    ['the S+ grade', []],
    ['A+ trades', ['m2', 'j3']],
    ['gbpusd and nas100', ['j1', 'u5', 'u3']], // pairs in the journal's order
    ['my latest trades', ['u7', 'u8', 'u9']],
    ['every Monday', ['j1', 'j3', 'u1', 'u2', 'u7']], // at most the last five of the selection
    ['June 31, 2024 and eurusdx', []],
  ];
  for (const [question, expected] of cases) {
    assert.deepEqual(smartRelevantTrades(question, { trades: TRADES, tradingRules: RULES }).map((t) => t.id), expected, question);
  }
});

test('whole-journal group statistics', () => {
  assert.equal(coachJournalBreakdowns(TRADES.slice(0, 6)), [
    'WHOLE-JOURNAL GROUP STATISTICS (calculated from all 6 saved records; Review entries are excluded from these executed-trade groups; these aggregates are not individual evidence of an edge):',
    'By weekday:',
    'Monday: 4 executed, 2 wins, 2 losses, 0 break-evens; win rate 50% (2/4).',
    'Sunday: 1 executed, 0 wins, 0 losses, 1 break-evens; win rate 0% (0/1).',
    'By session:',
    'London: 5 executed, 2 wins, 2 losses, 1 break-evens; win rate 40% (2/5).',
    'By direction:',
    'Long: 3 executed, 2 wins, 0 losses, 1 break-evens; win rate 67% (2/3).',
    'Short: 2 executed, 0 wins, 2 losses, 0 break-evens; win rate 0% (0/2).',
    'By market (top 20 by count):',
    'EURUSD: 3 executed, 1 wins, 1 losses, 1 break-evens; win rate 33% (1/3).',
    'NAS100: 1 executed, 1 wins, 0 losses, 0 break-evens; win rate 100% (1/1).',
    'XAUUSD: 1 executed, 0 wins, 1 losses, 0 break-evens; win rate 0% (0/1).',
  ].join('\n'));
  assert.match(coachJournalBreakdowns([trade('r', '2024-01-01', '', '', '', 'Review')]), /saved records; .*\nNo executed trades\.$/);
  const markets = Array.from({ length: 25 }, (_, i) => trade(`k${i}`, '2024-01-01', '', `M${String(i).padStart(2, '0')}`, '', 'Win'));
  const listed = coachJournalBreakdowns(markets).split('By market (top 20 by count):\n')[1].split('\n');
  assert.equal(listed.length, 20);
  assert.ok(listed[0].startsWith('M00:') && listed[19].startsWith('M19:'));
  assert.ok(coachJournalBreakdowns(markets).includes('Unspecified: 25 executed'));
});
