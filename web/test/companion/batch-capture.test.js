import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  TRADE_CHANGED_TEXT, batchCaptureTargets, batchResultText, isSupportedBatchInterval, runBatchCapture,
  timeframeFromSection,
} from '../../src/companion/batch-capture.js';

test('timeframeFromSection reads a section timeframe or its label', () => {
  const cases = [
    [{ label: '5m' }, '5'], [{ label: '5 MIN' }, '5'], [{ label: '15 minutes chart' }, '15'], [{ label: '1 hour' }, '60'],
    [{ label: '4H' }, '240'], [{ label: '4 hrs' }, '240'], [{ label: 'Daily' }, null], [{ label: '1D' }, '1D'],
    [{ label: '2 days' }, '2D'], [{ label: '1 week' }, '1W'], [{ label: '1wk' }, '1W'], [{ label: '3 months' }, '3M'],
    [{ label: '1 Mo' }, '1M'], [{ label: ' 15m chart ' }, '15'], [{ label: 'Chart where trade executed' }, null],
    [{ label: 'H4' }, null], [{ label: '30 hours' }, null], [{ label: 'Entry 1m / 5m' }, '1'],
    [{ label: 'ignored', timeframe: '240' }, '240'], [{ label: '1 hour', timeframe: '1H' }, '60'], [{ label: '1h', timeframe: '1d' }, '1D'],
  ];
  for (const [section, expected] of cases) assert.equal(timeframeFromSection(section), expected, section.label);
});

test('isSupportedBatchInterval accepts minutes, days, weeks and months in range', () => {
  for (const ok of ['1', '1440', '1d', '365D', '52W', '12M']) assert.ok(isSupportedBatchInterval(ok), ok);
  for (const bad of ['0', '1441', '366D', '53W', '13M', '1H', 'D', '', ' 5', '+5', null]) assert.ok(!isSupportedBatchInterval(bad), String(bad));
});

test('batch targets skip sections without a timeframe, without a slot, or repeating a timeframe', () => {
  const sections = [
    { id: 'executed', label: 'Chart where trade executed' }, { id: 'a', label: '5m' }, { id: 'b', label: '5 MIN' },
    { id: 'c', label: '1 hour' }, { id: 'd', label: '4H' }, { id: 'e', label: 'Daily' },
  ];
  const trade = { charts: { executed: {}, a: {}, b: {}, c: {}, e: {} } };
  assert.deepEqual(batchCaptureTargets(sections, trade), [
    { key: 'a', label: '5m', interval: '5' }, { key: 'c', label: '1 hour', interval: '60' },
  ]);
});

// Ports that record every call; `onSleep(n, ms)` runs at the n-th wait.
function fakePorts({ onSleep = () => {}, captures = [], images = {} } = {}) {
  const calls = [];
  let sleeps = 0;
  const state = { stop: false, trade: 't1', images };
  const ports = {
    invoke: async (cmd, args) => {
      calls.push(args ? `${cmd} ${args.interval}` : cmd);
      if (cmd === 'capture_charts_window') return captures.shift() ?? new Uint8Array(3);
      return null;
    },
    sleep: async (ms) => {
      sleeps += 1;
      calls.push(`wait ${ms}`);
      onSleep(sleeps, ms, state);
    },
    stopRequested: () => state.stop,
    progress: () => {},
    sameTrade: () => state.trade === 't1',
    slotHasImage: (key) => Boolean(state.images[key]),
    compress: async (blob) => `small:${blob.type}:${(await blob.arrayBuffer()).byteLength}`,
    putImage: (key, image) => {
      calls.push(`put ${key}`);
      state.images[key] = image;
    },
    mainForward: async () => calls.push('main forward'),
  };
  return { ports, calls, state };
}

const targets = [{ key: 'a', label: '5m', interval: '5' }, { key: 'b', label: '1 hour', interval: '60' }, { key: 'c', label: '4H', interval: '240' }];

test('a journal batch resets once, before the first capture, and waits after each switch', async () => {
  const { ports, calls } = fakePorts();
  const result = await runBatchCapture({ targets, fastMode: false }, ports);
  assert.deepEqual(calls, [
    'switch_charts_timeframe 5', 'wait 800', 'reset_charts_view', 'wait 350', 'capture_charts_window', 'put a',
    'switch_charts_timeframe 60', 'wait 800', 'capture_charts_window', 'put b',
    'switch_charts_timeframe 240', 'wait 800', 'capture_charts_window', 'put c', 'main forward',
  ]);
  assert.equal(batchResultText(result), 'Batch complete — 3 screenshots saved.');
  const fast = fakePorts();
  await runBatchCapture({ targets: targets.slice(0, 1), fastMode: true }, fast.ports);
  assert.equal(fast.calls[1], 'wait 400');
});

