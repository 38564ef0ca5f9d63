// Benchmark (run by hand, after a default build): the chart tool surface's drawing layer in
// headless Chromium through the real page.
//
//  1. One pan frame (a scroll of half a bar and the chart's paint) with 1,000 visible drawings
//     against the same pan with none, alternating, in one run.
//  2. The hit test of one pointer move over 1,000 visible drawings, in microseconds.
//  3. A timeframe switch (1m → 5m → 1m, each to its first painted frame, after one untimed round)
//     with a year of one-minute candles loaded and 200 drawings, against the same switch with
//     none, alternating.
//  4. Pan and zoom frames with 500 drawings of ten kinds, large overlapping shapes among them,
//     against the same gestures with none, alternating; the goal is at most 2× for a pan and 3×
//     for a zoom (drawings stay on the chart's own canvas). A zoom
//     frame here is setVisibleLogicalRange, which the chart applies inside its next paint and
//     then asks for one more: the whole chart paints twice per zoom frame, on both sides. The
//     wheel zoom is the gesture a trader makes: a wheel event over the middle of the plot per
//     frame, through the chart's own handler, one paint per frame; its steps (4.2 % of bar
//     spacing each) go about as far in and out as the zoom frames do.
//
//  5. With --floor, after 4: what a zoom frame is made of. The chart's paints per zoom frame, the
//     canvas calls per zoom frame with and without drawings (the difference is the drawing
//     layer's), what one call of each kind costs on a canvas of the plot's size in this page, and
//     so the time the layer's canvas calls alone take per zoom frame: the floor of its cost while
//     every paint issues them again, and the ratio that floor leaves.
//
//   node bench/chart-surface.mjs [--runs N] [--gestures (only 4)] [--floor]

import { loadavg } from 'node:os';

import { medianAndRange, runsArgument, withBenchPage } from './bench-helpers.mjs';

const runs = runsArgument(7);
const gesturesOnly = process.argv.includes('--gestures');
const floor = process.argv.includes('--floor');
const FRAMES = 150;
const BARS = 10_000;
const DRAWINGS = 1_000;
// The canvas calls counted (methods and setters) and, per kind, what one costs alone: a segment
// is beginPath, moveTo, lineTo and stroke; a filled path beginPath, rect and fill; save a pair.
const CALLS = ['fillText', 'font', 'stroke', 'fill', 'fillRect', 'strokeStyle', 'fillStyle', 'save'];

await withBenchPage(async (page) => {
  await page.evaluate(({ bars: count, drawings }) => {
    const start = Date.UTC(2024, 0, 2) / 1000;
    const rows = window.benchCandles(count, start);
    // 1,000 drawings spread over the last 200 bars (all in view), trend lines, fib retracements,
    // rectangles and long positions in turn.
    const kinds = ['trend-line', 'fib-retracement', 'rectangle', 'long-position'];
    const last = start + (count - 1) * 60;
    window.benchDrawings = Array.from({ length: drawings }, (_, i) => {
      const t = last - 200 * 60 + (i % 180) * 60;
      const p = 1.1 + Math.sin(i) * 0.002;
      const kind = kinds[i % 4];
      return {
        kind, style: kind === 'long-position' ? { stopLevel: 0.0005, profitLevel: 0.001 } : {},
        points: [{ time: t, price: p }, { time: t + 15 * 60, price: p + 0.0008 }],
      };
    });
    window.benchMount = (withDrawings) => {
      // The surface keeps a trade's drawings by symbol and entry: each mount names its own entry,
      // so a mount without drawings finds none.
      window.benchMountCandles(rows);
      const probe = window.qm.chartTools.referenceChartProbe();
      if (withDrawings) probe.importDrawings(window.benchDrawings);
      probe.chart.timeScale().setVisibleLogicalRange({ from: count - 220, to: count + 10 });
      return probe;
    };
  }, { bars: BARS, drawings: DRAWINGS });

  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  if (!gesturesOnly) await firstThree(page, median);
  await gestures(page, median);
});

