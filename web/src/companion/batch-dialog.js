// The "Capture timeframe set" dialog of the trade editor, its "Open Charts first?" prompt and the
// progress dialog of a running batch.
import { closeModal, showModal, toast } from '../app/index.js';
import { html } from '../lib/index.js';
import { invoke, setWindowTitle } from '../platform/index.js';
import { activeProfile, profileState } from '../profiles/index.js';
import {
  compressImage, editorTrade, redrawEditor, removeImage, saveEditorDraft, setCapturedImage, setEntryEvidence, tradeIdText,
} from '../journal/index.js';
import { batchCaptureTargets, batchResultText, runBatchCapture } from './batch-capture.js';
import { CHARTS_LABEL, chartsForward, chartsWindowOpen, hasChartsWindows, mainForward, openChartsWindow, sleep } from './outside-charts-window.js';

const OPEN_POLL_MS = 150;
const OPEN_POLLS = 40;

// The batch of this window: running, stop requested, fast mode, and the choices kept while Charts opens.
export const batchState = { running: false, cancelled: false, fastMode: false, pending: null };

const isBacktest = () => activeProfile()?.type === 'backtest';
const targetsOf = (trade) => batchCaptureTargets(profileState.sections, trade);

function targetRow(target, trade, selected) {
  const filled = Boolean(trade.charts?.[target.key]?.img);
  if (filled) {
    return html`<div class="batch-row filled"><label><input type="checkbox" disabled> ${target.label} <small>${target.interval}</small></label>
      <span class="hint">Already has a screenshot — remove it to recapture</span>
      <button type="button" class="btn btn-sm" data-action="deleteBatchScreenshot" data-slot="${target.key}">Delete</button></div>`;
  }
  const on = selected ? selected.includes(target.key) : true;
  return html`<div class="batch-row"><label><input type="checkbox" data-batch-target="${target.key}"${on ? html` checked` : ''}> ${target.label} <small>${target.interval}</small></label>
    <span class="hint">Ready to capture</span></div>`;
}

const intro = () => (isBacktest()
  ? 'Quillmark can first preserve the crosshair-selected entry candle, then switch TradingView through each interval and capture it.'
  : 'Only the selected timeframe charts are captured. For AI trade levels, the "Chart where trade executed" image with its visible Long/Short tool serves, so no separate entry-candle screenshot is needed.');

const closingNote = () => (isBacktest()
  ? 'You may move the mouse only during the entry-evidence countdown. Once it is captured, leave the keyboard and mouse alone while the timeframe batch finishes. Existing screenshots are never replaced automatically.'
  : 'Don’t use the mouse or keyboard while screenshots are being captured. The chart is reset once at the start of each batch. Existing screenshots are never replaced automatically.');

const EVIDENCE = 'entry-evidence';

// The backtest option of capturing the entry candle first; ticked only while the trade has no evidence.
function evidenceOption(trade, selected) {
  if (!isBacktest()) return '';
  const has = Boolean(trade.entryEvidence?.image);
  const on = selected ? selected.includes(EVIDENCE) : !has;
  return html`<div class="batch-row"><label><input type="checkbox" data-batch-target="${EVIDENCE}"${on ? html` checked` : ''}> ${has ? 'Replace entry-candle evidence' : 'Capture entry-candle evidence first'}</label>
    <span class="hint">A 7-second countdown lets you put the crosshair on the entry candle. Keep the OHLC header, the candle's date and time, the timeframe and the time zone visible.</span></div>`;
}


/** "Capture timeframe set" of the trade editor; `selected` keeps the ticks of a reopened dialog. */
export function showBatchCaptureModal(selected = null) {
  if (!hasChartsWindows()) {
    toast('Batch capture only works in the built app.');
    return;
  }
  const trade = editorTrade();
  if (!trade) {
    toast('Open or start a trade first.');
    return;
  }
  const targets = targetsOf(trade);
  if (!targets.length) {
    toast('Add the standard timeframe sections before using batch capture.');
    return;
  }
  const fast = batchState.fastMode;
  const fastSwitch = isBacktest() ? '' : html`<label class="batch-fast"><input type="checkbox" data-change-action="toggleBatchFastMode"${fast ? html` checked` : ''}>
    Fast mode <span class="hint">${fast ? 'On · 400 ms' : 'Off · 800 ms'}</span></label><p class="hint">Fast mode may capture before the chart finishes loading.</p>`;
  showModal(html`<h3>Capture timeframe set</h3><p>${intro()}</p>
    <div class="batch-targets">${evidenceOption(trade, selected)}${targets.map((t) => targetRow(t, trade, selected))}</div>
    ${fastSwitch}<p class="modal-note">${closingNote()}</p>
    <div class="modal-actions"><button class="btn" data-action="closeModal">Cancel</button>
    <button class="btn btn-primary" data-action="startBatchCapture" autofocus>Start capture</button></div>`);
  document.querySelector('#modal [data-action="startBatchCapture"]')?.focus();
}

