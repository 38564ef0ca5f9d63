// The journal view: statistics, the trade calendar, the toolbar (search, date picker, filters,
// selection), the trade list drawn progressively, and the actions on trades (star, delete).
import { bus, closeModal, pillH, showModal, slotMarkup, store, toast } from '../app/index.js';
import { statsCardsMarkup } from '../analytics/index.js';
import { fitFigures, html, keepingFocus, localDateText, memoizeLast, nextTurn, replaceWithMarkup, setMarkup } from '../lib/index.js';
import {
  TRADES_DELETED_EVENT, activeProfile, changeProfileDocument, profileSnapshotOf, profileState, profiles, qmStore,
} from '../profiles/index.js';
import { emit, hasHost } from '../platform/index.js';
import { tradeIdText } from '../trades/index.js';
import {
  calendarDayClicked, calendarMonthShown, journalDateBadge, pickerDateClicked, pickerHint, pickerOpeningMonth,
  pickerToday, shiftMonth, tradeCalendarData, latestTradeMonth,
} from './calendar.js';
import { DELETION_NOT_SAVED_MESSAGE, deletionChanges, planTradeDeletion, tradeDeletionToken } from './deletion.js';
import {
  countActiveJournalFilters, emptyJournalFilters, journalFilterGroups, journalFiltersButtonLabel, withFilterOption,
  withStarredFilter,
} from './filters.js';
import {
  FIRST_CARDS, cardsFillingView, journalCardFacts, journalEmptyText, journalRowReader, keptCardPlan, tradesWithStarToggled,
} from './list.js';
import { hasJournalSearchText, journalSearchText } from './search.js';
import { deleteOneQuestion, deleteSelectedQuestion, selectAllTrades, selectionLabel, withSelectionToggled } from './selection.js';
import { journalState } from './journal-state.js';
import { patchNode, sameShape } from './patch-node.js';

/** Bus event of a saved deletion in this window: {profileId, evidenceKeys} ("profile|execution" of reversed executions). */
export const TRADES_DELETED_BUS_EVENT = 'journal:trades-deleted';

export { FIRST_CARDS };
export const MORE_CARDS = 60;

const SEARCH_PLACEHOLDER = 'Search pair, date, day, result, direction, session…';
const SEARCH_TOOLTIP = 'Dates: October 1 2026, 01/10/26 (day/month/year), or 2026-10-01';

const today = () => localDateText();

// What decides which trades the list shows, apart from the trades themselves.
const listQuery = () => ({
  filters: journalState.journalFilters,
  dateFrom: journalState.calendarDateFilter,
  dateTo: journalState.calendarDateTo,
  search: journalState.search,
});
const sameQuery = (a, b) => !!b && Object.keys(a).every((key) => a[key] === b[key]);

// ---- statistics ----

// The same cards as the weekly review: totals, weekday, session and direction breakdowns, R and percent totals.
// Kept while the trade list and the fields shown stay the same: a change of a trade replaces the list.
const statsOf = memoizeLast((trades, session, rMultiple, percentGain) =>
  html`<div id="journal-stats">${statsCardsMarkup(trades, { session, rMultiple, percentGain })}</div>`);

function statsMarkup() {
  const fields = profileState.extraFields || {};
  return statsOf(profileState.trades, fields.session, fields.rMultiple, fields.percentGain);
}

// ---- calendar ----

// The weekday names over both calendars' columns, Sunday first like their grids.
const weekdayHead = html`${['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'].map((d) => html`<div class="cal-dow">${d}</div>`)}`;

