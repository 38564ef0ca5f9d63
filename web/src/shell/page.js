// The page frame shared by every screen: top bar, tabs, view router, toast, modal, text-area growth and reveal.
import { APP_VERSION, BRAND_LOGO_URI, RK, THEMES } from './constants.js';
import { isSafeLinkUrl, revealSteps } from './format.js';
import { esc, html, trustedHtml } from './html.js';
import { callIfPresent, optionalFunction } from './optional.js';
import { state } from './state.js';
import { isProfileWriteConflictError } from '../store/profile-merge.js';
import { openLink } from '../platform/bridge.js';

// Each view names the screen function that builds it and the steps to run one tick after it is on screen.
const VIEWS = {
  journal: { build: 'renderJournal' },
  weekly: { build: 'renderWeekly', after: ['autoGrowAll'] },
  analytics: {
    build: 'renderAnalytics',
    after: [
      'compactAnalyticsFilterUi', 'ensureAnalyticsReturnChart', 'initAnalyticsChartHover',
      'initAnalyticsChartBalanceTooltip', 'initAnalyticsHoverDetails', 'initAnalyticsWinrateHover',
      'fixAnalyticsWinrateHitTargets', 'initAnalyticsSideTradeHover', 'initAnalyticsPerformanceCalendar',
      'normalizeAnalyticsUnavailable', 'initAnalyticsBreakEvenThreshold',
    ],
  },
  chat: { build: 'renderChat', after: ['scrollChat', 'animateFreshChatMessage'] },
  settings: { build: 'renderSettings' },
  backtestCharts: { build: 'renderBacktestChartsView', after: ['mountBacktestWorkspace'] },
};

const TABS = [
  { view: 'journal', label: 'Journal', icon: 'ti-notebook' },
  { view: 'weekly', label: 'Weekly', icon: 'ti-calendar-week' },
  { view: 'analytics', label: 'Analytics', icon: 'ti-chart-bar' },
  { view: 'chat', label: 'AI Coach', icon: 'ti-sparkles' },
  { view: 'charts', label: 'Charts', icon: 'ti-chart-candle' },
];

export const activeProfile = () => state.profiles.find((p) => p && p.id === state.activeProfileId) || null;
export const isBacktestActive = () => activeProfile()?.type === 'backtest';

/** The active profile's name, or "Strategy" when none is active. */
export const currentProfileName = () => activeProfile()?.name || 'Strategy';

function topBar() {
  const count = state.trades.length;
  const updateAvailable = Boolean(callIfPresent('isQuillmarkUpdateAvailable'));
  const settingsTitle = updateAvailable ? 'Settings — update available' : 'Settings';
  const switches = THEMES.map((t) => html`<button class="tbtn ${t.cls}${state.theme === t.key ? ' active' : ''}"
    data-t="${t.key}" title="${t.key}" onclick="setTheme(this.dataset.t)">${t.letter}</button>`);
  return html`<div class="brand">
  <div class="brand-left"><div class="theme-sw">${switches}<button class="custom-theme-btn${state.theme === 'custom' ? ' active' : ''}"
    title="Custom colors" onclick="openCustomThemeEditor()"></button></div></div>
  <div class="brand-center">
    <div class="brand-name"><img class="brand-logo" src="${BRAND_LOGO_URI}" alt="Quillmark Trading Journal">Quillmark Trading Journal <small class="brand-ver">v${APP_VERSION}</small></div>
    <div class="brand-sub"><i class="ti ti-folder"></i> ${currentProfileName()} · ${isBacktestActive() ? 'Backtesting' : 'Live Journal'} — ${count} ${count === 1 ? 'trade' : 'trades'}</div>
  </div>
  <div class="brand-right">
    <button class="btn btn-sm" title="Switch strategy profile" aria-label="Switch strategy profile" onclick="renderProfileSelector()"><i class="ti ti-switch-horizontal"></i></button>
    <button class="btn btn-sm" id="tour-settings-btn" title="${settingsTitle}" aria-label="${settingsTitle}" onclick="switchView('settings')"><i class="ti ti-settings"></i>${trustedHtml(callIfPresent('quillmarkUpdateIndicatorHtml') || '')}</button>
    <button class="btn btn-primary btn-sm" onclick="openNew()"><i class="ti ti-plus"></i> New trade</button>
  </div>
</div>`;
}

function tabBar() {
  const tabs = TABS.map((t) => html`<button class="tab${tabIsActive(t.view) ? ' active' : ''}" data-view="${t.view}"
    onclick="${t.view === 'charts' ? 'openProfileCharts()' : 'switchView(this.dataset.view)'}"><i class="ti ${t.icon}"></i> ${t.label}</button>`);
  return html`<div class="tabs">${tabs}</div>`;
}

const tabIsActive = (tabView) => tabView === state.view || (tabView === 'charts' && state.view === 'backtestCharts');

/** Builds the top bar, the tabs and an empty content area in #root, then the current view. */
export function render() {
  if (globalThis.__offlineReplayState?.persistenceMode === 'reference') callIfPresent('destroyReplayChart');
  const root = document.getElementById('root');
  if (!root) return;
  root.innerHTML = String(html`${topBar()}${tabBar()}<div id="view-content"></div>`);
  renderView();
}

/** Fills #view-content for the current view. */
export function renderView() {
  const target = document.getElementById('view-content');
  if (!target) return;
  const spec = VIEWS[state.view] || VIEWS.journal;
  let markup = String(callIfPresent(spec.build) ?? '');
  if (state.view === 'journal' && isBacktestActive()) {
    markup = String(callIfPresent('backtestDownloadBannerHtml', state.activeProfileId) ?? '') + markup;
  }
  target.innerHTML = markup;
  if (spec.after) {
    setTimeout(() => {
      for (const name of spec.after) callIfPresent(name);
    }, 0);
  }
  callIfPresent('bindJournalEvents');
}

