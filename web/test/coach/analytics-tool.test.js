// The coach's analytics tool: which questions become analytics requests, the allow-lists, and numbers
// computed from the analytics records rather than by the model.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  ANALYTICS_TEXTS, answerCoachAnalytics, coachAnalyticsIntent, coachAnalyticsInputPrompt, validateCoachAnalyticsQuery,
} from '../../src/coach/analytics-tool.js';

test('analytics intent, table of questions', () => {
  const cases = [
    ['What is my win rate on Fridays?', {}, true],
    ['Why do I keep losing on Fridays?', {}, false],
    ['What was my total R last month?', {}, true],
    ['Show my P&L by session', {}, true],
    ['Which session is my best?', {}, true],
    ['What if I held for 2R?', {}, true],
    ['What would a 1.5R take profit have done?', {}, true],
    ['Which day do I trade best?', {}, true],
    ['What is my longest losing streak?', {}, true],
    ['Am I trading emotionally?', {}, false],
    ['Analyze the screenshot of my last trade performance', {}, false],
    ['What lesson repeats in my losses?', {}, false],
    ['now only London', {}, false],
    ['now only London', { hasPrevious: true }, true],
    ['What about excluding Mondays?', { hasPrevious: true }, true],
    ['Tell me a joke', { hasPrevious: true }, false],
  ];
  for (const [question, options, expected] of cases) assert.equal(coachAnalyticsIntent(question, options), expected, question);
});

test('the input prompt starts with the prefix and carries the facts as JSON', () => {
  const prompt = coachAnalyticsInputPrompt({ profileId: 'p1', profileType: 'journal', today: '2026-03-06', assets: ['EURUSD'], previousInputs: null, question: 'q' });
  assert.ok(prompt.startsWith('QUILLMARK_ANALYTICS_INPUTS_V1\nYou select read-only inputs'));
  assert.ok(prompt.endsWith('"question":"q"}'));
});

test('queries are checked against the allow-lists, table of cases', () => {
  const assets = ['EURUSD'];
  const cases = [
    [{ targetR: 150 }, ANALYTICS_TEXTS.target],
    [{ from: '2026-02-30' }, ANALYTICS_TEXTS.date],
    [{ from: '2026-03-02', to: '2026-03-01' }, ANALYTICS_TEXTS.reversed],
    [{ asset: 'btcusd' }, ANALYTICS_TEXTS.market],
    [{ session: 'Sydney' }, 'Unsupported Analytics session.'],
    [{ day: 'Fri' }, 'Unsupported Analytics day.'],
    [{ groupBy: 'weekday' }, 'Unsupported Analytics groupBy.'],
    [{ side: 7 }, 'Invalid side'],
    [{ excludeDays: 'Monday' }, ANALYTICS_TEXTS.excluded],
    [{ excludeDays: ['Funday'] }, ANALYTICS_TEXTS.excludedDay],
    [{ gainMode: 'both' }, ANALYTICS_TEXTS.gainOption],
    [[], ANALYTICS_TEXTS.invalid],
  ];
  for (const [raw, error] of cases) assert.equal(validateCoachAnalyticsQuery(raw, { assets }).error, error, JSON.stringify(raw));
  const ok = validateCoachAnalyticsQuery({ asset: 'eurusd', excludeDays: ['Monday', 'Monday'], label: 'x'.repeat(90) }, { assets });
  assert.equal(ok.query.asset, 'EURUSD');
  assert.deepEqual(ok.query.excludeDays, ['Monday']);
  assert.equal(ok.query.label.length, 70);
});

const trade = (id, date, result, r) => ({ id, date, day: 'Friday', pair: 'EURUSD', direction: 'Long', session: 'London', result, rMultiple: `${r}R`, percentGain: `${r / 2}%` });
const fridays = [trade('a', '2026-02-20', 'Win', 2), trade('b', '2026-02-27', 'Loss', -1), trade('c', '2026-03-06', 'Win', 1.5),
  { ...trade('d', '2026-03-05', 'Win', 3), day: 'Thursday' }];
const context = { trades: fridays, assets: ['EURUSD'], currency: 'USD', isOriginalProfile: () => true };

