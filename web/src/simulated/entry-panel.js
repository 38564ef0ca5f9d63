// The editor's entry-candle evidence panel: the captured image with its extracted facts, the time-zone
// check, and the trader's confirmation, correction or removal of the evidence.
import { bus, closeModal, showModal, toast } from '../app/index.js';
import { editorTrade, openImageViewer, saveEditorDraft, tradeIdText, updateEditorTrade } from '../journal/index.js';
import { html, isShownImage } from '../lib/index.js';
import { changeProfileDocument, profileState, profiles } from '../profiles/index.js';
import {
  CONFIRM_INVALID_TEXT, CORRECT_INVALID_TEXT, OHLC_KEYS, entryEvidenceFacts, timezoneWarning, withConfirmedEntryEvidence,
  withCorrectedEntryEvidence, withoutEntryEvidence,
} from './entry-evidence.js';

/**
 * Emitted after a saved trade's entry evidence or visual memory changed and the profile was saved
 * ({profileId, tradeIds}): the trader Markdown of the profile is rewritten by the feature that owns it.
 */
export const TRADER_MEMORY_CHANGED_EVENT = 'trades:memory-changed';

const DASH = '—';
const shown = (v) => (v === null || v === undefined || v === '' || (typeof v === 'number' && !Number.isFinite(v)) ? DASH : String(v));
const imageOf = (trade) => (isShownImage(trade?.entryEvidence?.image) ? trade.entryEvidence.image : '');

/** The entry-candle evidence panel, only for a trade that holds an evidence image. */
export function entryEvidencePanelMarkup(trade) {
  if (!trade?.entryEvidence?.image) return '';
  const facts = entryEvidenceFacts(trade);
  const status = facts ? (facts.userConfirmed ? 'Confirmed' : 'Needs confirmation') : 'Captured — Analyze to extract OHLC';
  const ohlc = facts?.ohlc ?? {};
  const warning = facts ? timezoneWarning(facts) : '';
  const confidence = Number.isFinite(facts?.confidence) ? `${Math.round(facts.confidence * 100)}%` : DASH;
  const factsMarkup = facts ? html`<div class="entry-facts">
      <div>${shown(facts.symbol)} · ${shown(facts.timeframe)}</div>
      <div>${shown(facts.chartDateTime)} · ${shown(facts.displayedTimezone)}</div>
      <div>O ${shown(ohlc.open)} · H ${shown(ohlc.high)} · L ${shown(ohlc.low)} · C ${shown(ohlc.close)}</div>
      <div>Confidence: ${confidence} · ${shown(facts.normalizedUtc)}</div>
      ${(facts.uncertainties ?? []).map((u) => html`<div class="hint">${u}</div>`)}
      ${warning ? html`<div class="warn">${warning}</div>` : ''}
      <div class="entry-actions">${facts.userConfirmed ? html`<span class="pill pill-ok">User confirmed</span>` : html`<button type="button" class="btn btn-sm" data-action="confirmEntryEvidenceFacts">This is my entry candle</button>`}
        <button type="button" class="btn btn-sm" data-action="openCorrectEntryEvidence">Correct values</button></div></div>` : '';
  return html`<section class="ed-sec entry-evidence" id="entry-evidence-panel"><h3>Entry candle evidence <span class="pill ${facts?.userConfirmed ? 'pill-ok' : 'pill-warn'}">${status}</span></h3>
    <div class="shot"><img alt="Entry candle evidence" src="${imageOf(trade)}">
      <button type="button" class="btn btn-sm" data-action="openEntryEvidenceZoom">Zoom</button>
      <button type="button" class="btn btn-sm" data-action="deleteEntryEvidence">Delete</button></div>${factsMarkup}</section>`;
}

// A memory change of the open trade: written into the saved trade and the profile, or into the draft of a new one.
async function persistCurrentTradeMemory(next) {
  updateEditorTrade(next.id, { entryEvidence: next.entryEvidence, visualMemory: next.visualMemory });
  const saved = profileState.trades.find((t) => tradeIdText(t?.id) === tradeIdText(next.id));
  if (!saved) {
    await saveEditorDraft();
    return;
  }
  const updated = { ...saved, entryEvidence: next.entryEvidence, visualMemory: next.visualMemory };
  changeProfileDocument({ trades: profileState.trades.map((t) => (t === saved ? updated : t)) });
  const profileId = profileState.activeProfileId;
  if (await profiles.saveProfileEdits([updated]).then(() => true, () => false)) {
    bus.emit(TRADER_MEMORY_CHANGED_EVENT, { profileId, tradeIds: [tradeIdText(updated.id)] });
  }
}

function openEntryEvidenceZoom() {
  const src = imageOf(editorTrade());
  if (src) openImageViewer({ src });
}

async function deleteEntryEvidence() {
  const trade = editorTrade();
  if (!trade) return;
  const next = withoutEntryEvidence(trade);
  updateEditorTrade(trade.id, { entryEvidence: null, visualMemory: next.visualMemory });
  await saveEditorDraft();
  toast('Entry-candle evidence removed.');
}

async function confirmEntryEvidenceFacts() {
  const trade = editorTrade();
  const next = trade && withConfirmedEntryEvidence(trade, new Date().toISOString());
  if (!next) {
    toast(CONFIRM_INVALID_TEXT);
    return;
  }
  await persistCurrentTradeMemory(next);
  toast('Entry candle confirmed as trusted evidence.');
}

const FIELDS = [
  ['symbol', 'Symbol'], ['timeframe', 'Timeframe'], ['chartDateTime', 'TradingView candle date/time'],
  ['displayedTimezone', 'Displayed chart timezone'], ['open', 'Open'], ['high', 'High'], ['low', 'Low'], ['close', 'Close'],
];

function openCorrectEntryEvidence() {
  const facts = entryEvidenceFacts(editorTrade()) ?? {};
  const value = (key) => (OHLC_KEYS.includes(key) ? facts.ohlc?.[key] : facts[key]) ?? '';
  showModal(html`<h3>Correct entry-candle evidence</h3>
    ${FIELDS.map(([key, label]) => html`<label class="field-label" for="ce-${key}">${label}</label><input id="ce-${key}" class="inp" value="${String(value(key))}">`)}
    <div class="modal-actions"><button class="btn" data-action="closeModal">Cancel</button>
    <button class="btn btn-primary" data-action="saveCorrectedEntryEvidence">Save</button></div>`);
}

async function saveCorrectedEntryEvidence() {
  const trade = editorTrade();
  if (!trade) return;
  const values = Object.fromEntries(FIELDS.map(([key]) => [key, document.getElementById(`ce-${key}`)?.value ?? '']));
  const next = withCorrectedEntryEvidence(trade, values, new Date().toISOString());
  if (!next) {
    toast(CORRECT_INVALID_TEXT);
    return;
  }
  closeModal();
  await persistCurrentTradeMemory(next);
  toast('Corrected entry candle saved as trusted evidence.');
}

export const entryEvidenceActions = {
  openEntryEvidenceZoom, deleteEntryEvidence, confirmEntryEvidenceFacts, openCorrectEntryEvidence, saveCorrectedEntryEvidence,
};
