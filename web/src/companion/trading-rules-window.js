// The trading-rules window ("Trade Checklist"): opening it from `main`, its boot from its query, the
// checklist it draws, "Use in New Trade", the profile `main` sends it, its quit draft, and the switch
// that opens it beside the Charts window.
import { navigate, store, toast } from '../app/index.js';
import { FREE_TEXT_MAX_CHARS, html, setMarkup } from '../lib/index.js';
import {
  closeWindow, createWindow, emitTo, focusWindow, hasHost, hasNativeWindows, invoke, listWindows, listen, showWindow,
  whenConnected,
} from '../platform/index.js';
import {
  activeProfile, openProfileInWindow, profileById, profileState, profileStorageKey, profiles, profilesChanged, qmStore,
} from '../profiles/index.js';
import { gradeChipColors } from '../journal/index.js';
import {
  ASSESSMENT_KEY, AUTO_OPEN_KEY, CHECKLIST_PROFILE_EVENT, autoOpenEnabled, buildAssessment, checklistDraft, choicesForSentProfile,
  choicesFromDraft, chosenGrade, freshChoices, progressText, withTick,
} from './checklist.js';

export const RULES_LABEL = 'trading-rules';
/** The store key of the window's choices kept by a quit, offered again when the window opens. */
export const RULES_WINDOW_QUIT_DRAFT_KEY = 'rules_window_quit_draft';
export const RULES_VIEW = 'tradingRulesWindow';
const NO_RULES_TEXT = 'Open Quillmark first and create a strategy profile to use Trading Rules.';

// This window's choices and the line under its button.
const rulesWindow = { choices: null, status: '' };

const rules = () => profileState.tradingRules;

// Sends go one after another, each naming the profile active when it goes, so the last to arrive names
// the profile the main window shows however quickly the trader switched.
let sending = Promise.resolve();

/**
 * Sends the active profile to an open trading-rules window (the main window's profile changed):
 * the checklist follows it, and another profile's checklist starts with nothing ticked.
 */
export function sendProfileToRulesWindow() {
  if (!hasHost() || store.get('app').isSecondaryQuillmarkWindow) return Promise.resolve();
  const send = sending.then(async () => {
    if (!(await listWindows()).includes(RULES_LABEL)) return;
    const profileId = profileState.activeProfileId;
    if (profileId) await emitTo(RULES_LABEL, CHECKLIST_PROFILE_EVENT, { profileId });
  });
  sending = send.catch(() => {});
  return send;
}

/** Opens the trading-rules window for the active profile, or sends it that profile when it is open. */
export async function openTradingRulesWindow() {
  if (!hasHost() || !hasNativeWindows()) {
    toast('Trading Rules is available in the Quillmark desktop app.');
    return;
  }
  const profileId = profileState.activeProfileId;
  try {
    if ((await listWindows()).includes(RULES_LABEL)) {
      await emitTo(RULES_LABEL, CHECKLIST_PROFILE_EVENT, { profileId });
      await showWindow(RULES_LABEL);
      await focusWindow(RULES_LABEL);
      return;
    }
    await createWindow(RULES_LABEL, {
      query: `trading-rules=1&profileId=${encodeURIComponent(profileId ?? '')}`, title: 'Quillmark — Trading Rules', width: 390, height: 640,
    });
  } catch (error) {
    console.error('The Trading Rules window could not open', error);
    toast('Could not open the Trading Rules window.');
  }
}

// The switch as last read, for the settings card's drawing.
let autoOpenShown = true;

/** The automatic-opening switch, read from the disk (another window may have changed it). */
export async function autoOpenTradeChecklistEnabled() {
  autoOpenShown = autoOpenEnabled(await qmStore.peekItem(AUTO_OPEN_KEY));
  return autoOpenShown;
}

export async function setAutoOpenTradeChecklist(on) {
  try {
    await qmStore.setItem(AUTO_OPEN_KEY, on ? 'true' : 'false');
    autoOpenShown = Boolean(on);
  } catch {
    toast('Could not save checklist preference.');
  }
  store.update('app');
}

