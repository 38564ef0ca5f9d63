// The backtest session state changes only through the store: the engine through its `commit`, the
// workspace and the other callers through `changeBacktestState` (profiles' `changeProfileDocument`),
// each write a new state. No page code assigns into the state, its lists or its records.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { relative } from 'node:path';
import { fileURLToPath } from 'node:url';

import { sourceFiles } from '../../lint/source-files.mjs';

const src = fileURLToPath(new URL('../../src/', import.meta.url));

// The names the session state goes by outside the engine.
const HELD = String.raw`(?:profileState\.backtestState|engine\.state|session\.state|state\(\))`;
// Any other name the state is held by, when a member of it is written (`x.backtestState.symbol = …`).
const HELD_ELSEWHERE = String.raw`(?:\b\w+\.backtestState|\bbt|\bbacktest\(\))`;
const WRITES = [
  new RegExp(String.raw`${HELD_ELSEWHERE}(?:\.\w+|\[[^\]]+\])+\s*(?:=(?![=>])|\+=|-=|\+\+|--)`),
  new RegExp(String.raw`${HELD_ELSEWHERE}(?:\.\w+|\[[^\]]+\])*\.(?:push|splice|pop|shift|unshift|sort|reverse)\(`),
  new RegExp(String.raw`\b(?:Object\.assign|adoptInto)\(\s*${HELD_ELSEWHERE}`),
  new RegExp(String.raw`\bdelete\s+${HELD_ELSEWHERE}\.`),
  new RegExp(String.raw`${HELD}(?:\.\w+|\[[^\]]+\])*\s*(?:=(?![=>])|\+=|-=|\+\+|--)`),
  new RegExp(String.raw`${HELD}(?:\.\w+|\[[^\]]+\])*\.(?:push|splice|pop|shift|unshift|sort|reverse)\(`),
  new RegExp(String.raw`\b(?:Object\.assign|adoptInto)\(\s*${HELD}`),
  new RegExp(String.raw`\bdelete\s+${HELD}`),
];
// The engine itself reads and writes only through `state()` and its draft helpers; its state has no other name there.
const ENGINE_WRITES = [/\bstate\.\w+(?:\.\w+)*\s*(?:=(?![=>])|\+=|-=)/, /\bstate\.\w+\.(?:push|splice)\(/, /\b(?:order|position|p)\.\w+\s*=(?![=>])/];

const finds = (patterns, line) => patterns.some((pattern) => pattern.test(line));

test('the patterns find the writes they are meant for, and not reads', () => {
  for (const line of [
    'state().replayCursorTime = 5;', 'engine.state.positions.push(p);', 'profileState.backtestState.symbol = s;',
    'Object.assign(state(), { a: 1 });', 'state().dataPreparation.status = x;', 'engine.state.balance -= fee;',
    'adoptInto(slice.backtestState, next);', 'state.backtestState.orderTicket.x = 5;', 'bt.drawingsBySymbol = {};',
    'backtest().chartTools = store;', 'delete bt.chartTools;', 'Object.assign(bt, changes);',
  ]) assert.ok(finds(WRITES, line), line);
  for (const line of [
    'if (state().symbol === next) return;', 'const p = engine.state.positions.find((x) => x.id === id);', 'changeBacktestState({ symbol: next });',
    'state.backtestState = next;', 'const bt = context.backtest();', 'changeBacktest({ drawingsBySymbol: { ...bt.drawingsBySymbol } });',
  ]) assert.ok(!finds(WRITES, line), line);
  for (const line of ['state.balance -= fee;', 'state.ledger.push(entry);', 'order.status = \'filled\';', 'p.sl = sl;']) assert.ok(finds(ENGINE_WRITES, line), line);
});

test('no page code writes the backtest session state directly', async () => {
  const found = [];
  for (const file of await sourceFiles(src)) {
    const where = relative(src, file);
    const patterns = where.startsWith('backtest/engine/engine.js') || where.startsWith('backtest/setup/cost-wrappers.js')
      ? [...WRITES, ...ENGINE_WRITES] : WRITES;
    const lines = (await readFile(file, 'utf8')).split('\n');
    lines.forEach((line, index) => {
      if (!/^\s*(\/\/|\*)/.test(line) && finds(patterns, line)) found.push(`${where}:${index + 1}: ${line.trim()}`);
    });
  }
  assert.deepEqual(found, []);
});