// Kept while what it shows stays the same: the search typed redraws the list, not the calendar.
const calendarOf = memoizeLast((trades, cursor, dateFrom, dateTo, isBacktest, todayText, showPnl, currency) => {
  const month = calendarMonthShown(cursor, trades, todayText);
  const data = tradeCalendarData(trades, month, { today: todayText, dateFrom, dateTo, isBacktest, showPnl, currency });
  const cells = data.weeks.flat().map((c) => {
    if (!c) return html`<div class="cal-cell empty"></div>`;
    const cls = `cal-cell${c.today ? ' today' : ''}${c.selected || c.inRange ? ' sel' : ''}${c.tone ? ` ${c.tone}` : ''}`;
    return html`<button type="button" class="${cls}" title="${c.tooltip}" aria-pressed="${c.selected || c.inRange ? 'true' : 'false'}" data-action="selectTradeCalendarDate" data-date="${c.date}"><b>${c.day}</b>${c.count ? html`<small>${c.countLabel}</small><small>${c.winRateLabel}</small>` : ''}${c.pnlLabel ? html`<small class="cal-pnl" title="${c.pnlLabel}" data-short="${c.pnlShortLabel}" data-shorter="${c.pnlShorterLabel}">${c.pnlLabel}</small>` : ''}</button>`;
  });
  return html`<div class="trade-calendar" id="journal-calendar"><div class="cal-head">
    <button type="button" class="btn btn-sm" data-action="changeTradeCalendarMonth" data-delta="-1" aria-label="Previous month">‹</button>
    <b>${data.title}</b>
    <button type="button" class="btn btn-sm" data-action="jumpTradeCalendarToLatest">Latest trades</button>
    <button type="button" class="btn btn-sm" data-action="changeTradeCalendarMonth" data-delta="1" aria-label="Next month">›</button>
    ${dateFrom ? html`<button type="button" class="btn btn-sm" data-action="clearTradeCalendarDate">Clear day</button>` : ''}
    ${isBacktest ? html`<button type="button" class="btn btn-sm${showPnl ? ' on' : ''}" aria-pressed="${showPnl ? 'true' : 'false'}" data-action="toggleTradeCalendarPnl">P&amp;L</button>` : ''}
  </div><div class="cal-grid">${weekdayHead}${cells}</div></div>`;
});

const calendarMarkup = () => calendarOf(
  profileState.trades, journalState.calendarMonthCursor, journalState.calendarDateFilter, journalState.calendarDateTo,
  activeProfile()?.type === 'backtest', today(), Boolean(profileState.backtestState?.calendarShowPnl),
  profileState.backtestState?.currency || 'USD',
);

function pickerMarkup() {
  const picker = journalState.picker;
  if (!picker) return '';
  const data = tradeCalendarData(profileState.trades, picker.month, {
    today: today(), dateFrom: picker.pending || journalState.calendarDateFilter, dateTo: picker.pending ? '' : journalState.calendarDateTo,
  });
  const cells = data.weeks.flat().map((c) => (c
    ? html`<button type="button" class="cal-cell${c.selected || c.inRange ? ' sel' : ''}" aria-pressed="${c.selected || c.inRange ? 'true' : 'false'}" data-action="selectJournalPickerDate" data-date="${c.date}">${c.day}</button>`
    : html`<div class="cal-cell empty"></div>`));
  return html`<div class="date-picker" id="journal-date-picker"><div><b>Select trade dates</b></div>
    <div class="cal-head"><button type="button" class="btn btn-sm" data-action="moveJournalPickerMonth" data-delta="-1" aria-label="Previous month">‹</button><b>${data.title}</b><button type="button" class="btn btn-sm" data-action="moveJournalPickerMonth" data-delta="1" aria-label="Next month">›</button></div>
    <div class="cal-grid">${weekdayHead}${cells}</div><div class="hint">${pickerHint(picker.pending)}</div>
    <div><button type="button" class="btn btn-sm" data-action="clearTradeCalendarDate">Clear dates</button><button type="button" class="btn btn-sm" data-action="journalPickerToday">Today</button></div></div>`;
}

// ---- list ----

const isSelected = (id) => journalState.selMode && journalState.selIds.has(id);