/** The settings page's card: the checklist window and its automatic opening beside Charts. */
export function checklistSettingsCard() {
  return html`<div class="settings-sc" id="trade-checklist-card"><div class="settings-sc-h"><i class="ti ti-list-check"></i> Trade checklist</div>
<div class="settings-sc-body">
  <div class="settings-row"><button class="btn btn-sm" data-action="openTradingRulesWindow">Open trade checklist</button></div>
  <label class="settings-row"><input type="checkbox" data-change-action="setAutoOpenTradeChecklist"${autoOpenShown ? html` checked` : ''}> Automatically open trade checklist with charts</label>
</div></div>`;
}

/** Reads the switch for the card once the page has its store. */
export const refreshChecklistSetting = () =>
  autoOpenTradeChecklistEnabled().then(() => store.update('app'), (error) => console.warn('Checklist preference not read', error));

/** Opens the checklist beside the charts when the switch is on. */
export async function autoOpenTradeChecklist() {
  if (hasHost() && hasNativeWindows() && (await autoOpenTradeChecklistEnabled())) await openTradingRulesWindow();
}

// ---- the window ----

const criterionRow = (c, checked) => html`<label class="rule-row"><input type="checkbox" data-change-action="tickChecklistCriterion" data-criterion-id="${c.id}"${checked ? html` checked` : ''}>
  <span><b>${c.label}</b>${c.detail ? html`<span class="rule-detail">${c.detail}</span>` : ''}</span></label>`;

function stageMarkup(stage, title) {
  const list = (rules()?.criteria ?? []).filter((c) => (c.stage === 'exit' ? 'exit' : 'entry') === stage);
  const rows = list.length ? list.map((c) => criterionRow(c, rulesWindow.choices.checked.includes(c.id))) : html`<p class="hint">No ${stage} criteria set yet.</p>`;
  return html`<section class="rules-stage"><h3>${title}</h3>${rows}</section>`;
}

function checklistMarkup() {
  const profile = activeProfile();
  if (!profile || !rules()?.grades?.length) return html`<div class="rules-window"><p>${NO_RULES_TEXT}</p></div>`;
  const chosen = chosenGrade(rules(), rulesWindow.choices.gradeId);
  const chips = rules().grades.map((g) => {
    const colors = gradeChipColors(g.color);
    const on = g.id === chosen?.id;
    return html`<button type="button" class="chip grade${on ? ' on' : ''}" aria-pressed="${on ? 'true' : 'false'}" style="background:${colors.background};color:${colors.ink}" data-action="pickChecklistGrade" data-grade-id="${g.id}">${on ? '✓ ' : ''}${g.name}</button>`;
  });
  return html`<div class="rules-window">
  <div class="rules-head"><div><h2>Trade Checklist</h2><div class="hint">${profile.name} · <span id="rules-progress">${progressText(rules(), rulesWindow.choices)}</span></div></div>
    <button type="button" class="btn btn-sm" data-action="closeTradingRulesWindow">Close</button></div>
  ${stageMarkup('entry', 'Entry Checklist')}
  ${stageMarkup('exit', 'Exit Checklist')}
  <div class="fld"><label for="rules-note">Live note <span class="hint">(optional)</span></label>
    <textarea id="rules-note" class="inp" rows="3" data-autogrow maxlength="${FREE_TEXT_MAX_CHARS}" placeholder="What makes this trade valid or invalid?">${rulesWindow.choices.note}</textarea></div>
  <section class="rules-stage"><h3>Your manual grade</h3><div class="chips">${chips}</div>
    <p class="hint">Choose this yourself. Quillmark does not calculate the grade.</p></section>
  <div class="rules-actions"><button type="button" class="btn btn-primary" data-action="useChecklistInNewTrade">Use in New Trade</button>
  <p class="hint">This only prepares an optional assessment. It never places a trade.</p>
  <p class="rules-status" role="status">${rulesWindow.status}</p></div></div>`;
}

const redraw = () => store.update('app');

export const rulesWindowView = {
  id: RULES_VIEW,
  layout: 'full',
  mount(root, { listen: listenTo, subscribe }) {
    const draw = () => setMarkup(root, checklistMarkup());
    draw();
    subscribe(draw, { slice: 'app' });
    listenTo(root, 'input', (event) => {
      if (event.target.id === 'rules-note') rulesWindow.choices = { ...rulesWindow.choices, note: event.target.value };
    });
  },
};

