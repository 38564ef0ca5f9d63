import test from 'node:test';
import assert from 'node:assert/strict';
import {
  createDownloadRefresh, forgetAllCandles, forgetCandles, readRemembered,
} from '../../../src/backtest/replay-model/index.js';
import { packedBars } from '../fixtures.js';

const DAY = 86_400_000;
const day = (n) => Date.UTC(2024, 0, n);
const rowsThrough = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => [day(from + i), 1, 1, 1, 1]);
const barsThrough = (from, to) => packedBars(rowsThrough(from, to));
const lastMs = (bars) => bars.timeMs(bars.length - 1);
const STATUS = { historyFrom: '2024-01-02', markets: { GBPUSD: { ranges: [{ from: '2024-01-02', to: '2024-01-31' }] } } };

// A workspace over a candle folder the download grows: a load reads the shown market's session
// range through the memory and mounts it unless a later load began; a read taken while `hold` is
// set sees the folder as it was and answers only when the test lets it.
function fakeWorkspace({ shownSymbol, replay }) {
  const disk = { GBPUSD: 15, EURUSD: 31 };
  const held = [];
  let token = 0;
  const memory = new Map();
  const ws = { open: true, profileId: 'p1', symbol: shownSymbol, replay, loading: false, hold: false };
  const read = (symbol, fromMs, toMs) => {
    const bars = packedBars(rowsThrough(2, disk[symbol]).filter((b) => b[0] >= fromMs && b[0] <= toMs));
    if (!ws.hold) return Promise.resolve(bars);
    return new Promise((resolve) => held.push(() => resolve(bars)));
  };
  const load = async () => {
    const mine = ++token;
    const symbol = ws.symbol;
    ws.loading = true;
    const bars = await readRemembered(memory, `p1|${symbol}|${day(2)}|${day(31) + DAY - 1}`, () => read(symbol, day(2), day(31) + DAY - 1));
    if (mine !== token) return;
    ws.replay = { chart: { symbol }, bars };
    ws.loading = false;
  };
  const refresh = createDownloadRefresh({
    memory, shown: () => ws, reload: load, readNewer: (symbol, fromMs, toMs) => read(symbol, fromMs, toMs),
  });
  const remembered = (symbol) => Math.max(0, ...[...memory].filter(([key]) => key.startsWith(`p1|${symbol}|`)).map(([, bars]) => lastMs(bars)));
  return { ws, disk, held, load, refresh, remembered, memory };
}

const eurusd = { chart: { symbol: 'EURUSD' }, bars: barsThrough(2, 31) };
const gbpusdHalf = { chart: { symbol: 'GBPUSD' }, bars: barsThrough(2, 15) };

for (const [name, before] of [
  ['a switch to the market still reading', { shownSymbol: 'GBPUSD', replay: eurusd }],
  ['a reload of the shown market still reading', { shownSymbol: 'GBPUSD', replay: gbpusdHalf }],
]) {
  test(`a download broadcast during ${name} leaves the memory and the chart on the same grown bars`, async () => {
    const w = fakeWorkspace(before);
    w.ws.hold = true;
    const loading = w.load();
    w.disk.GBPUSD = 31; // the download ends while the load's read of the half still answers
    w.ws.hold = false;
    const refreshed = w.refresh({ profileId: 'p1', status: STATUS, completedSymbol: 'gbpusd' });
    for (const release of w.held.splice(0)) release();
    await Promise.all([loading, refreshed]);
    await w.refresh({ profileId: 'p1', status: STATUS, completedSymbol: 'EURUSD' });
    assert.equal(w.ws.replay.chart.symbol, 'GBPUSD');
    assert.equal(lastMs(w.ws.replay.bars), day(31), 'the chart holds the downloaded candles');
    assert.equal(w.remembered('GBPUSD'), day(31), 'the memory holds what the chart replays');
    assert.equal(w.remembered('EURUSD'), 0, 'the other market\'s entries went with its download');
  });
}

test('a broadcast for the shown chart appends the newer candles to it and to the memory; a reload during the read drops them', async () => {
  const w = fakeWorkspace({ shownSymbol: 'GBPUSD', replay: { chart: { symbol: 'GBPUSD' }, bars: barsThrough(2, 15) } });
  w.disk.GBPUSD = 31;
  const shown = w.ws.replay;
  await w.refresh({ profileId: 'p1', status: STATUS, completedSymbol: 'GBPUSD' });
  assert.equal(w.ws.replay, shown, 'the chart stays mounted');
  assert.equal(shown.bars.length, 30);
  assert.equal(w.remembered('GBPUSD'), day(31));

  w.disk.GBPUSD = 15;
  w.ws.replay = { chart: { symbol: 'GBPUSD' }, bars: barsThrough(2, 15) };
  w.memory.clear();
  w.ws.hold = true;
  const refreshed = w.refresh({ profileId: 'p1', status: STATUS, completedSymbol: 'GBPUSD' });
  await new Promise((resolve) => setImmediate(resolve));
  const replaced = { chart: { symbol: 'GBPUSD' }, bars: barsThrough(2, 15) };
  w.ws.replay = replaced;
  w.held.splice(0).forEach((release) => release());
  await refreshed;
  assert.equal(replaced.bars.length, 14, 'candles read for the chart shown before the reload stay out of the new one');
});

test('a read is remembered unless its market or profile was forgotten while it was read', async () => {
  for (const [forget, kept] of [[['p1', 'GBPUSD'], false], [['p1'], false], [['p1', 'EURUSD'], true], [['p2', 'GBPUSD'], true]]) {
    const memory = new Map();
    let answer;
    const reading = readRemembered(memory, 'p1|GBPUSD|1|2', () => new Promise((resolve) => { answer = resolve; }));
    forgetCandles(memory, ...forget);
    answer([[1]]);
    assert.deepEqual(await reading, [[1]], 'the caller gets its bars');
    assert.equal(memory.has('p1|GBPUSD|1|2'), kept, forget.join(' '));
    assert.deepEqual(await readRemembered(memory, 'p1|GBPUSD|1|2', () => Promise.resolve([[2]])), kept ? [[1]] : [[2]], 'the next read');
  }
});

test('after a market update the whole memory is emptied and a read begun before it is not kept', async () => {
  const memory = new Map([['p1|EURUSD|0|1', [[0, 1, 1, 1, 1]]], ['p2|GBPUSD|0|1', [[0, 1, 1, 1, 1]]]]);
  let answer;
  const pending = readRemembered(memory, 'p3|USDJPY|0|1', () => new Promise((resolve) => {
    answer = resolve;
  }));
  forgetAllCandles(memory);
  assert.equal(memory.size, 0);
  answer([[0, 150, 150, 150, 150]]);
  assert.equal((await pending).length, 1);
  assert.equal(memory.size, 0);
});