function cardMarkup(trade) {
  const f = journalCardFacts(trade);
  const selected = isSelected(f.id);
  return html`<div class="trade-card${selected ? ' selected' : ''}" data-action="openTradeCard" data-trade-id="${f.id}">
  ${journalState.selMode ? html`<span class="sel-mark">${selected ? '✓' : ''}</span>` : ''}
  <b class="tc-pair">${f.pair}</b>
  <button type="button" class="star star-toggle${f.starred ? ' on' : ''}" title="${f.starLabel}" aria-label="${f.starLabel}" data-action="toggleStar" data-trade-id="${f.id}"><i class="ti ti-star${f.starred ? '-filled' : ''}"></i></button>
  ${pillH(trade.result)}
  ${f.direction ? html`<span class="dir ${f.direction === 'Long' ? 'win' : 'loss'}">${f.direction}</span>` : ''}
  ${f.simulated ? html`<span class="badge">Simulated</span>` : ''}
  <span class="tc-day">${f.weekday}</span> <span class="tc-date">${f.date}</span>
  <span class="tc-count" title="Images"><i class="ti ti-photo"></i> ${f.images}</span>
  <span class="tc-count" title="Links"><i class="ti ti-link"></i> ${f.links}</span>
  <span class="tc-actions"><button type="button" class="btn btn-sm" data-action="openTrade" data-trade-id="${f.id}">Edit</button>
  <button type="button" class="btn btn-sm" data-action="analyzeTrade" data-trade-id="${f.id}">Analyze</button>
  <button type="button" class="btn btn-sm btn-danger" data-action="askDeleteTrade" data-trade-id="${f.id}">Delete</button></span>
</div>`;
}

const moreMarker = (from) => html`<div class="journal-more" data-from="${from}"></div>`;

// The list's `first` cards, each card's markup, and what follows them (the end marker, or the text of an empty
// list); the rows below them are not read yet.
function listContent(reader, first) {
  const rows = reader.readTo(first + 1);
  if (!rows.length) return { cards: [], rest: html`<div class="empty">${journalEmptyText(profileState.trades.length)}</div>` };
  return { cards: rows.slice(0, first).map(cardMarkup), rest: rows.length > first ? moreMarker(first) : '' };
}

// The window's height and the list's top in it as last noted (noteListView). A screen drawn anew takes the list
// to stand where it stood when last seen: when it stands higher, the cards missing below are drawn the next frame.
let seenView = null;

/**
 * Notes the window's height and where the drawn list's top stands in it. Read when the page's layout is up to
 * date anyway (the frame after a drawing, a scroll, a resize), so a drawing never waits for a layout to learn it.
 */
export function noteListView() {
  const list = document.getElementById('journal-list');
  if (list?.isConnected) seenView = { height: window.innerHeight, listTop: list.getBoundingClientRect().top };
}

// The view the list is drawn in: as last noted, else the window's height alone; none without a window.
function listView() {
  if (seenView) return seenView;
  return typeof window !== 'undefined' && window.innerHeight > 0 ? { height: window.innerHeight } : null;
}

const listMarkup = ({ cards, rest }) => html`${cards}${rest}`;

// The markup each card node of the list was drawn from, for the first cards of a list drawn.
const cardDrawnFrom = new WeakMap();

/**
 * Draws the list's first cards into `list`, keeping the node of every card already drawn from the same markup
 * where it stands (no new layout or paint for it, and its focus stays); the other cards take over the nodes of
 * cards that leave, changed in place, or are made in one go, and are put in their places; what follows the
 * cards is drawn anew, and nodes no card uses leave.
 */
