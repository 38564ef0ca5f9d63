// The review screens keep their own state and change the profile only through its operations.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import '../page-stub.js';
import * as app from '../../src/app/index.js';
import * as analytics from '../../src/analytics/index.js';
import * as profiles from '../../src/profiles/index.js';

const { profileState } = profiles;
app.installKernel();
profiles.install();
analytics.install();

test('the performance calendar remembers its view per profile, in the analytics slice', () => {
  const choose = (key, value) => app.runAction('setAnalyticsCalendar', { dataset: { key, value } });
  const views = () => app.store.get('analytics').calendarViews;
  profileState.activeProfileId = 'A';
  choose('metric', 'winrate');
  profileState.activeProfileId = 'B';
  choose('mode', 'year');
  assert.deepEqual(views().A, { metric: 'winrate', balance: 'initial', mode: 'month', year: null, month: null });
  assert.deepEqual(views().B, { metric: 'profit', balance: 'initial', mode: 'year', year: null, month: null });
  assert.equal('analyticsCalendarView' in profileState, false, 'the profiles slice holds no analytics screen state');
});

test('starring a trade in the weekly review replaces the trade through the store and tells its subscribers', () => {
  const trade = { id: 't1', pair: 'EURUSD', date: '2024-07-01', starred: false };
  profileState.activeProfileId = null;
  profileState.trades = [trade];
  let told = 0;
  const stop = app.store.subscribe(() => { told += 1; }, { slice: 'profiles' });
  app.runAction('toggleWeeklyTradeStar', { dataset: { tradeId: 't1' } });
  stop();
  assert.equal(profileState.trades[0].starred, true);
  assert.equal(trade.starred, false, 'the stored trade object is not changed in place');
  assert.equal(told, 1);
});

test('the review hands a week, weeks or months to the coach with their context and question', async () => {
  const { weeklyMarkup } = await import('../../src/analytics/weekly-view.js');
  const trades = [
    { id: 'a', pair: 'EURUSD', date: '2024-07-01', result: 'Win' }, { id: 'b', pair: 'EURUSD', date: '2024-07-09', result: 'Loss' },
    { id: 'c', pair: 'GBPUSD', date: '2024-08-05', result: 'Win' },
  ];
  profileState.trades = trades;
  const asked = [];
  const stop = new AbortController();
  app.bus.on('reviews:ask-coach', (request) => asked.push(request), { signal: stop.signal });
  const buttonsOf = () => [...String(weeklyMarkup()).matchAll(/data-action="(analyze\w+InChat)"/g)].map((m) => m[1]);
  const cases = [
    { choice: { selectedWeek: '2024-07-01', selectedWeeks: [], selectedMonths: [] }, button: 'analyzeWeekInChat', element: { dataset: { weekKey: '2024-07-01' } },
      request: { week: { type: 'single', key: '2024-07-01' }, question: 'Analyze my trades for the week of 2024-07-01 — what patterns do you see and what should I improve?' } },
    { choice: { selectedWeeks: ['2024-07-08', '2024-07-01'], selectedMonths: [] }, button: 'analyzeWeeksCompareInChat', element: {},
      request: { week: { type: 'compare', keys: ['2024-07-08', '2024-07-01'] } } },
    { choice: { selectedWeeks: [], selectedMonths: ['2024-08', '2024-07'] }, button: 'analyzeMonthsCompareInChat', element: {},
      request: { month: { type: 'compare', keys: ['2024-08', '2024-07'] } } },
  ];
  try {
    for (const c of cases) {
      app.store.update('analytics', c.choice);
      assert.deepEqual(buttonsOf(), [c.button], c.button);
      await app.runAction(c.button, c.element);
      const { question, ...period } = asked.at(-1);
      const { question: expected, ...expectedPeriod } = c.request;
      assert.deepEqual(period, expectedPeriod, c.button);
      if (expected) assert.equal(question, expected);
      else assert.match(question, /^Compare my trades across these (weeks|months): .+; .+ — what changed/);
    }
    app.store.update('analytics', { selectedWeeks: [], selectedMonths: [] });
    profileState.trades = [];
    assert.deepEqual(buttonsOf(), [], 'no trades, no hand-over');
  } finally {
    stop.abort();
    app.store.update('analytics', { selectedWeeks: [], selectedMonths: [] });
  }
});
