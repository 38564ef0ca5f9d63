// The screenshot viewer: a full-window overlay in which one image is zoomed, panned and drawn on. The tools
// have explicit states (idle, placing a new drawing, editing a drawing, panning) and Escape ends the one
// running; every committed change goes through one undo history and is handed to `onChange` at once.
import { bindActions, closeModal, holdModalFocus, scopes, showModal } from '../app/index.js';
import { FREE_TEXT_MAX_CHARS, html, keepingFocus, setMarkup } from '../lib/index.js';
import { draggedAnnotation, draggedOutAnnotation, hitAnnotation } from './annotation-edit.js';
import { paintAnnotation } from './annotation-paint.js';
import {
  createAnnotationHistory, normalizeAnnotation, normalizeAnnotations, placedAnnotation, snapTo45,
  withoutSelectedAnnotation,
} from './annotations.js';
import { fitScale, wheelZoom } from './image-viewer.js';

export const VIEWER_TOOLS = [
  ['mouse', 'Mouse', 'ti-pointer'], ['hline', 'Horizontal line', 'ti-minus'], ['line', 'Trend line', 'ti-line'],
  ['arrow', 'Arrow', 'ti-arrow-up-right'], ['rect', 'Rectangle', 'ti-square'], ['text', 'Text', 'ti-typography'],
  ['pencil', 'Pencil', 'ti-pencil'], ['long', 'Long position', 'ti-trending-up'], ['short', 'Short position', 'ti-trending-down'],
];
const ONE_CLICK_TOOLS = new Set(['hline', 'text', 'long', 'short']);
const PAN_SPEED = 2;
const CLOSE_AFTER_PAN_MS = 180;
const STYLE_KEYS = ['color', 'lineWidth', 'lineStyle', 'opacity', 'fillOpacity', 'size', 'profitColor', 'profitOpacity', 'stopColor', 'stopOpacity'];

let viewer = null;

/** Whether the viewer is open. */
export const imageViewerOpen = () => viewer !== null;

/** Closes the viewer (the drawings are already stored; nothing is lost). */
export function closeImageViewer() {
  if (!viewer) return;
  const { onClose } = viewer;
  const { restoreFocus } = viewer;
  viewer.scope.abort();
  viewer.root.remove();
  viewer = null;
  restoreFocus();
  onClose();
}

/**
 * Opens the viewer on `src` with its drawings; replaces a viewer already open. `onChange(list)` receives every
 * committed list, `onClose()` is told when the viewer goes; `defaults.get(type)` / `defaults.set(type, style)` are
 * the shared drawing styles per tool.
 */
export function openImageViewer({ src, annotations = [], onChange = () => {}, onClose = () => {}, defaults = { get: () => ({}), set: () => {} } }) {
  closeImageViewer();
  const root = document.createElement('div');
  root.id = 'image-viewer';
  root.className = 'iv-bg';
  root.setAttribute('aria-label', 'Image viewer');
  const scope = new AbortController();
  viewer = {
    root, scope, onChange, onClose, defaults,
    history: createAnnotationHistory(normalizeAnnotations(annotations)),
    shown: null, // the list on screen while a drag is running, else null
    tool: 'mouse',
    selected: null,
    zoom: 1,
    pan: { x: 0, y: 0 },
    base: { width: 1, height: 1 },
    interaction: null, // { kind: 'placing' | 'editing' | 'panning' | 'grip', … }
    panEndedAt: 0,
    stylePos: null,
  };
  setMarkup(root, html`<div class="iv-toolbar"></div>
    <div class="iv-stage"><div class="iv-frame"><img class="iv-img" alt="Screenshot" src="${src}"><canvas class="iv-canvas"></canvas></div>
    <div class="iv-style" hidden></div></div>`);
  document.body.appendChild(root);
  const { signal } = scope;
  bindActions(root, { signal });
  const stage = root.querySelector('.iv-stage');
  const image = root.querySelector('.iv-img');
  scopes.listen(image, 'load', () => fit(), { signal });
  scopes.listen(stage, 'pointerdown', pointerDown, { signal });
  scopes.listen(window, 'pointermove', pointerMove, { signal });
  scopes.listen(window, 'pointerup', pointerUp, { signal });
  scopes.listen(stage, 'click', stageClick, { signal });
  scopes.listen(stage, 'dblclick', doubleClick, { signal });
  scopes.listen(stage, 'wheel', wheel, { signal, passive: false });
  scopes.listen(document, 'keydown', keyDown, { signal });
  scopes.listen(window, 'resize', () => fit(), { signal });
  drawToolbar();
  // The viewer covers the editor: the keyboard stays in its bars (Tab goes round them, Escape is the
  // viewer's own, above) and goes back to the control that opened it when it closes.
  viewer.restoreFocus = holdModalFocus(root, { listen: scopes.listen, signal, close: closeImageViewer });
  if (image.complete && image.naturalWidth) fit();
  return root;
}