function drawListKeepingCards(list, { cards, rest }) {
  const drawn = [...list.children].filter((node) => cardDrawnFrom.has(node));
  if (!drawn.length || !cards.length) {
    setMarkup(list, listMarkup({ cards, rest }));
    recordDrawnCards([...list.children], cards);
    return;
  }
  const plan = keptCardPlan(drawn.map((node) => cardDrawnFrom.get(node)), cards.map(String));
  const made = cards.filter((_, i) => plan[i] < 0);
  // Parsed in an element of the page's own document (a template's inert one costs more to parse into).
  const holder = document.createElement('div');
  setMarkup(holder, html`${made}${rest}`);
  const madeNodes = [...holder.children];
  // A card that leaves is taken over by a new card of its shape, changed in place; one holding the focus leaves,
  // so the focus never moves to another trade's card.
  const keptAt = new Set(plan);
  const focused = document.activeElement;
  const leaving = drawn.filter((node, i) => !keptAt.has(i) && !node.contains(focused));
  let madeAt = 0;
  const takenOver = (markup) => {
    const model = madeNodes[madeAt++];
    const at = leaving.findIndex((node) => sameShape(node, model));
    if (at < 0) {
      cardDrawnFrom.set(model, String(markup));
      return model;
    }
    const [node] = leaving.splice(at, 1);
    patchNode(node, model);
    cardDrawnFrom.set(node, String(markup));
    return node;
  };
  const nodes = plan.map((keep, i) => (keep < 0 ? takenOver(cards[i]) : drawn[keep]));
  const kept = new Set(nodes);
  for (const node of [...list.childNodes]) if (!kept.has(node)) node.remove();
  let next = list.firstChild;
  for (const node of nodes) {
    if (node === next) next = node.nextSibling;
    else list.insertBefore(node, next);
  }
  list.append(...madeNodes.slice(made.length));
}

function recordDrawnCards(nodes, cards) {
  cards.forEach((markup, i) => {
    if (nodes[i]) cardDrawnFrom.set(nodes[i], String(markup));
  });
}

// The rows shown, read as far as the list was drawn; how many cards a drawing of the list draws at once
// (cardsFillingView); how many of the rows the drawn list holds, and the parts of the screen as drawn
// (journalScreen) while nothing but this module changed them since.
let shown = journalRowReader([]);
let firstCards = FIRST_CARDS;
let drawnCards = 0;
let drawnParts = null;
let drawnQuery = null;

/** Draws the next cards when the marker at the end of the list comes near the view. */
export function drawMoreCards(marker) {
  const from = Number(marker.dataset.from) || 0;
  const end = from + MORE_CARDS;
  const rows = shown.readTo(end + 1);
  const next = rows.slice(from, end).map(cardMarkup);
  drawnCards = Math.min(end, rows.length);
  // The marker is the list's last child: the cards drawn now take its place.
  const list = marker.parentElement;
  const before = list ? list.children.length - 1 : 0;
  replaceWithMarkup(marker, html`${next}${end < rows.length ? moreMarker(end) : ''}`);
  if (list) recordDrawnCards([...list.children].slice(before), next);
  if (drawnParts) drawnParts.later = laterCardsKey();
}

function selectionBar() {
  if (!journalState.selMode) return '';
  return html`<div class="sel-bar"><span>${selectionLabel(journalState.selIds, profileState.trades)}</span>
    <button type="button" class="btn btn-sm" data-action="selectAllTrades">All</button>
    <button type="button" class="btn btn-sm" data-action="clearTradeSelection">Clear</button>
    <button type="button" class="btn btn-sm btn-danger" data-action="deleteSelectedTrades">Delete selected</button>
    <button type="button" class="btn btn-sm" data-action="toggleSelMode">Cancel</button></div>`;
}

// The search box shows `search`: the drawn box already holds what was typed, so the text it shows is left
// out of what decides whether the controls are drawn again (see journalScreen).
function toolbarMarkup(search) {
  const count = countActiveJournalFilters(journalState.journalFilters, { dateFilter: journalState.calendarDateFilter });
  const badge = journalDateBadge(journalState.calendarDateFilter, journalState.calendarDateTo);
  return html`<div class="journal-toolbar">
    <input id="fs" class="inp" type="search" aria-label="Search trades" placeholder="${SEARCH_PLACEHOLDER}" title="${SEARCH_TOOLTIP}" value="${search}" autocomplete="off">
    <button type="button" class="btn btn-sm" id="journal-calendar-btn" data-action="openJournalCalendarFilter"><i class="ti ti-calendar"></i> Calendar</button>
    <button type="button" class="btn btn-sm" id="journal-filters-btn" data-action="openJournalFiltersModal">${journalFiltersButtonLabel(count)}</button>
    <button type="button" class="btn btn-sm${journalState.selMode ? ' on' : ''}" id="tour-select-btn" data-action="toggleSelMode"><i class="ti ti-checkbox"></i> Select</button>
    ${slotMarkup('journal:toolbar')}
  </div>
  <div id="journal-picker-slot">${pickerMarkup()}</div>
  ${badge ? html`<button type="button" class="badge date-badge" data-action="clearTradeCalendarDate">${badge}</button>` : ''}
  ${selectionBar()}`;
}