/** Marks the tab of the current view. */
export function updateTabBarActive() {
  for (const tab of document.querySelectorAll('.tabs .tab')) {
    tab.classList.toggle('active', tabIsActive(tab.dataset.view));
  }
}

/** Changes the view and re-renders the content only; the top bar stays. */
export function switchView(next) {
  if (state.view === 'backtestCharts' && next !== 'backtestCharts') {
    callIfPresent('persistBacktestReplayState');
    callIfPresent('destroyReplayChart');
  }
  state.view = next;
  updateTabBarActive();
  renderView();
}

let toastTimer = null;

/** Shows one message for 2.5 s; a store conflict text is never shown here (its screen shows it in place). */
export function toast(message) {
  if (isProfileWriteConflictError(message)) return;
  const el = document.getElementById('toast');
  if (!el) return;
  el.textContent = String(message ?? '');
  el.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.remove('show'), 2500);
}

function setAiJobBarBlocked(blocked) {
  const bar = document.getElementById('ai-job-control');
  if (!bar) return;
  bar.inert = blocked;
  bar.style.pointerEvents = blocked ? 'none' : '';
}

/** Opens the one modal with the given markup; `wide` is true for the wide box or a class name of its own. */
export function showModal(markup, wide) {
  closeModal();
  const bg = document.createElement('div');
  bg.id = 'modal';
  bg.className = 'modal-bg';
  const box = document.createElement('div');
  box.className = `modal-box${wide === true ? ' modal-wide' : typeof wide === 'string' && wide ? ` ${wide}` : ''}`;
  box.innerHTML = String(markup ?? '');
  bg.appendChild(box);
  bg.addEventListener('click', (event) => {
    if (event.target === bg) closeModal();
  });
  document.body.appendChild(bg);
  if (box.querySelector('#ai-credit-accept')) setAiJobBarBlocked(true);
  return bg;
}

/** Closes the modal and then runs its _onClose once. */
export function closeModal() {
  const modal = document.getElementById('modal');
  if (modal) {
    const onClose = modal._onClose;
    modal._onClose = null;
    modal.remove();
    if (typeof onClose === 'function') onClose();
  }
  setAiJobBarBlocked(false);
}

/** The result pill. */
export function pillH(result) {
  const key = RK[result] || 'review';
  return String(html`<span class="pill p-${key}">${result || '—'}</span>`);
}

/** Fits a text area to its content. */
export function autoGrow(el) {
  if (!el) return;
  el.style.height = 'auto';
  el.style.height = `${el.scrollHeight + 2}px`;
}

export function autoGrowAll() {
  document.querySelectorAll('.autogrow').forEach(autoGrow);
}

/** Reveals an answer that has already arrived in word chunks, then puts the exact markup in place. */
export function typewriterReveal(el, markup, onDone) {
  const steps = revealSteps(markup);
  const finish = () => {
    if (el && el.isConnected) el.innerHTML = markup;
    if (typeof onDone === 'function') onDone();
  };
  let i = 0;
  const step = () => {
    if (!el || !el.isConnected) {
      if (typeof onDone === 'function') onDone();
      return;
    }
    if (i >= steps.length) {
      finish();
      return;
    }
    el.innerHTML = steps[i].markup;
    const delay = steps[i].delay;
    i += 1;
    if (i >= steps.length) finish();
    else setTimeout(step, delay);
  };
  step();
}

function openResponseLink(event) {
  const link = event.target instanceof Element ? event.target.closest('a.ai-response-link') : null;
  if (!link) return;
  event.preventDefault();
  const address = link.getAttribute('href') || '';
  if (!isSafeLinkUrl(address)) {
    toast('Could not open the link.');
    return;
  }
  const open = optionalFunction('platformOpen') || openLink;
  Promise.resolve()
    .then(() => open(address))
    .catch(() => toast('Could not open the link. Please try again.'));
}

function readAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

async function pasteImage(event) {
  const item = [...(event.clipboardData?.items || [])].find((i) => i.type.startsWith('image/'));
  const file = item?.getAsFile();
  if (!file) return;
  event.preventDefault();
  const raw = await readAsDataUrl(file);
  const image = (await callIfPresent('compressImage', raw)) || raw;
  if (state.view === 'chat') {
    state.chatPendingImage = image;
    callIfPresent('renderChatAttachment');
    toast('Chart attached — send your message to include it');
  } else if (state._qm && state.activePZ) {
    callIfPresent('pasteImageIntoSlot', state.activePZ, image);
  } else if (state._qm) {
    toast('Click a chart section first, then Ctrl+V');
  } else if (state.sections.length) {
    callIfPresent('openNew');
    setTimeout(() => {
      state.activePZ = state.sections[0].id;
      setTimeout(() => callIfPresent('pasteImageIntoSlot', state.activePZ, image), 100);
    }, 150);
  }
}

function editable(target) {
  return target instanceof Element &&
    (target.closest('input, textarea') || (target instanceof HTMLElement && target.isContentEditable));
}

/** Page-wide behaviours: no browser context menu outside text fields, image paste, safe response links. */
export function installPageBehaviours(doc = document) {
  doc.addEventListener('contextmenu', (event) => {
    if (!editable(event.target)) event.preventDefault();
  });
  doc.addEventListener('paste', (event) => {
    pasteImage(event).catch((error) => console.error('Paste failed', error));
  });
  doc.addEventListener('click', openResponseLink, true);
}

Object.assign(globalThis, {
  render, renderView, switchView, updateTabBarActive, toast, showModal, closeModal, pillH, autoGrow,
  autoGrowAll, typewriterReveal, currentProfileName, esc,
});
