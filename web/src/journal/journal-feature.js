// The journal feature's wiring: the `journal` view (the list, or the editor while a trade is open),
// "New trade" in the top bar, the actions of both screens, pasted images and the start-up draft offer.
import {
  autoGrowAll, closeModal, mountedView, navigate, registerActions, registerHostEvent, registerSlot, registerStartStep, registerTab,
  registerView, showModal, store,
} from '../app/index.js';
import { fitFigures, html, keepingFocus, keepingTypedText, nextTurn, setMarkup } from '../lib/index.js';
import { showTipsIn } from '../analytics/index.js';
import { destroyReplayChart, reattachInlineReplay, updateDukascopyReplayAvailability } from '../markets/index.js';
import { onPageLeaves } from '../platform/index.js';
import { profileState, provideProfileHooks } from '../profiles/index.js';
import { compressImage } from './compress-image.js';
import { startupDraftOffer } from './draft.js';
import {
  askDeleteOne, askDeleteSelected, bringBackJournalScreen, changeCalendarMonth, toggleCalendarPnl, clearCalendarDate, clearFilters, clearSelection,
  closePicker, confirmDeletion, drawJournalScreen, drawMoreCards, forgetDrawnScreen, journalScreen, jumpCalendarToLatest, noteListView, openFilters,
  pickerDate, pickerMonth, pickerTodayClicked, readSearchTextsAhead, searchTyped, selectAll, selectCalendarDate, setJournalScreenAside,
  toggleFilterOption, togglePicker, toggleSelMode, toggleSelected, toggleStar, toggleStarredFilter,
} from './journal-screen.js';
import { journalState } from './journal-state.js';
import { VIEW_MARGIN_PX } from './list.js';
import {
  activateZone, cancelEdit, chooseDraft, closeDeletedTrade, DRAFT_HELD_EVENT, DRAFT_RELEASED_EVENT, draftHeldElsewhere, draftReleasedElsewhere, editorStoreChanged, keepDeletedAsNew, confirmLinkPicker, confirmLinkedJump, confirmOverwrite, deleteDraft,
  discardEdit, editorMarkup, fieldTyped, imagePasted, jumpToLinked, openLinkPicker, openNewTrade, openSlotViewer,
  draftWriter, keepDraftAsPageLeaves, learnDraftOrigin, offerLeftDrafts, openTrade, openTradeForAnalysis, paintFormOverlays, pickCustomValue, pickDay, pickField, pickSlotImageFile, putImage, readDraft, removeImage, restoreDraftTrade, saveFromConfirm, takeDraftLeftInTab,
  saveTrade, setDate, setReplayEntry, switchTab, toggleLayout, toggleLinkPick, toggleSlotAi, unlink,
} from './trade-editor.js';
import { closeImageViewer, imageViewerActions } from './screenshot-viewer.js';

export const STARTUP_DRAFT_DELAY_MS = 250;