// What decides a card's markup (its facts, result and selection), without building it.
function cardKey(trade) {
  const f = journalCardFacts(trade);
  return `${Object.values(f).join('\u0001')}\u0001${trade.result}\u0001${isSelected(f.id)}`;
}

// What decides the cards the list drew after its first ones as it scrolled, and whether its end marker
// shows; the cards not drawn yet are drawn from the rows shown when the marker comes into view.
const laterCardsKey = () =>
  `${journalState.selMode}\u0002${shown.readTo(drawnCards + 1).length > drawnCards}\u0002${shown.rows.slice(firstCards, drawnCards).map(cardKey).join('\u0002')}`;

/**
 * The journal list screen: its markup and its parts, each the markup of one element (the review slot's
 * entries have none of their own; the controls' part leaves out the text of the search box, which the box
 * itself holds as typed) and, as `later`, what decides the cards drawn as the list scrolls; `query` decides
 * which trades it lists (a drawing of the same query keeps the cards drawn so far); `text` tells it
 * apart from another screen. Equal parts draw the same, so a change redraws only the parts it changed
 * (`drawJournalScreen`).
 */
export function journalScreen() {
  const query = listQuery();
  // While the same rows stay drawn, a drawing keeps every card drawn so far: the view it last noted may be
  // older than a scroll or a resize, and a card in the view must not leave under the trader's eyes.
  const kept = drawnParts && sameQuery(query, drawnQuery) ? drawnCards : 0;
  firstCards = Math.max(cardsFillingView(listView()), kept);
  shown = journalRowReader(profileState.trades, query);
  const content = listContent(shown, firstCards);
  const parts = {
    stats: statsMarkup(),
    calendar: calendarMarkup(),
    review: html`${slotMarkup('journal:review')}`,
    controls: toolbarMarkup(''),
    list: listMarkup(content),
    later: laterCardsKey(),
  };
  return {
    parts,
    content,
    query,
    // Built only when the whole screen is drawn.
    get markup() {
      return html`<div class="journal">${parts.stats}${parts.calendar}${parts.review}<div id="journal-controls">${toolbarMarkup(journalState.search)}</div>
    <div class="trade-list" id="journal-list">${parts.list}</div></div>`;
    },
    get text() {
      return Object.values(parts).join('\u0003');
    },
  };
}

/** The journal list screen's markup. */
export const journalMarkup = () => journalScreen().markup;

/** The list was drawn anew: its first cards only. */
function listDrawn() {
  drawnCards = Math.min(firstCards, shown.rows.length);
}

/**
 * Draws `screen` (journalScreen) into `root`: the parts that differ from those drawn, or all of it when
 * nothing of this screen is drawn or the review slot changed (its entries have no element of their own).
 * Answers whether the list was drawn anew.
 */