async function firstThree(page, median) {
  // 1. Pan frames with and without drawings.
  const pan = { none: [], drawings: [] };
  for (let run = 0; run < runs; run += 1) {
    for (const side of run % 2 ? ['drawings', 'none'] : ['none', 'drawings']) {
      const median = await page.evaluate(async ({ withDrawings, frames }) => {
        const probe = window.benchMount(withDrawings);
        await window.benchFrame();
        const timeScale = probe.chart.timeScale();
        const times = [];
        for (let i = 0; i < frames; i += 1) {
          window.benchPaint = 0;
          const started = performance.now();
          timeScale.scrollToPosition(timeScale.scrollPosition() - 0.5, false);
          const sync = performance.now() - started;
          await window.benchFrame();
          times.push(sync + window.benchPaint);
        }
        times.sort((a, b) => a - b);
        return times[Math.floor(times.length / 2)];
      }, { withDrawings: side === 'drawings', frames: FRAMES });
      pan[side].push(median);
    }
  }
  console.log(`pan frame, no drawings: ${medianAndRange(pan.none, 2)}`);
  console.log(`pan frame, ${DRAWINGS} drawings: ${medianAndRange(pan.drawings, 2)}`);
  console.log(`ratio: ${(median(pan.drawings) / median(pan.none)).toFixed(2)}×`);

  // 2. One hit test per pointer move over every drawing, at distinct points.
  const hits = [];
  for (let run = 0; run < runs; run += 1) {
    hits.push(await page.evaluate(async () => {
      const probe = window.benchMount(true);
      await window.benchFrame();
      probe.hitAt(0, 0); // the frame's scenes exist once painted; this only makes sure
      const started = performance.now();
      for (let i = 0; i < 400; i += 1) probe.hitAt(100 + (i * 2.37) % 1000, 40 + (i * 7.3) % 600);
      return ((performance.now() - started) / 400) * 1000;
    }));
  }
  console.log(`hit test per pointer move over ${DRAWINGS} drawings: median ${median(hits).toFixed(1)} µs, range ${Math.min(...hits).toFixed(1)}–${Math.max(...hits).toFixed(1)} µs`);

  // 3. Timeframe switches over a year of one-minute candles, with 200 drawings and with none.
  await page.evaluate(({ minutes, drawings }) => {
    const start = Date.UTC(2023, 0, 2) / 1000;
    const rows = window.benchCandles(minutes, start);
    const last = start + (minutes - 1) * 60;
    const list = window.benchDrawings.slice(0, drawings).map((d) => ({
      ...d, points: d.points.map((p) => ({ time: p.time - (Date.UTC(2024, 0, 2) / 1000) + last - 10_000 * 60, price: p.price })),
    }));
    window.benchSwitch = async (withDrawings) => {
      const host = window.benchMountCandles(rows);
      if (withDrawings) window.qm.chartTools.referenceChartProbe().importDrawings(list);
      await window.benchFrame();
      // One untimed round first: the previous mount's candles are collected meanwhile.
      const pick = (timeframe) => host.querySelector(`[data-action="chartTimeframe"][data-timeframe="${timeframe}"]`).click();
      for (const timeframe of ['5m', '1m']) {
        pick(timeframe);
        await window.benchFrame();
      }
      let spent = 0;
      for (const timeframe of ['5m', '1m']) {
        const started = performance.now();
        pick(timeframe);
        await window.benchFrame();
        spent += performance.now() - started;
      }
      return spent;
    };
  }, { minutes: 365 * 24 * 60, drawings: 200 });
  const switches = { none: [], drawings: [] };
  for (let run = 0; run < runs; run += 1) {
    for (const side of run % 2 ? ['drawings', 'none'] : ['none', 'drawings']) {
      switches[side].push(await page.evaluate((withDrawings) => window.benchSwitch(withDrawings), side === 'drawings'));
    }
  }
  console.log(`timeframe switch 1m → 5m → 1m, a year of 1m candles, no drawings: ${medianAndRange(switches.none, 1)}`);
  console.log(`timeframe switch 1m → 5m → 1m, a year of 1m candles, 200 drawings: ${medianAndRange(switches.drawings, 1)}`);
  console.log(`ratio: ${(median(switches.drawings) / median(switches.none)).toFixed(2)}×`);
}