const current = () => viewer.shown ?? viewer.history.current();
const canvasOf = () => viewer.root.querySelector('.iv-canvas');

// ---- sizes and painting ----

function fit() {
  if (!viewer) return;
  const image = viewer.root.querySelector('.iv-img');
  const stage = viewer.root.querySelector('.iv-stage');
  if (!image.naturalWidth) return;
  const scale = fitScale(image.naturalWidth, image.naturalHeight, stage.clientWidth || image.naturalWidth, stage.clientHeight || image.naturalHeight);
  viewer.base = { width: Math.max(1, Math.round(image.naturalWidth * scale)), height: Math.max(1, Math.round(image.naturalHeight * scale)) };
  const frame = viewer.root.querySelector('.iv-frame');
  frame.style.width = `${viewer.base.width}px`;
  frame.style.height = `${viewer.base.height}px`;
  const canvas = canvasOf();
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.round(viewer.base.width * ratio);
  canvas.height = Math.round(viewer.base.height * ratio);
  applyView();
  paint();
}

function applyView() {
  const frame = viewer.root.querySelector('.iv-frame');
  frame.style.transform = `translate(${viewer.pan.x}px, ${viewer.pan.y}px) scale(${viewer.zoom})`;
  placeStyleBar();
}

function paint() {
  const canvas = canvasOf();
  const ctx = canvas.getContext('2d');
  const ratio = canvas.width / viewer.base.width;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  current().forEach((a, i) => paintAnnotation(ctx, a, viewer.base.width, viewer.base.height, { selected: i === viewer.selected }));
  canvas.dataset.count = String(viewer.history.current().length);
}

// ---- tool bar and style bar ----

// Drawn again after every change; a tool picked by keyboard keeps the focus.
function drawToolbar() {
  keepingFocus(viewer.root, drawBars);
}

function drawBars() {
  const tools = VIEWER_TOOLS.map(([id, label, icon]) => html`<button type="button" class="btn btn-sm${viewer.tool === id ? ' on' : ''}" title="${label}" aria-label="${label}" data-action="viewerTool" data-tool="${id}"><i class="ti ${icon}"></i></button>`);
  setMarkup(viewer.root.querySelector('.iv-toolbar'), html`${tools}
    <span class="iv-sep"></span>
    <button type="button" class="btn btn-sm" data-action="viewerUndo"${viewer.history.canUndo() ? '' : html` disabled`}>Undo</button>
    <button type="button" class="btn btn-sm" data-action="viewerRedo"${viewer.history.canRedo() ? '' : html` disabled`}>Redo</button>
    <button type="button" class="btn btn-sm" data-action="viewerDeleteSelected">Delete selected</button>
    <span class="iv-sep"></span>
    <button type="button" class="btn btn-sm" data-action="viewerOriginal">Original</button>
    <button type="button" class="btn btn-sm" data-action="viewerResetView">Reset view</button>
    <button type="button" class="btn btn-sm" data-action="closeImageViewer">Close</button>`);
  drawStyleBar();
}

const option = (value, label, chosen) => html`<option value="${value}"${chosen ? html` selected` : ''}>${label}</option>`;

