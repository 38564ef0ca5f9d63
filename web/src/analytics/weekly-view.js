// The review view (view "weekly"): one week with its cards, pairs, emotions, trades and reflection, or the
// side-by-side comparison of chosen weeks or months with their pickers.
import { bus, closeModal, pillH, showModal, store, toast } from '../app/index.js';
import { FREE_TEXT_MAX_CHARS, html, keepingFocus, setMarkup } from '../lib/index.js';
import {
  changeProfileDocument, flushTypedMember, profileState, profiles, typedMemberPending, typeProfileMember,
} from '../profiles/index.js';
import {
  canConfirmCompare, compareMonths, compareWeeks, findWeeklyReflection, getMonthsFromTrades, getWeeksFromTrades,
  monthsCompareHandOver, reviewMode, toggleCompareDraft, toggleSelectAllDraft, weekHandOver, weekReview, weeksCompareHandOver,
} from './reviews.js';
import { signedFixed, signedTone } from './analytics-format.js';
import { statsCardsMarkup } from './stats-cards.js';
import { analyticsTooltip, showTipsIn } from './tooltip.js';

const review = () => store.get('analytics');
const fields = () => profileState.extraFields || {};
const tradesText = (n) => `${n} ${n === 1 ? 'trade' : 'trades'}`;
const weekdayShort = (day) => (day ? day.slice(0, 3) : '');

/** The text the reflection box of a week shows: what was typed for it, else the guide text. */
export const reflectionText = (weekKey) =>
  findWeeklyReflection(profileState.weeklyReflections, weekKey) ?? profileState.weeklyReflectionPreset;

/** The week on show: the chosen one while some trade still falls in it, else the newest. */
function selectedWeek(weeks) {
  const chosen = review().selectedWeek;
  return weeks.some((w) => w.key === chosen) ? chosen : weeks[0]?.key || '';
}

function headerRow(weeks, months, weekKey, hasTrades) {
  const { selectedWeeks, selectedMonths } = review();
  const count = (list) => (list.length ? ` (${list.length})` : '');
  const picker = weeks.length
    ? html`<select class="weekly-select" aria-label="Week" data-change-action="selectWeek">${weeks.map((w) => html`<option value="${w.key}" ${w.key === weekKey ? 'selected' : ''}>${w.label}</option>`)}</select>`
    : html`<select class="weekly-select" aria-label="Week" disabled><option>No trades yet</option></select>`;
  return html`<div class="weekly-header week-selector"><label>Select week ${picker}</label>
    ${hasTrades ? html`<button class="btn btn-sm weekly-analyze" data-action="analyzeWeekInChat" data-week-key="${weekKey}"><i class="ti ti-sparkles"></i> Analyze in AI Coach</button>` : ''}
    ${weeks.length >= 2 ? html`<button class="btn btn-sm compare-weeks-open" data-action="openCompareWeeksModal">Compare Weeks${count(selectedWeeks)}</button>` : ''}
    ${months.length >= 2 ? html`<button class="btn btn-sm compare-months-open" data-action="openCompareMonthsModal">Compare Months${count(selectedMonths)}</button>` : ''}</div>`;
}

/** The weekly reflection box of a week; typing stores under the key the box carries. */
export function buildWeeklyReflectionSection(weekKey) {
  return html`<section class="weekly-reflection reflection-card"><div class="weekly-reflection-head"><h3>Weekly Reflection</h3>
    <button class="btn btn-sm" data-action="insertReflectionPreset" data-week-key="${weekKey}">Insert guide questions</button></div>
    <textarea class="weekly-reflection-text" aria-label="Weekly reflection" data-week-key="${weekKey}" rows="10" maxlength="${FREE_TEXT_MAX_CHARS}">${reflectionText(weekKey)}</textarea>
    <div class="weekly-note">Saved automatically as you type</div></section>`;
}

function tradeCard(trade) {
  return html`<div class="weekly-trade"><span class="weekly-pair">${trade.pair || '?'}</span>
    <button class="weekly-star${trade.starred ? ' on' : ''}" data-action="toggleWeeklyTradeStar" data-trade-id="${trade.id}" title="Star" aria-label="Star" aria-pressed="${trade.starred ? 'true' : 'false'}"><i class="ti ${trade.starred ? 'ti-star-filled' : 'ti-star'}"></i></button>
    ${pillH(trade.result)}<span class="weekly-day">${weekdayShort(trade.day)}</span><span class="weekly-date">${trade.date}</span>
    <button class="btn btn-sm weekly-edit" data-action="editTrade" data-trade-id="${trade.id}" title="Edit trade" aria-label="Edit trade"><i class="ti ti-pencil"></i></button></div>`;
}

