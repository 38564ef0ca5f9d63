// The feature tour: a spotlight walk through the real screens. Each step shows its view, looks for
// its element and cuts a hole around it with the card beside it; a step whose view or element is
// not on screen is passed over (the last one is shown centred over a dimmed page).
import {
  bindActions, bus, focusCurrentTab, holdModalFocus, homeView, mountedView, navigate, registerActions, runAction, scopes, showModal, store,
  toast, views,
} from '../app/index.js';
import { html, setMarkup } from '../lib/index.js';
import { closeEditor, editorTrade, updateEditorTrade } from '../journal/index.js';
import { profileState } from '../profiles/index.js';
import { showJournalSettingsTab } from '../settings/index.js';
import { placeTourCard, spotlightHole } from './placement.js';
import {
  TOUR_COMPLETE_TEXT, TOUR_ELEMENT_LOOKUP_DELAY_MS, TOUR_SPOTLIGHT_DELAY_MS, TOUR_SPOTLIGHT_FAILED_TEXT, TOUR_START_DELAY_MS,
  TOUR_SAMPLE_PAIR, TOUR_STEPS, tourCardControls, tourEditorPlan, tourErrorText, tourStartErrorText, tourStepView,
} from './tour-steps.js';

let tour = null; // { index of the shown step, controller of its spotlight } while the tour runs

function removeSpotlight() {
  tour?.controller.abort();
  document.getElementById('spotlight-overlay')?.remove();
  document.querySelector('.spotlight-keys')?.remove();
}

const later = (ms, fn) => {
  const run = tour;
  setTimeout(() => {
    if (tour === run) fn();
  }, ms);
};

// The trade editor is the journal's: the tour opens a trade through the journal's own actions and
// closes it through the journal, which leaves a draft on disk as it is.
const editorOpen = () => views.has('journal') && Boolean(editorTrade());

function discardEditor() {
  if (editorOpen()) closeEditor();
}

/** Gets the editor into the state the step needs (see `tourEditorPlan`). */
async function prepareEditor(step) {
  const plan = tourEditorPlan(step, { editorOpen: editorOpen(), tradeCount: profileState.trades.length });
  if (plan === 'discard') discardEditor();
  if (plan === 'open-last') await runAction('openTrade', { dataset: { tradeId: String(profileState.trades.at(-1).id) } });
  if (plan === 'open-blank') {
    await runAction('openNewTrade');
    const trade = editorTrade();
    if (trade) updateEditorTrade(trade.id, { pair: TOUR_SAMPLE_PAIR });
  }
}

const visibleElement = (step) => {
  const element = document.querySelector(step.selector);
  return element && element.getClientRects().length > 0 ? element : null;
};

const place = (element, box) => Object.assign(element.style, {
  top: `${box.top}px`, left: `${box.left}px`, ...(box.width === undefined ? {} : { width: `${box.width}px`, height: `${box.height}px` }),
});

function showSpotlight(index, element) {
  removeSpotlight();
  tour.controller = new AbortController();
  const step = TOUR_STEPS[index];
  tour.index = index;
  const controls = tourCardControls(index);
  const overlay = document.createElement('div');
  overlay.id = 'spotlight-overlay';
  overlay.className = 'spotlight-overlay';
  setMarkup(overlay, element ? html`<div class="spotlight-hole"></div>` : html`<div class="spotlight-dim"></div>`);
  const card = document.createElement('div');
  card.id = 'spotlight-card';
  card.className = 'spotlight-card';
  setMarkup(card, html`<div class="spotlight-title"><i class="ti ti-focus-2"></i> ${step.title}</div>
<div class="spotlight-desc">${step.desc}</div>
<div class="spotlight-nav">
  ${controls.back ? html`<button class="btn btn-sm" title="Back" data-action="tourBack"><i class="ti ti-arrow-left"></i></button>` : ''}
  <span class="spotlight-progress">${controls.progress}</span>
  <button class="btn btn-sm btn-primary" data-action="${controls.forward === 'Finish' ? 'endFeatureTour' : 'tourNext'}">${controls.forward}</button>
</div>`);
  const skipBar = document.createElement('div');
  skipBar.id = 'spotlight-skip-bar';
  skipBar.className = 'spotlight-skip-bar';
  setMarkup(skipBar, html`<button class="btn btn-sm" data-action="skipFeatureTour">Skip tour</button>`);
  // The card and "Skip tour" hold the keyboard together, as a dialog does (the box itself draws nothing):
  // Tab goes round their buttons, Escape skips the tour, and the card's forward button takes the focus.
  const keys = document.createElement('div');
  keys.className = 'spotlight-keys';
  keys.append(card, skipBar);
  const { signal } = tour.controller;
  for (const node of [overlay, keys]) {
    bindActions(node, { signal });
    document.body.append(node);
  }
  holdModalFocus(keys, { listen: scopes.listen, signal, close: skipFeatureTour });
  const takeKeys = () => card.querySelector('.btn-primary')?.focus({ preventScroll: true });
  const viewport = { width: window.innerWidth, height: window.innerHeight };
  const size = () => ({ width: card.offsetWidth, height: card.offsetHeight });
  if (!element) {
    place(card, placeTourCard(null, viewport, size()));
    takeKeys();
    return;
  }
  element.scrollIntoView({ behavior: 'smooth', block: 'center' });
  card.style.visibility = 'hidden';
  later(TOUR_SPOTLIGHT_DELAY_MS, () => {
    const rect = element.getBoundingClientRect();
    place(overlay.firstElementChild, spotlightHole(rect));
    place(card, placeTourCard(rect, viewport, size()));
    card.style.visibility = '';
    takeKeys();
  });
}

