// A DevTools performance trace of work in a page of bench/devtools.mjs, and where the page's main
// thread spent the time between the page's own `performance.mark`s: receiving replies, script
// (the chart's canvas drawing included), canvases handed to the compositor, style/layout/paint,
// garbage collection, or nothing (waiting).

const CATEGORIES = [
  'devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink.user_timing', 'toplevel', 'v8.execute', 'v8', 'cc', 'blink', 'loading',
];

/** Runs `work()` with `browser` (launchDevtoolsBrowser) tracing; answers {value, events}. */
export async function traceOf(browser, work) {
  const events = [];
  const stopCollecting = browser.on((message) => {
    if (message.method === 'Tracing.dataCollected') events.push(...message.params.value);
  });
  const complete = new Promise((resolve) => {
    const stop = browser.on((message) => {
      if (message.method !== 'Tracing.tracingComplete') return;
      stop();
      resolve();
    });
  });
  await browser.send('Tracing.start', { transferMode: 'ReportEvents', traceConfig: { includedCategories: CATEGORIES } });
  const outcome = await work().then((value) => ({ value }), (error) => ({ error }));
  await browser.send('Tracing.end');
  await complete;
  stopCollecting();
  if ('error' in outcome) throw outcome.error;
  return { value: outcome.value, events };
}

const KINDS = [
  ['canvas to compositor', /ProduceCanvasResource|PrepareTransferableResource/],
  ['gc', /GC|Scavenge|Sweep|MarkCompact/],
  ['script', /^(FunctionCall|EvaluateScript|FireAnimationFrame|RunMicrotasks|TimerFire|EventDispatch|v8\.|V8\.)/],
  ['style, layout, paint, commit', /UpdateLayoutTree|Layout|PrePaint|Paint|Layerize|Commit|UpdateLayer|RecalcStyle|updateStyle|Style|Lifecycle/],
  ['receiving replies', /URLLoader|ResourceRequestSender|ResponseBody|response_body_loader|DataPipe|data_pipe|OnHandleReady|mojo/],
];

const kindOf = (event) => {
  const text = `${event.name} ${event.args?.src_file ?? ''} ${JSON.stringify(event.args?.chrome_mojo_event_info ?? '')}`;
  return KINDS.find(([, pattern]) => pattern.test(text))?.[0] ?? null;
};

/**
 * The main thread's time between consecutive marks `names` (performance.mark in the page), by kind:
 * [{phase: "a → b", ms, kinds: {kind: ms}}], each event's own time (less its children) counted
 * under its kind, or under its nearest enclosing event's kind; "idle" is the rest of the phase.
 */
export function mainThreadBreakdown(events, names) {
  const marks = names.map((name) => events.find((e) => e.name === name && e.cat?.includes('user_timing')));
  if (marks.some((mark) => !mark)) return [];
  const { pid, tid } = marks[0];
  const main = events
    .filter((e) => e.ph === 'X' && e.pid === pid && e.tid === tid && e.dur > 0)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const phases = marks.slice(1).map((mark, i) => ({ phase: `${names[i]} → ${names[i + 1]}`, from: marks[i].ts, to: mark.ts, kinds: {} }));
  const add = (kind, from, to) => {
    for (const phase of phases) {
      const ms = (Math.min(to, phase.to) - Math.max(from, phase.from)) / 1000;
      if (ms > 0) phase.kinds[kind] = (phase.kinds[kind] ?? 0) + ms;
    }
  };
  // Walks the nesting: an event's own time is its span less its children's spans.
  const stack = [];
  const close = (until) => {
    while (stack.length && stack.at(-1).end <= until) {
      const done = stack.pop();
      add(done.kind, done.cursor, done.end);
      if (stack.length) stack.at(-1).cursor = done.end;
    }
  };
  for (const event of main) {
    close(event.ts);
    const parent = stack.at(-1);
    if (parent) {
      add(parent.kind, parent.cursor, event.ts);
      if (event.ts + event.dur > parent.end) continue;
    }
    stack.push({ kind: kindOf(event) ?? parent?.kind ?? 'other', cursor: event.ts, end: event.ts + event.dur });
  }
  close(Infinity);
  return phases.map(({ phase, from, to, kinds }) => {
    const ms = (to - from) / 1000;
    const busy = Object.values(kinds).reduce((a, b) => a + b, 0);
    return { phase, ms, kinds: { ...kinds, idle: Math.max(0, ms - busy) } };
  });
}