function singleWeek(weeks, months) {
  const weekKey = selectedWeek(weeks);
  const r = weekKey ? weekReview(profileState.trades, weekKey) : null;
  const header = headerRow(weeks, months, weekKey, Boolean(r?.trades.length));
  if (!r || !r.trades.length) return html`${header}<div class="weekly-empty">No trades found for this week.</div>`;
  const pairs = r.byPair.length
    ? r.byPair.map((p) => html`<div class="weekly-row"><span>${p.pair}</span><span>${p.trades} <span class="profit">${p.wins}W</span> <span class="loss">${p.losses}L</span></span></div>`)
    : html`<div class="stat-none">No data</div>`;
  const emotions = r.emotions.length
    ? r.emotions.map((e) => html`<div class="weekly-row">${e.pair}: ${e.text}</div>`)
    : html`<div class="stat-none">No emotion data</div>`;
  return html`${header}<div class="weekly-title"><h2>${r.label}</h2>
    <div class="weekly-sub">${tradesText(r.trades.length)} this week (break even: ${r.breakEvens})</div></div>
    ${statsCardsMarkup(r.trades, fields())}
    <div class="weekly-columns breakdown-grid"><section class="weekly-box weekly-pairs"><h3>By Pair</h3>${pairs}</section>
      <section class="weekly-box weekly-emotions"><h3>Emotions</h3>${emotions}</section></div>
    <section class="weekly-box weekly-trades"><h3>Trades this week</h3>${r.newestFirst.map(tradeCard)}</section>
    ${buildWeeklyReflectionSection(weekKey)}`;
}

const sum1 = (value, unit) => (value === null
  ? html`<span>—</span>`
  : html`<span class="${signedTone(value, 1)}">${signedFixed(value, 1)}${unit}</span>`);

function comparisonView(kind, data) {
  const f = fields();
  const word = kind === 'weeks' ? 'week' : 'month';
  const exit = kind === 'weeks' ? 'exitCompareWeeks' : 'exitCompareMonths';
  const edit = kind === 'weeks' ? 'openCompareWeeksModal' : 'openCompareMonthsModal';
  const analyze = kind === 'weeks' ? 'analyzeWeeksCompareInChat' : 'analyzeMonthsCompareInChat';
  const cards = data.periods.map((p) => html`<div class="compare-card" data-key="${p.key}"><h4>${p.label}</h4>
    <div class="weekly-row"><span>Trades</span><span>${p.figures.trades}</span></div>
    <div class="weekly-row"><span>Win rate</span><span>${p.figures.winRate}%</span></div>
    <div class="weekly-row"><span>W / L / BE</span><span>${p.figures.wins} / ${p.figures.losses} / ${p.figures.breakEvens}</span></div>
    ${f.rMultiple !== false ? html`<div class="weekly-row"><span>Total R</span>${sum1(p.figures.totalR, 'R')}</div>` : ''}
    ${f.percentGain !== false ? html`<div class="weekly-row"><span>Total % Gain/Loss</span>${sum1(p.figures.totalPercent, '%')}</div>` : ''}</div>`);
  return html`<div class="weekly-header compare-${kind}"><button class="btn btn-sm" data-action="${edit}">Edit Selection</button>
    <button class="btn btn-sm" data-action="${exit}">Exit Compare</button>
    ${data.combined.trades.length ? html`<button class="btn btn-sm compare-analyze" data-action="${analyze}"><i class="ti ti-sparkles"></i> Compare these ${word}s in AI Coach</button>` : ''}</div>
    <div class="weekly-title"><h2>Combined: ${data.combined.periods} ${word}s selected</h2>
    <div class="weekly-sub">${tradesText(data.combined.trades.length)} across all selected ${word}s</div></div>
    ${statsCardsMarkup(data.combined.trades, f)}
    <h3>Side-by-side by ${word}</h3><div class="compare-cards">${cards}</div>`;
}

