// Benchmark (run by hand): the coach's prompt for a question over 10,000 synthetic trades against the
// journal context alone. "context alone" is `buildJournalContext` without providers and with the coach's
// providers; "coach prompt" adds everything the chat does before sending: the providers' labels, the
// help text, the recent conversation and the trade references the prompt names.
//
//   node bench/coach-prompt.mjs [--runs N]
import { performance } from 'node:perf_hooks';

import { buildJournalContext } from '../web/src/analytics/index.js';
import { aiTradeLabels, coachPromptWithHistory, tradeReferencesNamedIn } from '../web/src/coach/index.js';
import { coachContextProviders, coachSystemContext } from '../web/src/coach/prompt.js';
import { medianAndRange, quick, quickOr, runsArgument, syntheticTrades } from './bench-helpers.mjs';

const COUNT = quickOr(10_000, 300);
const runs = runsArgument(9);
const DAYS = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday'];
const QUESTION = 'What patterns repeat in my losses on EURUSD?';

function tradeOf({ i, t, result, r, pick }) {
  return {
    id: `t${i}`, pair: pick(['EURUSD', 'XAUUSD', 'NAS100', 'GBPUSD']), date: new Date(t).toISOString().slice(0, 10), day: pick(DAYS),
    result, direction: pick(['Long', 'Short']), session: pick(['New York', 'London', 'Asian']), rMultiple: `${r}R`, percentGain: `${r / 2}%`,
    emotion: pick(['calm', 'rushed after a loss', 'patient']), mainConf: 'sweep of the Asian low into a 5m order block', lessons: pick(['wait for the close', 'size down on news', '']),
  };
}

const trades = syntheticTrades(COUNT, tradeOf);
const messages = Array.from({ length: 20 }, (_, i) => ({ role: i % 2 ? 'assistant' : 'user', content: `message ${i} `.repeat(40) }));
const journal = { trades, weeklyReflections: {}, tradingRules: null, deepMode: false };
const profile = { id: 'p1', type: 'journal', ...journal };

const PARTS = {
  'buildJournalContext, no providers': () => buildJournalContext(journal, { question: QUESTION }),
  'buildJournalContext, coach providers': () => buildJournalContext({ ...journal, providers: coachContextProviders(trades, { messages }) }, { question: QUESTION }),
  'coach prompt': () => {
    const labels = aiTradeLabels(trades);
    const context = coachSystemContext(profile, { question: QUESTION, messages, labels });
    const prompt = coachPromptWithHistory(context, QUESTION, messages);
    tradeReferencesNamedIn(prompt, trades, labels, 'p1');
    return prompt;
  },
};

if (!quick) for (const part of Object.values(PARTS)) part(); // warm-up
const times = Object.fromEntries(Object.keys(PARTS).map((k) => [k, []]));
for (let run = 0; run < runs; run += 1) {
  for (const [name, part] of Object.entries(PARTS)) {
    const t0 = performance.now();
    part();
    times[name].push(performance.now() - t0);
  }
}
console.log(`coach prompt over ${COUNT.toLocaleString('en-US')} trades; ${runs} runs, parts alternating (median ms [min–max])`);
for (const [name, list] of Object.entries(times)) console.log(`  ${name.padEnd(40)} ${medianAndRange(list, 1)}`);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
console.log(`  coach prompt / context with coach providers: ${(median(times['coach prompt']) / median(times['buildJournalContext, coach providers'])).toFixed(2)}×`);