/** Shows the step at `index`, passing over steps not on screen in the direction of travel. */
function showTourStep(index, direction = 1) {
  if (!tour) return;
  if (index < 0) return;
  if (index >= TOUR_STEPS.length) {
    endFeatureTour();
    return;
  }
  const step = TOUR_STEPS[index];
  const view = tourStepView(step);
  const last = index === TOUR_STEPS.length - 1;
  if (!views.has(view)) {
    if (!last) showTourStep(index + direction, direction);
    else showSpotlight(index, null);
    return;
  }
  if (step.settingsTab) showJournalSettingsTab(step.settingsTab);
  else if (mountedView() !== view) navigate(view);
  const run = tour;
  prepareEditor(step).catch((error) => console.error('Tour step setup failed:', error)).then(() => {
    if (tour !== run) return;
    later(TOUR_ELEMENT_LOOKUP_DELAY_MS, () => {
      try {
        const element = visibleElement(step);
        if (!element && !last) {
          showTourStep(index + direction, direction);
          return;
        }
        showSpotlight(index, element);
      } catch (error) {
        console.error('Tour spotlight failed:', error);
        toast(TOUR_SPOTLIGHT_FAILED_TEXT);
      }
    });
  });
}

export function startFeatureTour() {
  try {
    removeSpotlight();
    tour = { index: 0, controller: new AbortController() };
    discardEditor();
    if (views.has('journal')) navigate('journal');
    later(TOUR_START_DELAY_MS, () => {
      try {
        showTourStep(0);
      } catch (error) {
        toast(tourErrorText(error));
      }
    });
  } catch (error) {
    toast(tourStartErrorText(error));
  }
}

export function endFeatureTour() {
  removeSpotlight();
  tour = null;
  discardEditor();
  focusCurrentTab();
  toast(TOUR_COMPLETE_TEXT);
}

function skipFeatureTour() {
  removeSpotlight();
  tour = null;
  discardEditor();
  showModal(html`<h3>Tour skipped</h3>
<p>No problem — open the <b>Settings gear beside Switch Profile</b>, then choose <b>Show tutorial again</b> whenever you want a refresher.</p>
<div class="settings-row"><button class="btn btn-sm btn-primary" data-action="closeModal">Got it</button></div>`);
}

/** Whether the tour runs (the page tests read it). */
export const tourStepShown = () => (tour ? tour.index : null);

export function installTour() {
  registerActions({
    tourNext: () => showTourStep((tour?.index ?? 0) + 1, 1),
    tourBack: () => showTourStep((tour?.index ?? 0) - 1, -1),
    endFeatureTour: () => endFeatureTour(),
    skipFeatureTour: () => skipFeatureTour(),
  });
  bus.on('tour:start', startWhenFree);
  bus.on('tour:hold', (key) => holds.add(key));
  bus.on('tour:release', (key) => {
    holds.delete(key);
    startWhenBack();
  });
  store.subscribe(startWhenBack, { slice: 'app' });
}

// A view the trader works in (the backtest workspace just created) holds the tour: a start asked
// for meanwhile waits until the last hold is released and the trader has gone to the journal of their
// own accord, then the tour starts once. A view they leave for (the profile selector from the workspace's
// switch button) is theirs: the tour neither takes it over nor sends them elsewhere.
const holds = new Set();
let waiting = false;

function startWhenBack() {
  if (!waiting || holds.size) return;
  // Released while a view is left: the view the trader went to is the mounted one a turn later.
  setTimeout(() => {
    if (!waiting || holds.size || mountedView() !== homeView()) return;
    waiting = false;
    startFeatureTour();
  }, 0);
}

function startWhenFree() {
  if (holds.size) {
    waiting = true;
    return;
  }
  startFeatureTour();
}