function drawStyleBar() {
  const bar = viewer.root.querySelector('.iv-style');
  const a = viewer.selected === null ? null : viewer.history.current()[viewer.selected];
  bar.hidden = !a;
  if (!a) return;
  const position = a.type === 'long' || a.type === 'short';
  const input = (prop, value, label) => html`<label>${label} <input type="color" data-change-action="viewerStyle" data-prop="${prop}" value="${value}"></label>`;
  setMarkup(bar, html`<span class="iv-grip" title="Move">⠿</span>
    ${position ? html`${input('profitColor', a.profitColor, 'Profit')}${input('stopColor', a.stopColor, 'Stop')}` : input('color', a.color, 'Colour')}
    ${a.type === 'text'
    ? html`<label>Size <input type="number" min="8" max="72" class="inp inp-sm" data-change-action="viewerStyle" data-prop="size" value="${a.size}"></label>`
    : position ? '' : html`<select class="inp inp-sm" title="Thickness" aria-label="Thickness" data-change-action="viewerStyle" data-prop="lineWidth">${[1, 2, 3, 4].map((n) => option(n, `${n} px`, a.lineWidth === n))}</select>
      <select class="inp inp-sm" title="Line style" aria-label="Line style" data-change-action="viewerStyle" data-prop="lineStyle">${['solid', 'dashed', 'dotted'].map((s) => option(s, s, a.lineStyle === s))}</select>`}
    <button type="button" class="btn btn-sm" data-action="viewerLock">${a.locked ? 'Unlock' : 'Lock'}</button>
    <button type="button" class="btn btn-sm btn-danger" data-action="viewerDeleteSelected">Delete</button>`);
  placeStyleBar();
}

// The style bar follows the selected drawing (above its top, inside the stage) until the trader drags it.
function placeStyleBar() {
  const bar = viewer.root.querySelector('.iv-style');
  if (bar.hidden) return;
  if (viewer.stylePos) {
    bar.style.left = `${viewer.stylePos.x}px`;
    bar.style.top = `${viewer.stylePos.y}px`;
    return;
  }
  const a = viewer.history.current()[viewer.selected];
  const ys = a.type === 'pencil' ? a.points.map((p) => p.y) : ['y', 'y1', 'y2', 'tp', 'sl', 'entry'].map((k) => a[k]).filter(Number.isFinite);
  const xs = a.type === 'pencil' ? a.points.map((p) => p.x) : ['x', 'x1', 'x2'].map((k) => a[k]).filter(Number.isFinite);
  const rect = canvasOf().getBoundingClientRect();
  const stage = viewer.root.querySelector('.iv-stage').getBoundingClientRect();
  const x = rect.left + (xs.length ? Math.min(...xs) : 0) * rect.width - stage.left;
  const y = rect.top + Math.min(...ys) * rect.height - stage.top - bar.offsetHeight - 8;
  bar.style.left = `${Math.max(4, Math.min(x, stage.width - bar.offsetWidth - 4))}px`;
  bar.style.top = `${Math.max(4, y)}px`;
}

// ---- changes ----

function commit(list, selected = viewer.selected) {
  viewer.history.commit(list);
  viewer.shown = null;
  viewer.selected = selected !== null && selected < list.length ? selected : null;
  viewer.onChange(viewer.history.current());
  paint();
  drawToolbar();
}

function showHistoryStep(list) {
  if (!list) return;
  viewer.selected = null;
  viewer.onChange(list);
  paint();
  drawToolbar();
}

const styleFor = (type) => ({ ...viewer.defaults.get(type) });

function added(annotation) {
  if (!annotation) return;
  const list = [...viewer.history.current(), annotation];
  if (viewer.tool !== 'pencil') viewer.tool = 'mouse';
  commit(list, list.length - 1);
}

let answerText = null;

// Asks for a text in the page's own dialog; answers null when cancelled.
function askText(title, value) {
  return new Promise((resolve) => {
    answerText = resolve;
    const modal = showModal(html`<h3>${title}</h3><input id="viewer-text-input" class="inp" aria-label="Text" maxlength="${FREE_TEXT_MAX_CHARS}" value="${value}" data-enter-action="viewerTextOk">
      <div class="modal-actions"><button class="btn" data-action="closeModal">Cancel</button><button class="btn btn-primary" data-action="viewerTextOk">OK</button></div>`);
    modal._onClose = () => {
      answerText = null;
      resolve(null);
    };
    modal.querySelector('#viewer-text-input').focus();
  });
}

function textAnswered() {
  const input = document.getElementById('viewer-text-input');
  const resolve = answerText;
  answerText = null;
  const modal = document.getElementById('modal');
  if (modal) modal._onClose = null;
  closeModal();
  if (resolve) resolve(input ? input.value : null);
}

