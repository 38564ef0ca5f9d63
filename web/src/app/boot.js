// The boot of every page window: start-up steps in their phases, the host-event table, the
// routing of secondary windows and the start of the main journal. The kernel runs what features
// registered; it names none of them.
import { currentWindowLabel, hasHost, listen, whenConnected } from '../platform/index.js';
import { windowRoute } from './boot-rules.js';
import { bus, hostEvents, startSteps, store, windowKinds } from './kernel.js';
import { MAIN_LABEL } from './quit-plan.js';

const log = (text, error) => console.error(text, error);

// Phases in the order they run. `store` opens the store bridge; `window` prepares every window;
// a secondary window then runs the phase of its window kind and stops. The main window runs
// `begin`, `load`, `settle`, then `ready`, which shows the first screen.
export const PHASES = ['store', 'window', 'begin', 'load', 'settle', 'ready'];

/**
 * Registers a kind of secondary window: a window whose label (or query string) names `kind` runs
 * the start-up steps of the phase `kind` instead of the main window's boot.
 */
export function registerWindowKind(kind) {
  if (PHASES.includes(kind) || kind === 'main') throw new Error(`"${kind}" is a phase of every window`);
  windowKinds.register(kind, {});
}

/**
 * Registers a start-up step of a phase (one of PHASES or a registered window kind); steps of a
 * phase run in registration order and may be async. `fn` runs once per boot. A step whose failure
 * must not stop the boot catches its own.
 */
export function registerStartStep(phase, name, fn) {
  if (!PHASES.includes(phase) && !windowKinds.has(phase)) throw new Error(`no start-up phase "${phase}"`);
  startSteps.register(name, { phase, fn, runs: 0 });
}

/** Registers the handler of a host event: fn(payload, message). The bus gets it as `host:<name>` too. */
export function registerHostEvent(name, fn) {
  hostEvents.register(name, fn);
}

async function runPhase(phase) {
  for (const [, step] of startSteps.entries()) {
    if (step.phase !== phase) continue;
    step.runs += 1;
    await step.fn();
  }
}

/** How often each step ran in this page (a test reads that a journal starts once). */
export const startStepRuns = () => Object.fromEntries(startSteps.entries().map(([name, step]) => [name, step.runs]));

function deliverHostEvent(message) {
  const handler = hostEvents.find(message.event);
  try {
    handler?.(message.payload, message);
  } catch (error) {
    log(`the handler of ${message.event} failed`, error);
  }
  bus.emit(`host:${message.event}`, message);
}

async function listenToHost() {
  if (!hasHost()) return;
  await Promise.all(hostEvents.names().map((event) => listen(event, deliverHostEvent)));
}

/**
 * Whether this page is the main window: the one the host labels `main` (or the page without a
 * host). The quit, the update checks, the settling of interrupted downloads, the trader-memory pass
 * and the recovery review belong to it alone; a second tab of the main page is a secondary page for
 * all of them.
 */
export const isMainWindow = () => !hasHost() || currentWindowLabel() === MAIN_LABEL;

/** The boot of every page window. */
export async function bootApp() {
  await runPhase('store');
  await runPhase('window');
  await listenToHost();
  const route = windowRoute({ search: location.search, label: hasHost() ? await whenConnected() : '' }, windowKinds.names());
  if (route !== 'main') {
    store.update('app', { isSecondaryQuillmarkWindow: true });
    document.body.classList.add(`window-${route}`);
    await runPhase(route);
    return;
  }
  await runPhase('begin');
  await startApp();
}

let journalStarted = false;

/** Start-up of the main window's journal; whoever calls it again, the journal starts once per page. */
export async function startApp() {
  if (journalStarted) return;
  journalStarted = true;
  await runPhase('load');
  await runPhase('settle');
  globalThis.__quillmarkMainStarted = true;
  await runPhase('ready');
}

/** Runs the boot and settles the start-up guard of the page head. */
export async function runBoot() {
  const panel = () => document.getElementById('quillmark-startup-recovery');
  try {
    await bootApp();
    globalThis.__quillmarkStartupComplete = true;
    clearTimeout(globalThis.__quillmarkStartupTimer);
    panel()?.classList.remove('visible');
  } catch (error) {
    log('Quillmark startup failed', error);
    panel()?.classList.add('visible');
  }
}
