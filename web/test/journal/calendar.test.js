// The trade calendar and the date-range picker.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  calendarDayClicked, calendarFilterFromDialog, calendarMonthShown, calendarUiStateFor, journalDateBadge, pickerDateClicked,
  pickerHint, pickerOpeningMonth, pickerToday, shiftMonth, tradeCalendarData, withCalendarUiState,
} from '../../src/journal/index.js';
import { localDateText } from '../../src/lib/index.js';

const sim = (netPnl) => ({ source: 'simulated-backtest', netPnl });
const TRADES = [
  { id: '1', date: '2026-10-01', result: 'Win', rMultiple: '+2R' },
  { id: '2', date: '2026-10-01', result: 'Loss', rMultiple: '-1R' },
  { id: '3', date: '2026-10-01', result: 'Review', rMultiple: '+5R' },
  { id: '4', date: '2026-10-02', result: 'Loss', rMultiple: '-1R' },
  { id: '5', date: '2026-10-03', result: 'Review' },
  { id: '6', date: '2026-09-30', result: 'Win', rMultiple: '+1R' },
  { id: '7', date: '2026-10-05', result: 'Break even', rMultiple: '0R' },
];
const cellOf = (data, date) => data.weeks.flat().find((c) => c?.date === date);

test('the month shown: a valid cursor, else the latest trade, else today', () => {
  assert.equal(calendarMonthShown('2025-02', TRADES, '2027-01-01'), '2025-02');
  assert.equal(calendarMonthShown('2025-13', TRADES, '2027-01-01'), '2026-10');
  assert.equal(calendarMonthShown(null, [{ date: '' }, { date: 'junk' }], '2027-01-15'), '2027-01');
  assert.deepEqual([shiftMonth('2026-01', -1), shiftMonth('2026-12', 1), shiftMonth('2026-10', 0)], ['2025-12', '2027-01', '2026-10']);
});

test('a Sunday-first month grid with counts, win rates, tooltips and colours', () => {
  const data = tradeCalendarData(TRADES, '2026-10', { today: '2026-10-02', dateFrom: '2026-10-01', dateTo: '2026-10-03', isBacktest: false });
  assert.equal(data.title, 'October 2026');
  assert.equal(data.weeks.length, 5);
  assert.deepEqual(data.weeks[0].map((c) => c?.day ?? null), [null, null, null, null, 1, 2, 3]); // 1 October 2026 is a Thursday
  assert.ok(data.weeks.every((w) => w.length === 7));
  const cases = [
    { date: '2026-10-01', count: '3 trades', rate: 'Win rate: 50%', tip: '2026-10-01 — 3 trades, Win rate 50%', tone: 'profit' },
    { date: '2026-10-02', count: '1 trade', rate: 'Win rate: 0%', tip: '2026-10-02 — 1 trade, Win rate 0%', tone: 'loss' },
    { date: '2026-10-03', count: '1 trade', rate: 'No W/L result', tip: '2026-10-03 — 1 trade', tone: 'flat' },
    { date: '2026-10-05', count: '1 trade', rate: 'Win rate: 0%', tip: '2026-10-05 — 1 trade, Win rate 0%', tone: 'flat' },
    { date: '2026-10-06', count: '', rate: '', tip: '2026-10-06 — no trades', tone: 'flat' },
  ];
  for (const c of cases) {
    const cell = cellOf(data, c.date);
    assert.deepEqual([cell.countLabel, cell.winRateLabel, cell.tooltip, cell.tone], [c.count, c.rate, c.tip, c.tone], c.date);
  }
  assert.deepEqual([cellOf(data, '2026-10-02').today, cellOf(data, '2026-10-02').inRange, cellOf(data, '2026-10-03').selected], [true, true, true]);
});

test('backtest days: net P&L when every executed trade has one, else "P&L unavailable" and flat', () => {
  const trades = [
    { date: '2026-10-01', result: 'Win', simulation: sim(120) },
    { date: '2026-10-01', result: 'Loss', simulation: sim(-20.5) },
    { date: '2026-10-01', result: 'Review' },
    { date: '2026-10-02', result: 'Win', simulation: sim(50) },
    { date: '2026-10-02', result: 'Loss', simulation: {} },
    { date: '2026-10-05', result: 'Loss', simulation: sim(-75) },
    { date: '2026-10-06', result: 'Break even', simulation: sim(1e-12) },
  ];
  const data = tradeCalendarData(trades, '2026-10', { isBacktest: true, showPnl: true, currency: 'USD', locale: 'en-US' });
  const cases = [
    ['2026-10-01', 'profit', 'USD +99.50'],
    ['2026-10-02', 'flat', 'P&L unavailable'],
    ['2026-10-05', 'loss', 'USD -75.00'],
    ['2026-10-06', 'flat', 'USD 0.00'],
  ];
  for (const [date, tone, label] of cases) assert.deepEqual([cellOf(data, date).tone, cellOf(data, date).pnlLabel], [tone, label], date);
  assert.equal(cellOf(tradeCalendarData(trades, '2026-10', { isBacktest: true, showPnl: false }), '2026-10-01').pnlLabel, '');
});