// ---- pointer ----

function pointOf(event) {
  const rect = canvasOf().getBoundingClientRect();
  return { x: (event.clientX - rect.left) / rect.width, y: (event.clientY - rect.top) / rect.height };
}

const onImage = (p) => p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1;
const pixels = (p) => ({ x: p.x * viewer.base.width, y: p.y * viewer.base.height });

async function pointerDown(event) {
  if (event.button !== 0) return;
  const grip = event.target.closest?.('.iv-grip');
  if (grip) {
    const bar = viewer.root.querySelector('.iv-style');
    viewer.interaction = { kind: 'grip', x: event.clientX - bar.offsetLeft, y: event.clientY - bar.offsetTop };
    event.preventDefault();
    return;
  }
  if (event.target.closest?.('.iv-style')) return;
  const p = pointOf(event);
  const tool = viewer.tool;
  if (tool !== 'mouse' && onImage(p)) {
    event.preventDefault();
    if (ONE_CLICK_TOOLS.has(tool)) {
      const text = tool === 'text' ? await askText('Note text', '') : '';
      if (!viewer || (tool === 'text' && !text)) return;
      added(placedAnnotation(tool, p, styleFor(tool), text));
      return;
    }
    viewer.interaction = { kind: 'placing', tool, from: p, points: [p] };
    return;
  }
  if (tool === 'mouse' && onImage(p)) {
    const hit = hitAnnotation(viewer.history.current(), pixels(p), { ...viewer.base, zoom: viewer.zoom, measure: measureText });
    if (hit) {
      viewer.selected = hit.index;
      viewer.interaction = { kind: 'editing', ...hit, from: p, original: viewer.history.current()[hit.index], moved: false };
      event.preventDefault();
      paint();
      drawToolbar();
      return;
    }
    if (viewer.selected !== null) {
      viewer.selected = null;
      paint();
      drawToolbar();
    }
  }
  if (tool === 'mouse') viewer.interaction = { kind: 'panning', x: event.clientX, y: event.clientY, pan: { ...viewer.pan }, moved: false };
}

function measureText(text, size) {
  const ctx = canvasOf().getContext('2d');
  ctx.save();
  ctx.font = `${size}px sans-serif`;
  const width = ctx.measureText(text).width;
  ctx.restore();
  return width;
}

function pointerMove(event) {
  const it = viewer?.interaction;
  if (!it) return;
  if (it.kind === 'grip') {
    viewer.stylePos = { x: event.clientX - it.x, y: event.clientY - it.y };
    placeStyleBar();
    return;
  }
  if (it.kind === 'panning') {
    const dx = event.clientX - it.x;
    const dy = event.clientY - it.y;
    if (Math.abs(dx) + Math.abs(dy) > 2) it.moved = true;
    viewer.pan = { x: it.pan.x + PAN_SPEED * dx, y: it.pan.y + PAN_SPEED * dy };
    applyView();
    return;
  }
  const p = pointOf(event);
  const list = viewer.history.current();
  if (it.kind === 'editing') {
    if (it.original.locked) return;
    it.moved = true;
    const moved = draggedAnnotation(it.original, it.part, { ...p, dx: p.x - it.from.x, dy: p.y - it.from.y });
    viewer.shown = list.map((a, i) => (i === it.index ? moved : a));
  } else if (it.tool === 'pencil') {
    it.points.push({ x: Math.min(1, Math.max(0, p.x)), y: Math.min(1, Math.max(0, p.y)) });
    const stroke = normalizeAnnotation({ ...styleFor('pencil'), type: 'pencil', points: it.points });
    viewer.shown = stroke ? [...list, stroke] : null;
  } else {
    const to = event.shiftKey && it.tool !== 'rect' ? snapTo45({ x1: it.from.x, y1: it.from.y }, p, viewer.base.width, viewer.base.height) : p;
    const drawn = draggedOutAnnotation(it.tool, it.from, to, styleFor(it.tool));
    viewer.shown = [...list, drawn];
    it.to = to;
  }
  paint();
}