async function gestures(page, median) {
  // 4. Pan and zoom with 500 drawings of ten kinds (every tenth one a rectangle or ellipse over
  // most of the view), each gesture against itself with none.
  await page.evaluate(({ bars: count, drawings }) => {
    const start = Date.UTC(2024, 0, 2) / 1000;
    const rows = window.benchCandles(count, start);
    const last = start + (count - 1) * 60;
    const kinds = ['trend-line', 'fib-retracement', 'rectangle', 'long-position', 'ellipse', 'parallel-channel', 'text', 'date-and-price-range', 'gann-box', 'arrow'];
    const mixed = Array.from({ length: drawings }, (_, i) => {
      const kind = kinds[i % kinds.length];
      const t = last - 200 * 60 + (i % 170) * 60;
      const p = 1.1 + Math.sin(i) * 0.002;
      const large = i % 10 === 2 || i % 10 === 4;
      const width = large && i % 20 < 10 ? 150 : 12;
      const height = large && i % 20 < 10 ? 0.004 : 0.0006;
      const points = [{ time: large && width > 12 ? last - 190 * 60 : t, price: p - height / 2 }, { time: (large && width > 12 ? last - 190 * 60 : t) + width * 60, price: p + height / 2 }];
      if (kind === 'parallel-channel') points.push({ time: t + 6 * 60, price: p + 0.0003 });
      // A text has one anchor (a drawing with another number of points is refused on import).
      if (kind === 'text') points.length = 1;
      return { kind, points, style: kind === 'long-position' ? { stopLevel: 0.0005, profitLevel: 0.001 } : {}, ...(kind === 'text' ? { text: 'Note' } : {}) };
    });
    window.benchGesture = async (withDrawings, gesture, frames) => {
      window.benchMountCandles(rows);
      const probe = window.qm.chartTools.referenceChartProbe();
      if (withDrawings) probe.importDrawings(mixed);
      const timeScale = probe.chart.timeScale();
      timeScale.setVisibleLogicalRange({ from: count - 220, to: count + 10 });
      await window.benchFrame();
      const pane = probe.chart.chartElement().querySelector('canvas');
      const plot = pane.getBoundingClientRect();
      const times = [];
      for (let i = 0; i < frames; i += 1) {
        window.benchPaint = 0;
        const started = performance.now();
        if (gesture === 'pan') timeScale.scrollToPosition(timeScale.scrollPosition() - 0.5, false);
        else if (gesture === 'wheel zoom') {
          pane.dispatchEvent(new WheelEvent('wheel', {
            deltaY: (i < frames / 2 ? -1 : 1) * 42, clientX: plot.left + plot.width / 2, clientY: plot.top + plot.height / 2, bubbles: true, cancelable: true,
          }));
        } else {
          // In for half the frames, out for the rest, around the view's middle.
          const range = timeScale.getVisibleLogicalRange();
          const step = (i < frames / 2 ? 1 : -1) * (range.to - range.from) * 0.02;
          timeScale.setVisibleLogicalRange({ from: range.from + step, to: range.to - step });
        }
        const sync = performance.now() - started;
        await window.benchFrame();
        times.push(sync + window.benchPaint);
      }
      times.sort((a, b) => a - b);
      return times[Math.floor(times.length / 2)];
    };
  }, { bars: BARS, drawings: 500 });
  for (const gesture of ['pan', 'zoom', 'wheel zoom']) {
    const sides = { none: [], drawings: [] };
    const loads = [];
    for (let run = 0; run < runs; run += 1) {
      for (const side of run % 2 ? ['drawings', 'none'] : ['none', 'drawings']) {
        sides[side].push(await page.evaluate(([withDrawings, g, frames]) => window.benchGesture(withDrawings, g, frames), [side === 'drawings', gesture, 100]));
      }
      loads.push(loadavg()[0]);
    }
    const ratio = median(sides.drawings) / median(sides.none);
    console.log(`${gesture} frame, no drawings: ${medianAndRange(sides.none, 2)}`);
    console.log(`${gesture} frame, 500 drawings of ten kinds: ${medianAndRange(sides.drawings, 2)}`);
    console.log(`${gesture} ratio: ${ratio.toFixed(2)}× (goal ≤ ${gesture === 'pan' ? 2 : 3}×) · load ${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)}`);
    if (floor && gesture === 'zoom') await zoomFloor(page, median(sides.none));
  }
}