test('day clicks, the range picker (end first is stored start first), Today and the badge', () => {
  assert.deepEqual(calendarDayClicked({ dateFrom: '', dateTo: '' }, '2026-10-01'), { dateFrom: '2026-10-01', dateTo: '' });
  assert.deepEqual(calendarDayClicked({ dateFrom: '2026-10-01', dateTo: '' }, '2026-10-01'), { dateFrom: '', dateTo: '' });
  assert.deepEqual(calendarDayClicked({ dateFrom: '2026-10-01', dateTo: '2026-10-05' }, '2026-10-01'), { dateFrom: '2026-10-01', dateTo: '' });

  const first = pickerDateClicked('', '2026-10-20');
  assert.deepEqual(first, { pendingStart: '2026-10-20', done: null });
  assert.equal(pickerHint(first.pendingStart), 'From October 20, 2026. Choose an end date, or click the same day again.');
  assert.deepEqual(pickerDateClicked(first.pendingStart, '2026-09-28').done, { dateFrom: '2026-09-28', dateTo: '2026-10-20', cursor: '2026-09' });
  assert.deepEqual(pickerDateClicked('2026-10-20', '2026-10-20').done, { dateFrom: '2026-10-20', dateTo: '', cursor: '2026-10' });
  assert.equal(pickerOpeningMonth({ dateFrom: '2026-03-04', cursor: '2026-10', defaultMonth: '2026-12' }), '2026-03');
  assert.equal(pickerOpeningMonth({ dateFrom: '', cursor: '2026-10', defaultMonth: '2026-12' }), '2026-10');
  assert.equal(pickerOpeningMonth({ dateFrom: '', cursor: null, defaultMonth: '2026-12' }), '2026-12');

  // Just before local midnight east of UTC the UTC date is still the day before; today is the local date.
  const lateEvening = new Date(2026, 9, 2, 23, 30);
  assert.deepEqual(pickerToday(localDateText(lateEvening)), { dateFrom: '2026-10-02', dateTo: '', cursor: '2026-10' });

  assert.equal(journalDateBadge('', ''), '');
  assert.equal(journalDateBadge('2026-10-01', ''), 'Date: October 1, 2026');
  assert.equal(journalDateBadge('2026-09-28', '2026-10-20'), 'Date: September 28, 2026 – October 20, 2026');
});

test('the dialog form refuses invalid and reversed dates; calendar state is kept per profile', () => {
  const refused = { error: 'Choose valid dates; the end date must be on or after the start.' };
  assert.deepEqual(calendarFilterFromDialog({ mode: 'single', from: '2026-10-01' }), { dateFrom: '2026-10-01', dateTo: '' });
  assert.deepEqual(calendarFilterFromDialog({ mode: 'range', from: '2026-10-01', to: '2026-10-09' }), { dateFrom: '2026-10-01', dateTo: '2026-10-09' });
  assert.deepEqual(calendarFilterFromDialog({ mode: 'range', from: '2026-10-09', to: '2026-10-01' }), refused);
  assert.deepEqual(calendarFilterFromDialog({ mode: 'range', from: '2026-04-31', to: '2026-05-01' }), refused);
  assert.deepEqual(calendarFilterFromDialog({ mode: 'single', from: '' }), refused);

  let byProfile = {};
  byProfile = withCalendarUiState(byProfile, 'p1', { analytics: null, journalMonth: '2026-10', journalDate: '2026-10-01', journalDateTo: '' });
  assert.deepEqual(calendarUiStateFor(byProfile, 'p2'), { analytics: null, journalMonth: null, journalDate: '', journalDateTo: '' });
  assert.equal(calendarUiStateFor(byProfile, 'p1').journalDate, '2026-10-01');
  assert.deepEqual(Object.keys(withCalendarUiState(byProfile, null, calendarUiStateFor(byProfile, null))), ['p1', 'default']);
});