export function drawJournalScreen(root, screen) {
  const { parts } = screen;
  const drawn = drawnParts;
  drawnParts = parts;
  drawnQuery = screen.query;
  const changed = (name) => String(parts[name]) !== String(drawn[name]);
  if (!drawn || changed('review')) {
    setMarkup(root, screen.markup);
    fitFigures(root.querySelector('#journal-calendar'));
    recordDrawnCards([...root.querySelector('#journal-list').children], screen.content.cards);
    listDrawn();
  } else {
    // A day picked, a month turned or the picker opened from the keyboard leaves the focus on that control.
    const controlsHadFocus = root.querySelector('#journal-controls').contains(document.activeElement);
    keepingFocus(root, () => {
      if (changed('stats')) replaceWithMarkup(root.querySelector('#journal-stats'), parts.stats);
      if (changed('calendar')) {
        replaceWithMarkup(root.querySelector('#journal-calendar'), parts.calendar);
        // Measured only when drawn: the amounts too wide for their day are shown short.
        fitFigures(root.querySelector('#journal-calendar'));
      }
      if (changed('controls')) setMarkup(root.querySelector('#journal-controls'), toolbarMarkup(journalState.search));
    });
    // The picker closed under the date picked in it: the keyboard goes back to the button that opened it.
    if (controlsHadFocus && !root.contains(document.activeElement)) root.querySelector('#journal-calendar-btn')?.focus({ preventScroll: true });
    if (!changed('list') && !changed('later')) return false;
    drawListKeepingCards(root.querySelector('#journal-list'), screen.content);
    listDrawn();
  }
  parts.later = laterCardsKey();
  return true;
}

// The screen as drawn while the editor takes its place: its nodes, kept with what they show.
let setAside = null;

/** Something else is drawn in the screen's place: the next drawing draws all of it. */
export function forgetDrawnScreen() {
  drawnParts = null;
  setAside = null;
}

/**
 * The editor takes the screen's place in `root`: the screen's nodes are set aside as drawn, so that when
 * the editor closes (`bringBackJournalScreen`) only what changed meanwhile is drawn again.
 */
export function setJournalScreenAside(root) {
  if (setAside) return;
  setAside = drawnParts ? [...root.childNodes] : [];
  for (const node of setAside) node.remove();
}

/** The editor left `root`: the screen set aside takes its place again, or nothing when none was drawn. */
export function bringBackJournalScreen(root) {
  const nodes = setAside;
  setAside = null;
  if (!nodes?.length) {
    drawnParts = null;
    return;
  }
  root.replaceChildren(...nodes);
}

// ---- search texts ----

const SEARCH_TEXTS_PER_TURN = 500;
let searchTextsReadFor = null;

/**
 * Reads every trade's search text ahead, a few hundred trades a turn, so the first letter typed finds them
 * kept instead of reading every trade on that key. Stops when the trade list is replaced; the next drawing
 * reads the new list (the texts of trades that kept their objects are kept already).
 */
export async function readSearchTextsAhead() {
  const trades = profileState.trades;
  if (trades === searchTextsReadFor) return;
  searchTextsReadFor = trades;
  const missing = trades.filter((trade) => !hasJournalSearchText(trade));
  for (let from = 0; from < missing.length; from += SEARCH_TEXTS_PER_TURN) {
    await nextTurn();
    if (profileState.trades !== trades) return;
    for (const trade of missing.slice(from, from + SEARCH_TEXTS_PER_TURN)) journalSearchText(trade);
  }
}

// ---- state changes ----

const changeJournal = (change) => store.update('journal', change);

/** The search box's text: the view draws the list again (the box itself keeps what was typed and its focus). */
export const searchTyped = (text) => changeJournal({ search: text });

// The date range shown and filtered by; `extra` changes other journal state in the same update.
function setDateFilter({ dateFrom, dateTo, cursor }, extra = {}) {
  changeJournal({ calendarDateFilter: dateFrom, calendarDateTo: dateTo, ...(cursor !== undefined ? { calendarMonthCursor: cursor } : {}), ...extra });
}

export function selectCalendarDate(date) {
  setDateFilter(calendarDayClicked({ dateFrom: journalState.calendarDateFilter, dateTo: journalState.calendarDateTo }, date));
}

export function clearCalendarDate() {
  setDateFilter({ dateFrom: '', dateTo: '' }, { picker: null });
}

export function changeCalendarMonth(delta) {
  const month = calendarMonthShown(journalState.calendarMonthCursor, profileState.trades, today());
  changeJournal({ calendarMonthCursor: shiftMonth(month, delta) });
}

