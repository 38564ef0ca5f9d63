import test from 'node:test';
import assert from 'node:assert/strict';
import * as app from '../../../src/app/index.js';
import * as backtest from '../../../src/backtest/index.js';

test('the Charts tab names a view the backtest feature registers', () => {
  app.installKernel();
  backtest.install();
  assert.ok(app.views.find(backtest.CHARTS_VIEW), 'the tab does not lead to an empty page');
});

test('the Charts tab offers the workspace in a backtest profile and says why there is none in a journal profile', () => {
  const cases = [
    { type: 'backtest', has: 'data-action="openBacktestCharts"' },
    { type: 'journal', has: backtest.JOURNAL_CHARTS_TEXT.split('.')[0] },
    { type: undefined, has: backtest.JOURNAL_CHARTS_TEXT.split('.')[0] },
  ];
  for (const { type, has } of cases) assert.ok(String(backtest.chartsTabMarkup(type)).includes(has), String(type));
});