async function zoomFloor(page, noneFrame) {
  const counts = await page.evaluate(async (names) => {
    const proto = CanvasRenderingContext2D.prototype;
    const count = Object.fromEntries(names.map((name) => [name, 0]));
    const owns = names.map((name) => [name, Object.getOwnPropertyDescriptor(proto, name)]);
    for (const [name, own] of owns) {
      if (own.set) Object.defineProperty(proto, name, { ...own, set(value) { count[name] += 1; own.set.call(this, value); } });
      else proto[name] = function counted(...args) { count[name] += 1; return own.value.apply(this, args); };
    }
    const raf = window.requestAnimationFrame;
    let paints = 0;
    window.requestAnimationFrame = (callback) => raf((t) => { paints += 1; callback(t); });
    const frames = 40;
    const sides = {};
    for (const withDrawings of [false, true]) {
      for (const name of names) count[name] = 0;
      paints = 0;
      await window.benchGesture(withDrawings, 'zoom', frames);
      // The gesture's mount and first frame are counted too: take what a frame adds from a second,
      // shorter gesture.
      const whole = { ...count, paints };
      for (const name of names) count[name] = 0;
      paints = 0;
      await window.benchGesture(withDrawings, 'zoom', frames / 2);
      sides[withDrawings ? 'drawings' : 'none'] = Object.fromEntries(Object.keys(whole).map((k) => [k, (whole[k] - (k === 'paints' ? paints : count[k])) / (frames / 2)]));
    }
    window.requestAnimationFrame = raf;
    for (const [name, own] of owns) Object.defineProperty(proto, name, own);
    return sides;
  }, CALLS);
  const units = await page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 1066;
    canvas.height = 452;
    document.body.append(canvas);
    const x = canvas.getContext('2d');
    x.textBaseline = 'middle';
    x.font = '12px Inter,Segoe UI,sans-serif';
    x.fillStyle = 'rgba(41,98,255,0.15)';
    const bodies = {
      fillText: (i) => x.fillText(['0.75', '0.00060 (0.05%)', '12 bars, 12m', 'Note'][i % 4], (i * 7.3) % 1000, (i * 3.1) % 440),
      font: (i) => { x.font = `${11 + (i % 2)}px Inter,Segoe UI,sans-serif`; },
      stroke: (i) => { x.beginPath(); x.moveTo((i * 7.3) % 1000, 10); x.lineTo((i * 3.1) % 1000, 400); x.stroke(); },
      fill: (i) => { x.beginPath(); x.rect((i * 7.3) % 900, 20, 120, 200); x.fill(); },
      fillRect: (i) => x.fillRect((i * 7.3) % 1000, (i * 3.1) % 440, 40, 16),
      strokeStyle: (i) => { x.strokeStyle = i % 2 ? '#2962ff' : '#f23645'; },
      fillStyle: (i) => { x.fillStyle = i % 2 ? '#2962ff' : 'rgba(41,98,255,0.15)'; },
      save: () => { x.save(); x.restore(); },
    };
    const out = {};
    for (const [name, body] of Object.entries(bodies)) {
      const times = [];
      for (let round = 0; round < 9; round += 1) {
        const started = performance.now();
        for (let i = 0; i < 2000; i += 1) body(i);
        times.push(((performance.now() - started) / 2000) * 1000);
        x.clearRect(0, 0, canvas.width, canvas.height);
        x.getImageData(0, 0, 1, 1);
      }
      out[name] = times.sort((p, q) => p - q)[4];
    }
    canvas.remove();
    return out;
  });
  console.log(`zoom frame: ${counts.none.paints.toFixed(1)} animation-frame callbacks of the chart without drawings, ${counts.drawings.paints.toFixed(1)} with`);
  let layer = 0;
  for (const name of CALLS) {
    const ours = counts.drawings[name] - counts.none[name];
    layer += (ours * units[name]) / 1000;
    console.log(`  ${name}: ${counts.none[name].toFixed(0)} calls per zoom frame without drawings, ${counts.drawings[name].toFixed(0)} with; ${units[name].toFixed(2)} µs a call`);
  }
  console.log(`the drawing layer's canvas calls alone: ${layer.toFixed(2)} ms per zoom frame against ${noneFrame.toFixed(2)} ms for the chart's whole frame: floor ${(1 + layer / noneFrame).toFixed(2)}×`);
}
