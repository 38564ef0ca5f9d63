// The onboarding view: the welcome cards of a first start. Skipping or finishing saves the global
// flags, then starts the tour (a profile is active) or shows the profile selector, after whose
// first profile the tour starts.
import { BRAND_LOGO_URI, bus, navigate, registerActions, registerView } from '../app/index.js';
import { html, setMarkup } from '../lib/index.js';
import { activeProfile, changeGlobalDocument, profileState, profiles } from '../profiles/index.js';
import { onboardingCard, welcomeGlobals, welcomeState, welcomeStep } from './welcome.js';

let flow = welcomeState();
let drawMounted = null;

const VISUALS = {
  'profile-card': () => html`<div class="onboard-visual onboard-profile"><span class="onboard-initial">F</span><div><b>FIBO</b><div class="settings-muted">12 trades</div></div></div>`,
  'paste-zone': () => html`<div class="onboard-visual onboard-paste">Click here, then <b>Ctrl+V</b><div class="settings-muted">Or drag &amp; drop image</div></div>`,
};

function cardMarkup() {
  const { card, back, dots, forward } = onboardingCard(flow.step);
  const icon = card.icon === 'logo'
    ? html`<img class="onboard-logo" src="${BRAND_LOGO_URI}" alt="">`
    : html`<i class="ti ${card.icon}"></i>`;
  return html`<div class="onboard">
  <button class="btn btn-sm onboard-skip" data-action="skipOnboarding">Skip tutorial</button>
  <div class="onboard-col">
    <div class="onboard-icon">${icon}</div>
    <h2 class="onboard-title">${card.title}</h2>
    ${card.tagline ? html`<div class="onboard-tagline">${card.tagline}</div>` : ''}
    <p class="onboard-desc">${card.desc}</p>
    ${card.visual && VISUALS[card.visual] ? VISUALS[card.visual]() : ''}
    <div class="onboard-nav">
      ${back ? html`<button class="btn btn-sm" data-action="onboardingBack">Back</button>` : ''}
      <div class="onboard-dots">${dots.map((active) => html`<span class="onboard-dot${active ? ' active' : ''}"></span>`)}</div>
      <button class="btn btn-sm btn-primary" data-action="onboardingNext">${forward}</button>
    </div>
  </div>
</div>`;
}

function carryOut(event) {
  const { state, effects } = welcomeStep(flow, { ...event, hasActiveProfile: Boolean(activeProfile()) });
  flow = state;
  for (const effect of effects) {
    if (effect.saveGlobal) {
      changeGlobalDocument(welcomeGlobals(flow));
      profiles.saveGlobal().catch(() => {});
    }
    if (effect.show === 'onboarding') drawMounted?.();
    if (effect.show === 'profile-selector') navigate('profileSelector');
    if (effect.startTourAfterMs !== undefined) setTimeout(() => bus.emit('tour:start'), effect.startTourAfterMs);
  }
}

export const onboardingView = {
  id: 'onboarding',
  layout: 'full',
  mount(root) {
    const draw = () => setMarkup(root, cardMarkup());
    drawMounted = draw;
    flow = welcomeState(profileState);
    carryOut({ type: 'start', profileCount: profileState.profiles.length });
    draw();
    return () => {
      if (drawMounted === draw) drawMounted = null;
    };
  },
};

export function installWelcome() {
  registerView(onboardingView);
  registerActions({
    onboardingNext: () => carryOut({ type: 'next' }),
    onboardingBack: () => carryOut({ type: 'back' }),
    skipOnboarding: () => carryOut({ type: 'skip' }),
  });
}