test('a backtest batch resets before every capture and brings the main window forward after each', async () => {
  const { ports, calls } = fakePorts();
  await runBatchCapture({ targets: targets.slice(0, 2), backtest: true }, ports);
  assert.deepEqual(calls, [
    'switch_charts_timeframe 5', 'wait 1200', 'reset_charts_view', 'wait 350', 'capture_charts_window', 'put a', 'main forward', 'wait 180',
    'switch_charts_timeframe 60', 'wait 1200', 'reset_charts_view', 'wait 350', 'capture_charts_window', 'put b', 'main forward', 'wait 180',
  ]);
});

test('a backtest batch with evidence counts down seven seconds, captures the entry candle, then switches and resets twice', async () => {
  const { ports, calls } = fakePorts();
  const titles = [];
  let evidence = null;
  Object.assign(ports, {
    chartsForward: async () => calls.push('charts forward'),
    setTitle: async (title) => titles.push(title),
    putEvidence: (value) => { evidence = value; },
    now: () => new Date('2026-01-02T03:04:05Z'),
  });
  const result = await runBatchCapture({ targets: targets.slice(0, 2), backtest: true, evidence: true }, ports);
  assert.deepEqual(calls.slice(0, 12), ['charts forward', ...Array(7).fill('wait 1000'), 'wait 120', 'capture_charts_window', 'main forward', 'wait 180']);
  assert.equal(calls.filter((c) => c === 'reset_charts_view').length, 2);
  assert.equal(titles[0], 'Quillmark Charts — TradingView • Position crosshair • 7');
  assert.equal(titles.at(-2), 'Quillmark Charts — TradingView • Capturing now');
  assert.equal(titles.at(-1), 'Quillmark Charts — TradingView');
  assert.deepEqual(evidence, { image: 'small:image/png:3', capturedAt: '2026-01-02T03:04:05.000Z', status: 'captured', source: 'TradingView crosshair screenshot' });
  assert.equal(batchResultText(result), 'Batch complete — 2 screenshots saved.');

  const stopped = fakePorts({ onSleep: (n, ms, state) => { if (n === 2) state.stop = true; } });
  Object.assign(stopped.ports, { chartsForward: async () => {}, setTitle: async () => {}, putEvidence: () => {}, now: () => new Date() });
  const cancelled = await runBatchCapture({ targets: [], backtest: true, evidence: true }, stopped.ports);
  assert.deepEqual(cancelled.failures, ['Entry evidence: Entry-evidence capture cancelled.']);
});

test('a stop during the second wait after switching keeps one screenshot', async () => {
  const { ports, calls } = fakePorts({ onSleep: (n, ms, state) => { if (n === 3) state.stop = true; } });
  const result = await runBatchCapture({ targets }, ports);
  assert.equal(batchResultText(result), 'Batch stopped — 1 screenshot saved.');
  assert.deepEqual(calls.filter((c) => c.startsWith('put')), ['put a']);
  assert.equal(calls.at(-1), 'main forward');
});

test('a stop while the second capture runs keeps that capture', async () => {
  const { ports, state } = fakePorts();
  const capture = ports.invoke;
  ports.invoke = async (cmd, args) => {
    const answer = await capture(cmd, args);
    if (cmd === 'capture_charts_window' && state.images.a) state.stop = true;
    return answer;
  };
  assert.equal(batchResultText(await runBatchCapture({ targets }, ports)), 'Batch stopped — 2 screenshots saved.');
});

test('switching trades mid-batch puts nothing into the new trade', async () => {
  const { ports, calls } = fakePorts({ onSleep: (n, ms, state) => { if (n === 3) state.trade = 't2'; } });
  const result = await runBatchCapture({ targets }, ports);
  assert.deepEqual(calls.filter((c) => c.startsWith('put')), ['put a']);
  assert.equal(batchResultText(result), `Captured 1/3. ${TRADE_CHANGED_TEXT}`);
});

test('failures are collected, the batch goes on, and a slot filled meanwhile is not replaced', async () => {
  const { ports } = fakePorts({ images: {} });
  const invoke = ports.invoke;
  ports.invoke = async (cmd, args) => {
    if (cmd === 'switch_charts_timeframe' && args.interval === '5') throw new Error('Charts window not found — open it from the Charts tab before starting batch capture.');
    return invoke(cmd, args);
  };
  ports.slotHasImage = (key) => key === 'c';
  const result = await runBatchCapture({ targets }, ports);
  assert.equal(result.completed, 1);
  assert.equal(batchResultText(result), 'Captured 1/3. 5m: Charts window not found — open it from the Charts tab before starting batch capture.');
  assert.equal(result.failures[1], '4H: 4H already has a screenshot; it was not replaced.');
});