/** The backtest calendar's "P&L" switch: kept in the backtest state (the object a running session holds) and saved. */
export async function toggleCalendarPnl() {
  const state = profileState.backtestState;
  if (!state) return;
  state.calendarShowPnl = !state.calendarShowPnl;
  changeProfileDocument({}, { backtest: state });
  await profiles.saveProfileEdits([], ['backtestState']);
}

export function jumpCalendarToLatest() {
  changeJournal({ calendarMonthCursor: latestTradeMonth(profileState.trades) });
}

export function togglePicker() {
  if (journalState.picker) {
    changeJournal({ picker: null });
    return;
  }
  const defaultMonth = calendarMonthShown(null, profileState.trades, today());
  const month = pickerOpeningMonth({ dateFrom: journalState.calendarDateFilter, cursor: journalState.calendarMonthCursor, defaultMonth });
  changeJournal({ picker: { month, pending: '' } });
}

export function closePicker() {
  if (journalState.picker) changeJournal({ picker: null });
}

export function pickerDate(date) {
  const picker = journalState.picker;
  if (!picker) return;
  const { pendingStart, done } = pickerDateClicked(picker.pending, date);
  if (done) setDateFilter(done, { picker: null });
  else changeJournal({ picker: { ...picker, pending: pendingStart } });
}

export function pickerMonth(delta) {
  const picker = journalState.picker;
  if (picker) changeJournal({ picker: { ...picker, month: shiftMonth(picker.month, delta) } });
}

export function pickerTodayClicked() {
  setDateFilter(pickerToday(today()), { picker: null });
}

// ---- filters dialog ----

function filtersDialogMarkup() {
  const filters = journalState.journalFilters;
  const groups = journalFilterGroups(profileState.trades, filters, { showSession: profileState.extraFields.session });
  const groupMarkup = groups.map((g) => html`<fieldset class="filter-group"><legend>${g.title}</legend>${g.options.map((o) => html`<label><input type="checkbox" data-change-action="toggleJournalFilterOption" data-category="${g.category}" data-value="${o.value}"${o.checked ? html` checked` : ''}> ${o.value}</label>`)}</fieldset>`);
  return html`<h3>Filters</h3><p class="hint">Select any combination within each section — check multiple boxes to match any of them. Combine with the search bar for even more specific results.</p>
    ${groupMarkup}
    <label><input type="checkbox" data-change-action="toggleJournalStarredFilter"${filters.starred ? html` checked` : ''}> Starred trades only</label>
    <div class="modal-actions"><button class="btn" data-action="clearJournalFilters">Clear all</button><button class="btn btn-primary" data-action="closeModal">Done</button></div>`;
}

export function openFilters() {
  showModal(filtersDialogMarkup(), 'modal-filters');
}

function filtersChanged(filters, extra = {}) {
  changeJournal({ journalFilters: filters, ...extra });
  const box = document.querySelector('#modal .modal-box');
  if (box) keepingFocus(box, () => setMarkup(box, filtersDialogMarkup()));
}

/** The journal's filters; another feature changes them only through `setJournalFilters`. */
export const journalFilters = () => journalState.journalFilters;
export const setJournalFilters = (filters) => changeJournal({ journalFilters: filters });

export const toggleFilterOption = (category, value, checked) =>
  filtersChanged(withFilterOption(journalState.journalFilters, category, value, checked));
export const toggleStarredFilter = (checked) => filtersChanged(withStarredFilter(journalState.journalFilters, checked));
export const clearFilters = () => filtersChanged(emptyJournalFilters(), { calendarDateFilter: '', calendarDateTo: '' });

// ---- selection ----

export const toggleSelMode = () => changeJournal((s) => ({ selMode: !s.selMode, selIds: new Set() }));
export const toggleSelected = (id) => changeJournal({ selIds: withSelectionToggled(journalState.selIds, id) });
export const selectAll = () => changeJournal({ selIds: selectAllTrades(profileState.trades) });
export const clearSelection = () => changeJournal({ selIds: new Set() });

// ---- star ----