const tickedTargets = () => [...document.querySelectorAll('#modal [data-batch-target]')].filter((box) => box.checked).map((box) => box.dataset.batchTarget);

export function toggleFastMode(on) {
  batchState.fastMode = Boolean(on);
  showBatchCaptureModal(tickedTargets());
}

/** Clears a slot's image from the dialog, so that the batch may capture it again. */
export async function deleteBatchScreenshot(key) {
  const ticked = tickedTargets();
  if (!editorTrade()?.charts?.[key]?.img) return;
  removeImage(key);
  await saveEditorDraft();
  toast('Screenshot removed — it is ready to recapture.');
  showBatchCaptureModal(ticked);
}

function showOpenChartsPrompt() {
  showModal(html`<h3>Open Charts first?</h3>
    <p>Your Charts window is closed. Open it here, then prepare the correct symbol and chart position before taking screenshots.</p>
    <p class="hint">Your trade and selected timeframes will stay here. Opening Charts will not start capture automatically.</p>
    <div class="modal-actions"><button class="btn" data-action="cancelOpenChartsFirst">Cancel</button>
    <button class="btn btn-primary" data-action="openChartsForBatch">Open Charts</button></div>`);
}

const samePending = () => batchState.pending && tradeIdText(editorTrade()?.id) === batchState.pending.tradeId;

export function cancelOpenChartsFirst() {
  const pending = samePending() ? batchState.pending : null;
  batchState.pending = null;
  closeModal();
  if (pending) showBatchCaptureModal(pending.selected);
}

/** "Open Charts": opens the window and waits for it, then returns to the batch dialog with the same choices. */
export async function openChartsForBatch(button) {
  const pending = batchState.pending;
  button.disabled = true;
  button.textContent = 'Opening Charts…';
  await openChartsWindow();
  for (let poll = 0; poll < OPEN_POLLS; poll += 1) {
    // Leaving the trade or closing the prompt abandons the wait.
    if (batchState.pending !== pending || !samePending() || !document.body.contains(button)) return;
    if (await chartsWindowOpen()) {
      batchState.pending = null;
      showBatchCaptureModal(pending.selected);
      toast('Prepare your chart, then return here and click Start capture.');
      return;
    }
    await sleep(OPEN_POLL_MS);
  }
  toast('Could not open the in-app Charts window. No capture was started. Please retry or cancel.');
  button.disabled = false;
  button.textContent = 'Open Charts';
}

function showProgress(text) {
  const line = document.getElementById('batch-progress-text');
  if (line) line.textContent = text;
}

export function cancelBatchCapture() {
  batchState.cancelled = true;
  showProgress('Stopping after the current capture…');
}

/** "Start capture": the ticked sections in order, each switched to, captured and put into its slot. */
export async function startBatchCapture() {
  if (batchState.running) return;
  const selected = tickedTargets();
  if (!selected.length) {
    toast('Select at least one empty timeframe section or entry evidence capture.');
    return;
  }
  const trade = editorTrade();
  if (!trade) return;
  const tradeId = tradeIdText(trade.id);
  if (!(await chartsWindowOpen())) {
    await saveEditorDraft();
    batchState.pending = { tradeId, selected };
    showOpenChartsPrompt();
    return;
  }
  const targets = targetsOf(trade).filter((t) => selected.includes(t.key));
  const evidence = isBacktest() && selected.includes(EVIDENCE);
  showModal(html`<h3>Batch capture in progress</h3><p id="batch-progress-text">Preparing Charts…</p>
    <p class="hint">Charts may briefly come to the front for each screenshot.</p>
    <div class="modal-actions"><button class="btn" data-action="cancelBatchCapture">Stop after current capture</button></div>`);
  batchState.running = true;
  batchState.cancelled = false;
  const sameTrade = () => tradeIdText(editorTrade()?.id) === tradeId;
  let result;
  try {
    result = await runBatchCapture({ targets, backtest: isBacktest(), fastMode: batchState.fastMode, evidence }, {
      invoke, sleep, mainForward, sameTrade, chartsForward,
      setTitle: (title) => setWindowTitle(CHARTS_LABEL, title),
      now: () => new Date(),
      putEvidence: (value) => {
        if (!sameTrade()) throw new Error('the trade changed while its evidence was captured');
        setEntryEvidence(value);
      },
      stopRequested: () => batchState.cancelled,
      progress: showProgress,
      slotHasImage: (key) => Boolean(editorTrade()?.charts?.[key]?.img),
      compress: compressImage,
      // The form is drawn once with every image when the batch ends, not after each capture.
      putImage: (key, image) => {
        if (!setCapturedImage(key, image, { draw: false })) throw new Error('the section could not take the screenshot');
      },
    });
    // One draft write for the whole batch, and only into the trade it captured for.
    if ((result.completed || evidence) && sameTrade()) await saveEditorDraft();
  } finally {
    if (sameTrade()) redrawEditor();
    batchState.running = false;
    batchState.cancelled = false;
    closeModal();
  }
  toast(batchResultText(result));
}