test('three Friday trades, two of them wins: the scripted tool call answers a 66.67 % win rate', async () => {
  const reply = '```json\n{"tool":"analytics","queries":[{"label":"Fridays","asset":"","side":"","session":"","day":"Friday","excludeDays":[],"from":"","to":"","targetR":null,"groupBy":"","gainMode":"session","balanceMode":"initial"}]}\n```';
  const answer = await answerCoachAnalytics(reply, context);
  assert.match(answer.content, /^FRIDAYS:\nRecorded results · Friday\n/);
  assert.match(answer.content, /3 evaluated trades · 2 wins · 1 losses · 0 break even · Win rate: 66\.67%/);
  assert.match(answer.content, /Total R: 2\.50R/);
  assert.ok(answer.content.endsWith(ANALYTICS_TEXTS.closing));
  assert.equal(answer.analyticsInputs[0].day, 'Friday');
});

test('failures of the tool call become the reply, table of cases', async () => {
  const five = JSON.stringify({ tool: 'analytics', queries: [{}, {}, {}, {}, {}] });
  const cases = [
    [five, `${ANALYTICS_TEXTS.failed}${ANALYTICS_TEXTS.count}`],
    ['{"tool":"analytics","queries":[{"targetR":150}]}', `${ANALYTICS_TEXTS.failed}${ANALYTICS_TEXTS.target}`],
    ['{"tool":"analytics","queries":[{"targetR":2}]}', `${ANALYTICS_TEXTS.failed}${ANALYTICS_TEXTS.noTargetCalculator}`],
    ['The win rate is 90%.', ANALYTICS_TEXTS.invalidReply],
    ['{"tool":"analytics","clarification":"Which month?"}', 'Which month?'],
  ];
  for (const [reply, content] of cases) assert.equal((await answerCoachAnalytics(reply, context)).content, content, reply);
  assert.equal((await answerCoachAnalytics(five, { ...context, isOriginalProfile: () => false })).content, ANALYTICS_TEXTS.otherProfile);
});

test('grouping by day sorts the labels and gives each group its gain', async () => {
  const reply = JSON.stringify({ tool: 'analytics', queries: [{ label: 'By day', groupBy: 'day' }] });
  const { analyticsResults } = await answerCoachAnalytics(reply, context);
  assert.deepEqual(analyticsResults[0].groups.map((g) => [g.label, g.totals.trades]), [['Friday', 3], ['Thursday', 1]]);
});

test('a target is answered from the scenario outcomes: hypothetical totals, the comparable recorded ones and the coverage', async () => {
  const sim = (id, date, result, netPnl) => ({ ...trade(id, date, result, netPnl > 0 ? 1 : -1), simulation: { source: 'simulated-backtest', executionId: `x${id}`, netPnl } });
  const trades = [sim('s1', '2026-02-20', 'Loss', -100), sim('s2', '2026-02-27', 'Win', 100), sim('s3', '2026-03-06', 'Loss', -100), trade('m1', '2026-03-06', 'Win', 2)];
  const outcomes = { s1: { status: 'resolved', ambiguous: true }, s2: { status: 'resolved' }, s3: { status: 'unresolved' } };
  const targets = {
    outcomes: async (targetR) => (targetR === 3 ? { status: 'ready', outcomes } : { status: 'stale' }),
    recordOf: () => (t) => ({ trade: t, date: t.date, asset: 'EURUSD', side: 'Buy', session: 'London', day: 'Friday', result: 'Win', r: 3, percent: 1.5, pnl: 300, entryTime: null, exitTime: null, duration: null }),
    isSimulated: (t) => Boolean(t.simulation),
  };
  const reply = JSON.stringify({ tool: 'analytics', queries: [{ label: 'Three R', targetR: 3 }] });
  const answer = await answerCoachAnalytics(reply, { ...context, trades, targets });
  assert.match(answer.content, /Hypothetical 3R target\nNet P&L: USD 600\.00 · Total R: 6\.00R/);
  assert.match(answer.content, /Actual net P&L for the same 2 resolved trades: USD 0\.00\n1 unresolved · 1 unavailable · 1 ambiguous stop\/target candles/);
  assert.match(answer.content, /Original stop and full original position size/);
  const stale = await answerCoachAnalytics(JSON.stringify({ tool: 'analytics', queries: [{ targetR: 2 }] }), { ...context, trades, targets });
  assert.equal(stale.content, `${ANALYTICS_TEXTS.failed}${ANALYTICS_TEXTS.changed}`);
});
