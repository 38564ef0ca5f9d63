// Benchmark (run by hand): the typing reveal of a fresh AI answer in headless Chromium. A trade review
// of about 650 words and a journal analysis of about 2,500 words, with headings, lists and emphasis,
// are revealed into a chat bubble styled as in the app, alternating between the two each round. Every
// step of the reveal is timed from its timer callback to a forced layout (script, markup parse, style
// and layout); the goal is each step within one 16 ms frame. The steps' waits are cut to 0 ms so a
// round takes no longer than its work; what a step does is the same.
//
//   node bench/coach-typewriter.mjs [--runs N]
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

import { launchBrowser } from '../tests/e2e/harness.mjs';
import { medianAndRange, quick, quickOr, reportGoal, runsArgument, seededRandom } from './bench-helpers.mjs';

const webDir = fileURLToPath(new URL('../web', import.meta.url));
const { build } = createRequire(join(webDir, 'package.json'))('esbuild');
const runs = runsArgument(9);
const FRAME_MS = 16;

const WORDS = ['entry', 'liquidity', 'sweep', 'the', 'London', 'session', 'stop', 'was', 'placed', 'below', 'structure', 'and', 'price', 'returned', 'to', 'an', 'order', 'block', 'before', 'expanding', 'risk', 'patience'];

// An answer of about `words` words in the shape the coach writes: capital headings, paragraphs, lists, bold facts.
function answerOf(words, seed) {
  const random = seededRandom(seed);
  const word = () => WORDS[Math.floor(random() * WORDS.length)];
  const sentence = () => `${Array.from({ length: 8 + Math.floor(random() * 10) }, word).join(' ')}.`;
  const parts = [];
  let count = 0;
  for (let section = 1; count < words; section += 1) {
    parts.push(`SECTION ${section} OVERVIEW:`);
    const paragraph = Array.from({ length: 4 }, sentence).join(' ');
    parts.push(paragraph.replace(/ risk /, ' **risk** '));
    const bullets = Array.from({ length: 3 }, () => `- ${sentence()}`);
    parts.push(bullets.join('\n'));
    count += (paragraph + bullets.join(' ')).split(/\s+/).length;
  }
  return parts.join('\n\n');
}

// The quick mode reveals answers of a tenth of the length.
const ANSWERS = { 'trade review, ~650 words': answerOf(quickOr(650, 65), 1), 'journal analysis, ~2,500 words': answerOf(quickOr(2_500, 250), 2) };

const bundle = await build({
  stdin: {
    contents: "import { typewriterReveal } from './src/app/frame.js'; import { fmt } from './src/lib/index.js'; window.benchReveal = { typewriterReveal, fmt };",
    resolveDir: webDir, loader: 'js',
  },
  bundle: true, format: 'iife', write: false, logLevel: 'silent',
});
const styles = (await Promise.all(['app.css', 'coach.css'].map((f) => readFile(join(webDir, 'styles', f), 'utf8')))).join('\n');

const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.setViewportSize({ width: 1000, height: 800 });
  await page.setContent(`<!doctype html><html><head><style>${styles}</style></head><body>
<div class="coach" style="height:700px"><div class="coach-messages" id="box"></div></div></body></html>`);
  await page.addScriptTag({ content: bundle.outputFiles[0].text });

  // One reveal in a fresh bubble: the time of each step, ending at a forced layout.
  const reveal = (text) => page.evaluate((answer) => new Promise((resolve) => {
    const box = document.getElementById('box');
    box.textContent = '';
    const bubble = document.createElement('div');
    bubble.className = 'coach-msg coach-assistant';
    const target = document.createElement('div');
    target.className = 'coach-text';
    bubble.append(target);
    box.append(bubble);
    const steps = [];
    const timed = (fn) => () => {
      const started = performance.now();
      fn();
      void box.offsetHeight;
      steps.push(performance.now() - started);
    };
    const realTimeout = window.setTimeout;
    window.setTimeout = (fn) => realTimeout(timed(fn), 0);
    const { typewriterReveal, fmt } = window.benchReveal;
    timed(() => typewriterReveal(target, fmt(answer), () => {
      window.setTimeout = realTimeout;
      realTimeout(() => resolve(steps), 0);
    }))();
  }), text);

  if (!quick) for (const text of Object.values(ANSWERS)) await reveal(text); // warm-up
  const slowest = Object.fromEntries(Object.keys(ANSWERS).map((k) => [k, []]));
  const medians = Object.fromEntries(Object.keys(ANSWERS).map((k) => [k, []]));
  const over = Object.fromEntries(Object.keys(ANSWERS).map((k) => [k, []]));
  const counts = {};
  for (let run = 0; run < runs; run += 1) {
    for (const [name, text] of Object.entries(ANSWERS)) {
      const steps = await reveal(text);
      const sorted = [...steps].sort((a, b) => a - b);
      slowest[name].push(sorted.at(-1));
      medians[name].push(sorted[Math.floor(sorted.length / 2)]);
      over[name].push(steps.filter((t) => t >= FRAME_MS).length);
      counts[name] = steps.length;
    }
  }
  console.log(`typing reveal in Chromium; ${runs} rounds, answers alternating (median ms [range] over rounds)`);
  for (const name of Object.keys(ANSWERS)) {
    console.log(`  ${name} (${counts[name]} steps)`);
    console.log(`    slowest step of a reveal: ${medianAndRange(slowest[name], 2)}`);
    console.log(`    median step of a reveal:  ${medianAndRange(medians[name], 2)}`);
    const sorted = [...over[name]].sort((a, b) => a - b);
    console.log(`    steps of ${FRAME_MS} ms or more in a reveal: median ${sorted[Math.floor(sorted.length / 2)]}, range ${sorted[0]}–${sorted.at(-1)}`);
  }
  const worst = Math.max(...Object.values(slowest).flat());
  reportGoal(`the slowest step seen in any round (${worst.toFixed(2)} ms) / one ${FRAME_MS} ms frame`, worst / FRAME_MS, 1);
} finally {
  await browser.close();
}