export function tickCriterion(element) {
  rulesWindow.choices = withTick(rulesWindow.choices, element.dataset.criterionId, element.checked);
  const progress = document.getElementById('rules-progress');
  if (progress) progress.textContent = progressText(rules(), rulesWindow.choices);
}

export function pickGrade(id) {
  rulesWindow.choices = { ...rulesWindow.choices, gradeId: id };
  redraw();
}

export async function useInNewTrade() {
  const value = buildAssessment({ profileId: profileState.activeProfileId, rules: rules(), choices: rulesWindow.choices });
  try {
    await invoke('write_json', { key: ASSESSMENT_KEY, value });
    rulesWindow.status = 'Assessment ready. Open + New Trade in the main Quillmark window to use it.';
  } catch {
    rulesWindow.status = 'Could not prepare the assessment.';
  }
  redraw();
}

export async function closeRulesWindow() {
  await closeWindow(await whenConnected());
}

// Makes `id` this window's profile, read fresh from the store.
function useProfile(id) {
  profiles.loadGlobal();
  if (id && profileById(id)) openProfileInWindow(id);
  profilesChanged();
}

/**
 * Reads the sent profile's document afresh, before the window takes it: answers '' once read, or the line that says
 * it could not be (the window then stays on the profile it shows, its ticks and note kept, and follows the next one
 * sent).
 */
async function readSentProfile(id) {
  try {
    await qmStore.refreshItem(profileStorageKey(id));
    return '';
  } catch (error) {
    console.error('The checklist could not read the profile sent to it', error);
    const name = (profileId) => profileById(profileId)?.name ?? profileId;
    return `Could not read the profile "${name(id)}". The checklist stays on ${name(profileState.activeProfileId)}: ${String(error?.message ?? error)}`;
  }
}

async function readStored(key) {
  const text = await qmStore.peekItem(key).catch(() => null);
  return text === null ? null : JSON.parse(text);
}

/** The entry of a page routed as the trading-rules window. */
export async function bootTradingRulesWindow() {
  const id = new URLSearchParams(location.search).get('profileId');
  useProfile(id);
  document.body.classList.add(`theme-${store.get('app').theme}`, 'trading-rules-window');
  document.title = 'Quillmark — Trading Rules';
  rulesWindow.choices = freshChoices(rules());
  const draft = choicesFromDraft(await readStored(RULES_WINDOW_QUIT_DRAFT_KEY), { profileId: profileState.activeProfileId, rules: rules() });
  if (draft) rulesWindow.choices = draft;
  if (hasHost()) {
    // Profiles sent one after another (a quick switch back and forth) are read at once, and an earlier
    // read may answer last: only the profile sent last is taken.
    let sentLast = 0;
    await listen(CHECKLIST_PROFILE_EVENT, async ({ payload }) => {
      if (!payload?.profileId) return;
      const sent = ++sentLast;
      const unread = await readSentProfile(payload.profileId);
      if (sent !== sentLast) return;
      const shownProfileId = profileState.activeProfileId;
      if (unread) {
        rulesWindow.status = unread;
        redraw();
        return;
      }
      useProfile(payload.profileId);
      rulesWindow.choices = choicesForSentProfile({ shownProfileId, sentProfileId: payload.profileId, choices: rulesWindow.choices, rules: rules() });
      // An assessment line of the profile left behind says nothing about this one.
      if (shownProfileId !== profileState.activeProfileId) rulesWindow.status = '';
      redraw();
    });
  }
  navigate(RULES_VIEW);
}

/** What this window's quit keeps: its choices as the quit draft. */
export const rulesQuitParticipant = {
  steps: {
    'write-rules-draft': {
      order: 40,
      when: (label) => label === RULES_LABEL,
      run: async () => {
        if (!rulesWindow.choices || !profileState.activeProfileId) return true;
        await invoke('write_json', { key: RULES_WINDOW_QUIT_DRAFT_KEY, value: checklistDraft(profileState.activeProfileId, rulesWindow.choices) });
        return true;
      },
    },
  },
  recovery: (label) => (label === RULES_LABEL && rulesWindow.choices && profileState.activeProfileId
    ? { rulesDraft: checklistDraft(profileState.activeProfileId, rulesWindow.choices) } : {}),
};