/** The review's markup for the current choice. */
export function weeklyMarkup() {
  const trades = profileState.trades;
  const mode = reviewMode(review());
  let body;
  if (mode === 'months') body = comparisonView('months', compareMonths(trades, review().selectedMonths));
  else if (mode === 'weeks') body = comparisonView('weeks', compareWeeks(trades, review().selectedWeeks));
  else body = singleWeek(getWeeksFromTrades(trades), getMonthsFromTrades(trades));
  return html`<div class="weekly-page">${body}</div>`;
}

// ---- pickers ----

const PICKERS = {
  weeks: { draft: 'compareWeeksDraft', chosen: 'selectedWeeks', list: () => getWeeksFromTrades(profileState.trades), word: 'week', title: 'Compare Weeks' },
  months: { draft: 'compareMonthsDraft', chosen: 'selectedMonths', list: () => getMonthsFromTrades(profileState.trades), word: 'month', title: 'Compare Months' },
};

function drawPicker(kind) {
  const p = PICKERS[kind];
  const draft = review()[p.draft];
  const list = p.list();
  const all = list.length > 0 && list.every((item) => draft.includes(item.key));
  const n = draft.length;
  const markup = html`<div class="modal-title">${p.title}</div><div class="compare-hint">Select 2 or more ${p.word}s to compare side by side.</div>
    <button class="btn btn-sm compare-select-all" data-action="toggleSelectAllCompare" data-kind="${kind}">${all ? 'Deselect All' : 'Select All'}</button>
    <div class="compare-list">${list.map((item) => html`<label class="compare-item"><input type="checkbox" data-kind="${kind}" data-key="${item.key}" data-change-action="toggleCompareDraft" ${draft.includes(item.key) ? 'checked' : ''}> ${item.label}</label>`)}</div>
    <div class="modal-actions"><button class="btn" data-action="closeModal">Cancel</button>
    <button class="btn btn-primary compare-confirm" data-action="confirmCompare" data-kind="${kind}" ${canConfirmCompare(draft) ? '' : 'disabled'}>Compare ${n} ${p.word}${n === 1 ? '' : 's'}</button></div>`;
  // The open picker is drawn again in its box, so the box ticked by keyboard keeps the focus.
  const box = document.querySelector(`#modal .modal-box[data-picker="${kind}"]`);
  if (box) {
    keepingFocus(box, () => setMarkup(box, markup));
    return;
  }
  showModal(markup).querySelector('.modal-box').dataset.picker = kind;
}

// The drafts are working state of the open dialog only; no screen draws from them, so they change quietly.
function setDraft(kind, next) {
  review()[PICKERS[kind].draft] = next;
  drawPicker(kind);
}

function confirmPicker(kind) {
  const p = PICKERS[kind];
  const draft = review()[p.draft];
  if (!canConfirmCompare(draft)) return;
  closeModal();
  store.update('analytics', { [p.chosen]: [...draft] });
}

// ---- reflection ----

// The box shows `text`, its caret and selection kept where they were (moved back when the text is shorter).
function replaceKeepingCaret(box, text) {
  const { selectionStart: start, selectionEnd: end, scrollTop } = box;
  box.value = text;
  box.setSelectionRange(Math.min(start, text.length), Math.min(end, text.length));
  box.scrollTop = scrollTop;
}

// A reflection is that week's key of the reflections, saved as the trader types (after a pause,
// on blur, before the page goes) with a draft meanwhile.
const storeReflection = (weekKey, text) => typeProfileMember(['weeklyReflections', weekKey], text);

// The guide questions go after what the week's reflection already says (in place of an empty box or of
// the guide text shown for a week never written in), as an edit of the box itself, so Ctrl+Z takes them
// back like any typing; the box keeps the caret after them.
function insertPreset(element) {
  const weekKey = element.dataset.weekKey;
  const box = element.closest('.weekly-reflection')?.querySelector('.weekly-reflection-text');
  if (!box) return;
  const preset = profileState.weeklyReflectionPreset;
  const written = box.value.trim() !== '' && box.value !== preset;
  box.focus();
  if (written) box.setSelectionRange(box.value.length, box.value.length);
  else box.select();
  const separator = !written || box.value.endsWith('\n\n') ? '' : box.value.endsWith('\n') ? '\n' : '\n\n';
  document.execCommand('insertText', false, `${separator}${preset}`);
  storeReflection(weekKey, box.value);
  flushTypedMember();
  toast('Guide questions inserted');
}

