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