const journalView = {
  id: 'journal',
  mount(root, { listen, observer, subscribe, on }) {
    const more = observer(new IntersectionObserver((entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        more.unobserve(entry.target);
        drawMoreCards(entry.target);
        watchMore();
      }
    }, { rootMargin: `${VIEW_MARGIN_PX}px 0px` }));
    const watchMore = () => {
      const marker = root.querySelector('.journal-more');
      if (marker) more.observe(marker);
    };
    let drawnEditor = null;
    // Where the list stood when a trade was opened from it, and that trade: closing the editor comes back there.
    let listLeft = null;
    forgetDrawnScreen();
    const draw = () => {
      if (journalState.editor) {
        const opened = drawnEditor !== journalState.editor;
        if (!drawnEditor) listLeft = { scrollY: window.scrollY, id: journalState.editor.trade.id };
        drawnEditor = journalState.editor;
        setJournalScreenAside(root);
        // A chip picked by keyboard redraws the form: the picked chip keeps the focus.
        if (opened) setMarkup(root, editorMarkup());
        else keepingFocus(root, () => keepingTypedText(root, () => setMarkup(root, editorMarkup())));
        // A trade opened from lower in the list starts at its top, pair field in view.
        if (opened) window.scrollTo(0, 0);
        autoGrowAll();
        paintFormOverlays(root);
        reattachInlineReplay(root);
        return;
      }
      const back = drawnEditor ? listLeft : null;
      if (drawnEditor) {
        bringBackJournalScreen(root);
        // The window may have changed width while the editor had the screen's place.
        fitFigures(root.querySelector('#journal-calendar'));
      }
      drawnEditor = null;
      listLeft = null;
      destroyReplayChart();
      // Only the parts that changed are drawn again: a change the screen does not show (evidence written in
      // the background, a save) leaves it as it is, and the cards drawn further down stay while the list does.
      if (drawJournalScreen(root, journalScreen())) watchMore();
      if (back) returnToCard(root, back);
      // Noted in the task after the frame that lays the drawing out: read in the frame's own callback, the list's
      // place would make the page lay out there and then, before the frame's own style and layout.
      requestAnimationFrame(() => nextTurn().then(noteListView));
      readSearchTextsAhead();
    };
    draw();
    subscribe(() => draw(), { slice: 'journal' });
    // The editor keeps its fields while the profile changes underneath (a save, a refresh).
    subscribe(() => {
      if (!journalState.editor) draw();
      else editorStoreChanged().catch((error) => console.error('The editor could not take in the stored trade', error));
    }, { slice: 'profiles' });
    // A market updated while a trade is open (its own "Update market" or a download elsewhere) reaches the
    // replay panel's status and button at once.
    subscribe(() => {
      if (journalState.editor) updateDukascopyReplayAvailability(root, journalState.editor.trade.pair, store.get('marketData')?.cache ?? []);
    }, { slice: 'marketData' });
    listen(root, 'input', (event) => {
      if (event.target.id === 'fs') {
        searchTyped(event.target.value);
      } else {
        fieldTyped(event.target);
        if (event.target.dataset.field === 'pair') {
          updateDukascopyReplayAvailability(root, event.target.value, store.get('marketData')?.cache ?? []);
        }
      }
    });
    listen(window, 'scroll', noteListView, { passive: true });
    listen(window, 'resize', noteListView);
    listen(window, 'resize', () => fitFigures(root.querySelector('#journal-calendar')));
    listen(root, 'dragover', (event) => {
      if (event.target.closest?.('[data-drop-slot]')) event.preventDefault();
    });
    listen(root, 'drop', (event) => {
      const zone = event.target.closest?.('[data-drop-slot]');
      const file = [...(event.dataTransfer?.files || [])].find((f) => f.type.startsWith('image/'));
      if (!zone || !file) return;
      event.preventDefault();
      compressImage(file).then((image) => putImage(zone.dataset.dropSlot, image), (error) => console.error('Drop failed', error));
    });
    listen(document, 'pointerdown', (event) => {
      if (journalState.picker && !event.target.closest?.('#journal-date-picker, #journal-calendar-btn')) closePicker();
    });
    listen(document, 'keydown', (event) => {
      if (event.key !== 'Escape' || !journalState.picker) return;
      closePicker();
      document.getElementById('journal-calendar-btn')?.focus();
    });
    on('page:image-pasted', ({ file }) => imagePasted(file));
    showTipsIn(root, listen);
    return () => {
      closeImageViewer();
      destroyReplayChart();
    };
  },
};

// The list comes back where the trader left it, with the card of the trade they opened in view; the keyboard
// comes back to that card's Edit button rather than to the top of the page.
function returnToCard(root, { scrollY, id }) {
  window.scrollTo(0, scrollY);
  const card = root.querySelector(`.trade-card[data-trade-id="${CSS.escape(String(id))}"]`);
  if (!card) return;
  const box = card.getBoundingClientRect();
  if (box.top < 0 || box.bottom > window.innerHeight) card.scrollIntoView({ block: 'center' });
  const active = document.activeElement;
  if (!active || active === document.body || !active.isConnected) card.querySelector('[data-action="openTrade"]')?.focus({ preventScroll: true });
}

const newTradeButton = () =>
  html`<button class="btn btn-sm btn-primary" id="new-trade-btn" data-action="openNewTrade"><i class="ti ti-plus"></i> New trade</button>`;

const byTrade = (fn) => (element) => fn(element.dataset.tradeId);

function startNewTrade() {
  if (mountedView() !== 'journal') navigate('journal');
  return openNewTrade();
}

// ---- the start-up draft offer ----

let startupDraft = null;

async function offerStartupDraft() {
  const profileId = profileState.activeProfileId;
  if (!profileId || mountedView() !== 'journal') return;
  const draft = await readDraft();
  const offer = startupDraftOffer(draft, {
    profileId, editorOpen: Boolean(journalState.editor), offeredProfileId: journalState.offeredDraftProfileId,
  });
  // The drafts left in closed windows' own documents come after this one's question, or at once without it.
  if (!offer) return offerLeftDrafts();
  store.update('journal', { offeredDraftProfileId: profileId });
  startupDraft = draft;
  showModal(html`<h3>${offer.title}</h3><p>${offer.text}</p><div class="modal-actions">
    <button class="btn" data-action="closeModal">${offer.later}</button>
    <button class="btn" data-action="discardStartupDraft">${offer.discard}</button>
    <button class="btn btn-primary" data-action="restoreStartupDraft">${offer.restore}</button></div>`, 'modal-draft-recovery');
}

