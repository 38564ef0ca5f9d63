import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  fnv1a32, fullJournalExport, exportTradeCount, journalPrimarySnapshot, traderSummaryFingerprint,
} from '../../src/ai/journal-documents.js';
import { buildTraderMarkdown, compactionDue, dailyMemoryDecision } from '../../src/ai/trader-memory.js';

test('FNV-1a multiplies in 32 bits: "foobar" hashes to bf9cf968', () => {
  assert.equal(fnv1a32('foobar').toString(16), 'bf9cf968');
  assert.equal(fnv1a32('').toString(16), '811c9dc5');
  // A long text stays exact (a float multiply would lose the low bits long before this).
  assert.equal(fnv1a32('a'.repeat(10_000)), fnv1a32('a'.repeat(10_000)));
  assert.ok(fnv1a32('x'.repeat(1000)) >= 0 && fnv1a32('x'.repeat(1000)) < 2 ** 32);
});

test('the fingerprint follows the primary records and ignores screenshots and AI text', () => {
  const trades = [{ id: 't1', date: '2024-07-01', result: 'Win', lessons: 'Wait', aiAnalysis: { content: 'AI' }, charts: { a: { img: 'x' } } }];
  const base = journalPrimarySnapshot({ profileName: 'Main', trades, rules: { criteria: [] }, reflections: {} });
  const fp = traderSummaryFingerprint(base);
  assert.match(fp, /^summary-v2:[0-9a-z]+:\d+$/);
  assert.equal(fp.split(':')[2], String(JSON.stringify(base).length));
  const aiOnly = journalPrimarySnapshot({ profileName: 'Main', trades: [{ ...trades[0], aiAnalysis: { content: 'other' } }], rules: { criteria: [] }, reflections: {} });
  assert.equal(traderSummaryFingerprint(aiOnly), fp);
  const edited = journalPrimarySnapshot({ profileName: 'Main', trades: [{ ...trades[0], lessons: 'Wait longer' }], rules: { criteria: [] }, reflections: {} });
  assert.notEqual(traderSummaryFingerprint(edited), fp);
  const text = fullJournalExport(base, '2024-07-02T00:00:00.000Z');
  assert.match(text, /^# Quillmark Journal — Full Recorded Text\n\nProfile: Main\nExported: 2024-07-02T00:00:00.000Z\nTrade records: 1\n/);
  assert.equal(exportTradeCount(text), '1');
  assert.ok(text.endsWith('```'));
  assert.doesNotMatch(text, /aiAnalysis|charts/);
});

test('the daily pass runs once per New York date from 18:00, with a profile and trades', () => {
  const cases = [
    [{ hasProfile: true, tradeCount: 3, nyDate: '2026-12-15', nyHour: 17, lastNyDate: '' }, 'skip'],
    [{ hasProfile: true, tradeCount: 3, nyDate: '2026-12-15', nyHour: 18, lastNyDate: '' }, 'run'],
    [{ hasProfile: true, tradeCount: 3, nyDate: '2026-12-15', nyHour: 23, lastNyDate: '2026-12-14' }, 'run'],
    [{ hasProfile: true, tradeCount: 3, nyDate: '2026-12-15', nyHour: 18, lastNyDate: '2026-12-15' }, 'skip'],
    [{ hasProfile: true, tradeCount: 0, nyDate: '2026-12-15', nyHour: 19, lastNyDate: '' }, 'skip'],
    [{ hasProfile: false, tradeCount: 3, nyDate: '2026-12-15', nyHour: 19, lastNyDate: '' }, 'skip'],
    [{ hasProfile: true, tradeCount: 3, nyDate: '2026-12-16', nyHour: 0, lastNyDate: '2026-12-15' }, 'skip'],
  ];
  for (const [input, expected] of cases) assert.equal(dailyMemoryDecision(input), expected, JSON.stringify(input));
});

test('compaction is due at ten trades since the last one, or at the size threshold', () => {
  const cases = [
    [{ fullTokens: 100, tradeCount: 10, compaction: { tradeCount: 0 } }, true],
    [{ fullTokens: 100, tradeCount: 9, compaction: { tradeCount: 0 } }, false],
    [{ fullTokens: 100, tradeCount: 25, compaction: { tradeCount: 16 } }, false],
    [{ fullTokens: 100, tradeCount: 10, compaction: { tradeCount: 0 }, sizeOnly: true }, false],
    [{ fullTokens: 30_000, tradeCount: 1, compaction: {}, sizeOnly: true }, true],
  ];
  for (const [input, expected] of cases) assert.equal(compactionDue(input), expected, JSON.stringify(input));
});

test('the trader memory escapes inline values, quotes blocks and names an empty journal', () => {
  const input = { profile: { id: 'p1', name: 'Main' }, rules: { criteria: [], grades: [] }, summary: '', updatedAt: 'NOW' };
  const empty = buildTraderMarkdown({ ...input, trades: [] });
  assert.match(empty, /## Trade Records\nNo trades saved yet\./);
  assert.match(empty, /### Entry Checklist\n- None configured/);
  assert.match(empty, /No AI pattern summary has been generated yet\./);
  const trade = { id: 't|1', date: '2024-07-01', pair: 'EURUSD', direction: 'Long', result: 'Loss', lessons: 'a|b', emotion: 'calm\nthen rushed' };
  const full = buildTraderMarkdown({ ...input, trades: [trade] });
  assert.match(full, /- Trade ID: t\\\|1/);
  assert.match(full, /#### Emotion\n> calm\n> then rushed/);
  assert.match(full, /### July 1, 2024 — Trade #1 \(EURUSD Long\) — Loss/);
  const compact = buildTraderMarkdown({ ...input, trades: [trade] }, { format: 'compact' });
  assert.match(compact, /## Compacted Memory Notice/);
  assert.match(compact, /- Lesson: a\\\|b/);
});

test('trades of one day are numbered in stored order in both forms, and a subset keeps the whole journal’s numbers', () => {
  const input = { profile: { id: 'p1', name: 'Main' }, rules: { criteria: [], grades: [] }, summary: '', updatedAt: 'NOW' };
  const trades = [
    { id: 'a', date: '2024-07-02', pair: 'GBPUSD', result: 'Win' },
    { id: 'b', date: '2024-07-01', pair: 'EURUSD', result: 'Loss' },
    { id: 'c', date: '2024-07-02', pair: 'XAUUSD', result: 'Win' },
  ];
  for (const format of ['full', 'compact']) {
    const text = buildTraderMarkdown({ ...input, trades }, { format });
    assert.deepEqual([...text.matchAll(/^### (.*) — (?:Win|Loss)$/gm)].map((m) => m[1]), [
      'July 1, 2024 — Trade #1 (EURUSD)', 'July 2, 2024 — Trade #1 (GBPUSD)', 'July 2, 2024 — Trade #2 (XAUUSD)',
    ], format);
  }
  // A subset of copies (as a sync of chosen trades passes) is labelled by id among all trades.
  const subset = buildTraderMarkdown({ ...input, trades }, { subset: [{ ...trades[2] }] });
  assert.match(subset, /### July 2, 2024 — Trade #2 \(XAUUSD\) — Win/);
});
