// The analytics page's performance calendar keeps its view per profile while the page lives.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import '../page-stub.js';
import * as app from '../../src/app/index.js';
import * as analytics from '../../src/analytics/index.js';
import { profileState } from '../../src/profiles/index.js';

test('the performance calendar remembers its view per profile, in the analytics slice', () => {
  app.installKernel();
  analytics.install();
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