export async function toggleStar(id) {
  changeProfileDocument({ trades: tradesWithStarToggled(profileState.trades, id) });
  const starred = profileState.trades.find((t) => tradeIdText(t?.id) === tradeIdText(id));
  if (starred) await profiles.saveProfileEdits([starred]).catch(() => {});
}

// ---- deletion ----

let pendingDeletion = null;

function askDeletion(ids, question, fromSelection) {
  pendingDeletion = { ids, fromSelection };
  showModal(html`<h3>${question.title}</h3>${question.pair ? html`<p><b>${question.pair}</b> · ${question.date}</p>` : ''}<p>${question.text}</p>
    <div class="modal-actions"><button class="btn" data-action="closeModal">Cancel</button>
    <button class="btn btn-danger" data-action="confirmTradeDeletion">${question.confirm || 'Delete'}</button></div>`);
}

export function askDeleteOne(id) {
  const trade = profileState.trades.find((t) => tradeIdText(t?.id) === tradeIdText(id));
  if (trade) askDeletion([tradeIdText(id)], deleteOneQuestion(trade), false);
}

export function askDeleteSelected() {
  const question = deleteSelectedQuestion(journalState.selIds, profileState.trades);
  if (question.empty) {
    toast(question.title);
    return;
  }
  const ids = profileState.trades.map((t) => tradeIdText(t?.id)).filter((id) => journalState.selIds.has(id));
  askDeletion(ids, question, true);
}

/**
 * The safe deletion of journal trades `ids` and of closed simulated executions `executionIds` (with their journal
 * trades) in the active profile. The backtest state keeps its object (a running backtest session holds it) and
 * takes the state after the deletion. Answers whether the deletion was saved; a refusal or a failed save is toasted.
 */
export async function deleteTradesSafely({ ids = [], executionIds = [] }) {
  const profileId = profileState.activeProfileId;
  if (!profileId) return false;
  const plan = planTradeDeletion({
    trades: profileState.trades, backtest: profileState.backtestState, ids, executionIds, profileId,
  });
  if (!plan.ok) {
    toast(plan.error);
    return false;
  }
  const before = { trades: profileState.trades, backtest: profileState.backtestState ? structuredClone(profileState.backtestState) : null };
  changeProfileDocument({ trades: plan.trades }, { backtest: plan.backtest });
  changeJournal((s) => ({ selIds: new Set([...s.selIds].filter((id) => !plan.removedIds.includes(id))) }));
  const { changed, removedIds, backtestChanged } = deletionChanges(before.trades, plan);
  try {
    await profiles.saveProfileEdits(changed, backtestChanged ? ['backtestState'] : [], removedIds);
  } catch (error) {
    changeProfileDocument({ trades: before.trades }, { backtest: before.backtest });
    if (profiles.failedProfileSaves.has(profileId)) {
      profiles.queue.recordFailedSave(profileId, error, profileSnapshotOf(profileState));
    }
    toast(DELETION_NOT_SAVED_MESSAGE);
    return false;
  }
  for (const folder of plan.imageFolders) {
    Promise.resolve(qmStore.invoke('delete_trade_images', folder)).catch((error) => console.warn('delete_trade_images failed', error));
  }
  if (hasHost()) emit(TRADES_DELETED_EVENT, { profileId, token: tradeDeletionToken() }).catch(() => {});
  bus.emit(TRADES_DELETED_BUS_EVENT, { profileId, evidenceKeys: plan.evidenceKeys });
  return true;
}

/**
 * Deletes trades: the profile is saved first; only after that save succeeded are the image folders
 * removed and the other windows told. A failed save puts everything back, and the profile's failed-save
 * record then holds the restored state, so no later retry deletes the trades either.
 */
export async function confirmDeletion() {
  const { ids, fromSelection } = pendingDeletion ?? {};
  pendingDeletion = null;
  closeModal();
  if (!ids?.length) return;
  if (!(await deleteTradesSafely({ ids }))) return;
  if (fromSelection) changeJournal({ selMode: false, selIds: new Set() });
  toast(fromSelection ? 'Deleted' : 'Trade deleted');
}