function toggleStar(id) {
  const index = profileState.trades.findIndex((t) => String(t?.id) === id);
  if (index < 0) return;
  const trades = [...profileState.trades];
  trades[index] = { ...trades[index], starred: !trades[index].starred };
  changeProfileDocument({ trades });
  profiles.saveProfileEdits([trades[index]]).catch(() => {});
}

// ---- hand-over to the coach ----

/** Asks the coach about a week or a comparison: the coach takes the period's context for its next question. */
const askCoach = ({ context, question }, period) => bus.emit('reviews:ask-coach', { [period]: context, question });

export const weeklyActions = {
  selectWeek: (element) => store.update('analytics', { selectedWeek: element.value }),
  openCompareWeeksModal: () => setDraft('weeks', [...review().selectedWeeks]),
  openCompareMonthsModal: () => setDraft('months', [...review().selectedMonths]),
  toggleCompareDraft: (element) => {
    const kind = element.dataset.kind;
    setDraft(kind, toggleCompareDraft(review()[PICKERS[kind].draft], element.dataset.key, element.checked));
  },
  toggleSelectAllCompare: (element) => {
    const kind = element.dataset.kind;
    setDraft(kind, toggleSelectAllDraft(review()[PICKERS[kind].draft], PICKERS[kind].list().map((item) => item.key)));
  },
  confirmCompare: (element) => confirmPicker(element.dataset.kind),
  exitCompareWeeks: () => store.update('analytics', { selectedWeeks: [] }),
  exitCompareMonths: () => store.update('analytics', { selectedMonths: [] }),
  insertReflectionPreset: (element) => insertPreset(element),
  toggleWeeklyTradeStar: (element) => toggleStar(element.dataset.tradeId),
  analyzeWeekInChat: (element) => askCoach(weekHandOver(element.dataset.weekKey), 'week'),
  analyzeWeeksCompareInChat: () => askCoach(weeksCompareHandOver(review().selectedWeeks), 'week'),
  analyzeMonthsCompareInChat: () => askCoach(monthsCompareHandOver(review().selectedMonths), 'month'),
};

export const weeklyView = {
  id: 'weekly',
  mount(root, { listen, subscribe }) {
    // What the page was drawn from besides the reflections: a change of these alone needs a new drawing.
    let drawnFrom = [];
    const draw = () => {
      drawnFrom = [profileState.trades, profileState.extraFields];
      setMarkup(root, weeklyMarkup());
    };
    draw();
    subscribe(draw, { slice: 'analytics' });
    // While a reflection is typed the page is not drawn again under the caret; what is typed is stored.
    // The caret may rest in the box while the trader writes in another window: that window's text for the
    // week then replaces the box's in place once nothing typed here waits, so the next key builds on it
    // rather than saving the older text back, and the rest of the page is drawn when the box is left.
    const typingBox = () => {
      const box = document.activeElement?.closest?.('.weekly-reflection-text');
      return box && root.contains(box) ? box : null;
    };
    let heldBack = false;
    let pressed = false;
    subscribe(() => {
      const box = typingBox();
      if (!box) {
        draw();
        return;
      }
      if (drawnFrom[0] !== profileState.trades || drawnFrom[1] !== profileState.extraFields) heldBack = true;
      const stored = reflectionText(box.dataset.weekKey);
      if (box.value !== stored && !typedMemberPending()) replaceKeepingCaret(box, stored);
    }, { slice: 'profiles' });
    // Drawn once the focus has landed (so the control it moved to is found again in the new markup) and no
    // button is held down (a click on a control drawn away under the pointer would be lost).
    const drawHeldBack = () => setTimeout(() => {
      if (!heldBack || pressed || typingBox() || !root.isConnected) return;
      heldBack = false;
      keepingFocus(root, draw);
    }, 0);
    listen(document, 'pointerdown', () => {
      pressed = true;
    }, { capture: true });
    listen(document, 'pointerup', () => {
      pressed = false;
      if (heldBack) drawHeldBack();
    }, { capture: true });
    listen(root, 'input', (event) => {
      const box = event.target instanceof Element ? event.target.closest('.weekly-reflection-text') : null;
      if (box) storeReflection(box.dataset.weekKey, box.value);
    });
    listen(root, 'focusout', (event) => {
      if (!(event.target instanceof Element && event.target.closest('.weekly-reflection-text'))) return;
      flushTypedMember();
      if (heldBack) drawHeldBack();
    });
    showTipsIn(root, listen);
    return () => analyticsTooltip.hide();
  },
};