function pointerUp() {
  const it = viewer?.interaction;
  if (!it) return;
  viewer.interaction = null;
  if (it.kind === 'grip') return;
  if (it.kind === 'panning') {
    if (it.moved) viewer.panEndedAt = performance.now();
    return;
  }
  const shown = viewer.shown;
  viewer.shown = null;
  if (it.kind === 'editing') {
    if (it.moved && shown) commit(shown, it.index);
    else paint();
    return;
  }
  const tooShort = it.tool === 'pencil' ? it.points.length < 2 : !it.to || Math.hypot(it.to.x - it.from.x, it.to.y - it.from.y) < 1e-3;
  if (tooShort || !shown) {
    paint();
    return;
  }
  added(shown.at(-1));
}

function stageClick(event) {
  if (event.target !== event.currentTarget || performance.now() - viewer.panEndedAt < CLOSE_AFTER_PAN_MS) return;
  closeImageViewer();
}

async function doubleClick(event) {
  if (viewer.tool !== 'mouse') return;
  const p = pointOf(event);
  const list = viewer.history.current();
  const hit = hitAnnotation(list, pixels(p), { ...viewer.base, zoom: viewer.zoom, measure: measureText });
  if (!hit || list[hit.index].type !== 'text' || list[hit.index].locked) return;
  const text = await askText('Edit text', list[hit.index].text);
  if (!viewer || text === null || text === list[hit.index].text) return;
  commit(list.map((a, i) => (i === hit.index ? { ...a, text } : a)), hit.index);
}

function wheel(event) {
  event.preventDefault();
  viewer.zoom = wheelZoom(viewer.zoom, event.deltaY);
  applyView();
}

function keyDown(event) {
  if (document.getElementById('modal')) return;
  const typing = event.target instanceof HTMLElement && event.target.closest('input, select, textarea');
  const key = event.key.toLowerCase();
  if (event.key === 'Escape') {
    event.preventDefault();
    if (viewer.interaction?.kind === 'placing' || viewer.interaction?.kind === 'editing') {
      viewer.interaction = null;
      viewer.shown = null;
      paint();
    } else closeImageViewer();
  } else if (typing) {
    // the style bar's fields keep their keys
  } else if ((event.ctrlKey || event.metaKey) && key === 'z') {
    event.preventDefault();
    showHistoryStep(event.shiftKey ? viewer.history.redo() : viewer.history.undo());
  } else if ((event.ctrlKey || event.metaKey) && key === 'y') {
    event.preventDefault();
    showHistoryStep(viewer.history.redo());
  } else if ((event.key === 'Delete' || event.key === 'Backspace') && viewer.selected !== null) {
    event.preventDefault();
    commit(withoutSelectedAnnotation(viewer.history.current(), viewer.selected), null);
  }
}

// ---- actions of the bars ----

function restyle(prop, raw) {
  const list = viewer.history.current();
  const a = list[viewer.selected];
  if (!a) return;
  const value = prop === 'lineWidth' || prop === 'size' ? Number(raw) : raw;
  const next = normalizeAnnotation({ ...a, [prop]: value });
  commit(list.map((d, i) => (i === viewer.selected ? next : d)));
  viewer.defaults.set(a.type, Object.fromEntries(STYLE_KEYS.filter((k) => k in next).map((k) => [k, next[k]])));
}

/** The actions of the viewer's bars, registered by the journal feature. */
export const imageViewerActions = {
  viewerTool: (el) => {
    viewer.tool = el.dataset.tool;
    drawToolbar();
  },
  viewerUndo: () => showHistoryStep(viewer.history.undo()),
  viewerRedo: () => showHistoryStep(viewer.history.redo()),
  viewerDeleteSelected: () => {
    if (viewer.history.current().length) commit(withoutSelectedAnnotation(viewer.history.current(), viewer.selected), null);
  },
  viewerOriginal: () => {
    if (viewer.history.current().length) commit([], null);
  },
  viewerResetView: () => {
    viewer.zoom = 1;
    viewer.pan = { x: 0, y: 0 };
    applyView();
  },
  viewerStyle: (el) => restyle(el.dataset.prop, el.value),
  viewerLock: () => {
    const a = viewer.history.current()[viewer.selected];
    if (a) commit(viewer.history.current().map((d, i) => (i === viewer.selected ? { ...d, locked: !d.locked } : d)));
  },
  viewerTextOk: () => textAnswered(),
  closeImageViewer: () => closeImageViewer(),
};