export function install() {
  store.addSlice('journal', journalState);
  // With ids: whether the open trade is one of them (an edit of another trade leaves the editor alone).
  provideProfileHooks({
    isEditorOpen: (ids) => Boolean(journalState.editor) && (!ids || ids.includes(String(journalState.editor.trade.id))),
  });
  registerView(journalView);
  registerTab({ view: 'journal', label: 'Journal', icon: 'ti-notebook', order: 10 });
  registerSlot('topbar:end', 'newTrade', { order: 10, render: newTradeButton });
  registerActions({
    openNewTrade: () => startNewTrade(),
    openTrade: byTrade(openTrade),
    analyzeTrade: byTrade(openTradeForAnalysis),
    // From another screen (the weekly review's trade cards): the journal opens on the trade's editor.
    // Back and Save return to the screen the trade was opened from (the weekly review on its week).
    editTrade: byTrade((id) => {
      const from = mountedView();
      if (from === 'journal') return openTrade(id);
      navigate('journal');
      return openTrade(id, { returnTo: from });
    }),
    openTradeCard: byTrade((id) => (journalState.selMode ? toggleSelected(id) : openTrade(id))),
    toggleStar: byTrade(toggleStar),
    askDeleteTrade: byTrade(askDeleteOne),
    toggleSelMode: () => toggleSelMode(),
    selectAllTrades: () => selectAll(),
    clearTradeSelection: () => clearSelection(),
    deleteSelectedTrades: () => askDeleteSelected(),
    confirmTradeDeletion: () => confirmDeletion(),
    openJournalCalendarFilter: () => togglePicker(),
    selectJournalPickerDate: (el) => pickerDate(el.dataset.date),
    moveJournalPickerMonth: (el) => pickerMonth(Number(el.dataset.delta)),
    journalPickerToday: () => pickerTodayClicked(),
    selectTradeCalendarDate: (el) => selectCalendarDate(el.dataset.date),
    clearTradeCalendarDate: () => clearCalendarDate(),
    changeTradeCalendarMonth: (el) => changeCalendarMonth(Number(el.dataset.delta)),
    toggleTradeCalendarPnl: () => toggleCalendarPnl().catch((error) => console.error('The calendar switch could not be saved', error)),
    jumpTradeCalendarToLatest: () => jumpCalendarToLatest(),
    openJournalFiltersModal: () => openFilters(),
    toggleJournalFilterOption: (el) => toggleFilterOption(el.dataset.category, el.dataset.value, el.checked),
    toggleJournalStarredFilter: (el) => toggleStarredFilter(el.checked),
    clearJournalFilters: () => clearFilters(),
    cancelTradeEdit: () => cancelEdit(),
    discardTradeEdit: () => discardEdit(),
    keepDeletedTradeAsNew: () => keepDeletedAsNew(),
    closeDeletedTrade: () => closeDeletedTrade(),
    saveTradeFromConfirm: () => saveFromConfirm(),
    saveTrade: () => saveTrade(),
    pickTradeField: (el) => pickField(el.dataset.field, el.dataset.value),
    pickTradeDay: (el) => pickDay(el.dataset.value),
    pickCustomTradeValue: (el) => pickCustomValue(el.dataset.field),
    pickSlotImageFile: (el) => {
      const file = el.files?.[0];
      el.value = '';
      return pickSlotImageFile(el.dataset.slot, file).catch((error) => console.error('The chosen image could not be read', error));
    },
    setTradeDate: (el) => setDate(el.value),
    setTradeReplayEntry: (el) => setReplayEntry(el.value),
    toggleChartLayout: () => toggleLayout(),
    switchChartTab: (el) => switchTab(el.dataset.tab),
    activateZone: (el) => activateZone(el.dataset.slot),
    confirmImageOverwrite: () => confirmOverwrite(),
    removeSlotImage: (el) => removeImage(el.dataset.slot, el.dataset.index),
    openSlotViewer: (el) => openSlotViewer(el.dataset.slot, el.dataset.index),
    ...imageViewerActions,
    toggleSlotAi: (el) => toggleSlotAi(el.dataset.slot, el.checked),
    openLinkPicker: () => openLinkPicker(),
    toggleLinkPick: (el) => toggleLinkPick(el.dataset.tradeId, el.checked),
    confirmLinkPicker: () => confirmLinkPicker(),
    unlinkTrade: byTrade(unlink),
    jumpToLinkedTrade: byTrade(jumpToLinked),
    confirmLinkedJump: () => confirmLinkedJump(),
    journalDraftRestore: () => chooseDraft(true),
    journalDraftDiscard: () => chooseDraft(false),
    restoreStartupDraft: () => {
      closeModal();
      if (!startupDraft) return undefined;
      restoreDraftTrade(startupDraft);
      return offerLeftDrafts();
    },
    discardStartupDraft: async () => {
      closeModal();
      startupDraft = null;
      await deleteDraft({ offered: true });
      return offerLeftDrafts();
    },
  });
  registerHostEvent(DRAFT_RELEASED_EVENT, draftReleasedElsewhere);
  registerHostEvent(DRAFT_HELD_EVENT, draftHeldElsewhere);
  registerStartStep('window', 'keepTradeDraftAsPageLeaves', () => {
    // Hidden, the page may be closed at any moment: a draft waiting for its pause after typing is written now.
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden' && draftWriter.isPending()) draftWriter.saveNow();
    });
    onPageLeaves(() => keepDraftAsPageLeaves());
    learnDraftOrigin().catch((error) => console.warn('The data folder of this page could not be read', error));
  });
  registerStartStep('ready', 'offerTradeDraft', () => {
    setTimeout(() => takeDraftLeftInTab().then(offerStartupDraft).catch((error) => console.error('Draft offer failed', error)),
      STARTUP_DRAFT_DELAY_MS);
  });
}
