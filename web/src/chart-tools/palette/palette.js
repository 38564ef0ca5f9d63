// The drawing colour palette: a popup opened by any element carrying the trigger attribute (its
// value names the style member). Each swatch, thickness or style choice previews and commits; the
// opacity slider previews while sliding and commits on release; Escape puts the drawing back as it
// was at the last commit; a press outside closes with commit. Only one palette is open at a time.
import { setMarkup } from '../../lib/index.js';
import { contentHeight, createOverlay, listen, listKeyIndex, placePopup, LAYER } from '../frame/index.js';
import { customMarkup, gridMarkup, PALETTE_TEXTS } from './palette-markup.js';
import { hexToHsv, hsvToHex, isPaletteHex, PALETTE_COLOURS, SWATCHES_PER_ROW, transparencyMemberOf } from './swatches.js';

let openPalette = null;
const SV_STEP = 0.01;
const SV_BIG_STEP = 0.1;

/** A custom colour list kept while the palette lives. */
export function memoryColours() {
  const list = [];
  return { read: () => [...list], add: (hex) => !list.includes(hex) && list.push(hex) };
}

/**
 * The palette in `container` (where it is placed), opened from triggers inside `eventRoot`.
 * `manager.drawing()` answers the drawing it colours ({id, kind, style, locked, hidden}) and
 * `manager.lineControls?.(drawing)` whether the line colour offers thickness and style buttons
 * (`manager.lineMember?.(member)` tells which member is that colour, `color` without it);
 * `customColours` {read(), add(hex)} keeps the custom colours. `onOpen(drawing)`,
 * `onPreview(id, member, value)`, `onCommit(id)`, `onCancel(id, drawing as it was)`;
 * `closeOtherMenus()` before opening. Answers {layout, close(save, focus), open(trigger), isOpen, destroy}.
 */
export function createDrawingColorPalette({
  container, eventRoot, quick = false, manager, onOpen = () => {}, onPreview, onCommit, onCancel, closeOtherMenus = () => {},
  triggerAttribute = 'data-quick-color', customColours = memoryColours(),
}) {
  const doc = container.ownerDocument;
  const popup = createOverlay(container, { className: 'chart-palette', role: 'dialog', label: 'Color palette', name: 'palette', layer: LAYER.palette });
  let state = null;

  const drawing = () => manager.drawing();
  // The trigger as it is now: the control that holds it may have drawn it again.
  const triggerOf = (s) => (s.trigger.isConnected ? s.trigger : eventRoot.querySelector(`[${triggerAttribute}="${CSS.escape(s.member)}"]`) ?? s.trigger);
  const styleValue = (member) => drawing()?.style?.[member];

  function paintColours() {
    for (const el of popup.querySelectorAll('[data-palette-swatch]')) el.style.backgroundColor = el.dataset.paletteSwatch;
    const preview = popup.querySelector('[data-palette-preview]');
    if (preview) preview.style.backgroundColor = isPaletteHex(state.form.hex) ? state.form.hex : 'transparent';
    const sv = popup.querySelector('[data-palette-sv]');
    if (sv) {
      const { h, s, v } = state.form.hsv;
      sv.style.backgroundColor = hsvToHex({ h, s: 1, v: 1 });
      const knob = popup.querySelector('[data-palette-sv-knob]');
      knob.style.left = `${s * 100}%`;
      knob.style.top = `${(1 - v) * 100}%`;
      popup.querySelector('[data-palette-hue]').value = String(h);
    }
  }

  function render(focus = null) {
    const d = drawing();
    if (!state || !d) return;
    if (state.form) {
      setMarkup(popup, customMarkup({ hex: state.form.hex, error: state.form.error }));
    } else {
      const t = state.transparency ? d.style[state.transparency] : null;
      const line = state.line ? { width: d.style.width, lineStyle: d.style.lineStyle ?? 'solid' } : null;
      setMarkup(popup, gridMarkup({ current: d.style[state.member], custom: customColours.read(), opacity: t === null ? null : 100 - (Number(t) || 0), line }));
    }
    paintColours();
    layout();
    if (focus) popup.querySelector(focus)?.focus();
  }

  function layout() {
    if (!state) return;
    const c = container.getBoundingClientRect();
    const t = triggerOf(state).getBoundingClientRect();
    const trigger = { left: t.left - c.left, top: t.top - c.top, width: t.width, height: t.height };
    popup.style.maxHeight = '';
    const size = { width: popup.offsetWidth, height: contentHeight(popup) };
    const place = placePopup(trigger, size, { left: 0, top: 0, width: c.width, height: c.height }, { margin: 6, minBelow: size.height });
    popup.style.left = `${place.left}px`;
    popup.style.top = `${place.top}px`;
    popup.style.maxHeight = `${place.height}px`;
  }

  function preview(member, value) {
    onPreview(state.id, member, value);
    state.dirty = true;
  }
  function commit() {
    onCommit(state.id);
    state.dirty = false;
    state.base = structuredClone(drawing());
  }
  function choose(member, value) {
    preview(member, value);
    commit();
  }

  function open(trigger) {
    const member = trigger?.getAttribute(triggerAttribute);
    const d = drawing();
    if (!member || !d || d.locked || d.hidden) return;
    if (openPalette && openPalette !== api) openPalette.close(true, false);
    if (state) close(true, false);
    closeOtherMenus();
    onOpen(d);
    const current = d.style?.[member];
    if (isPaletteHex(current) && !PALETTE_COLOURS.includes(current.toLowerCase())) customColours.add(current.toLowerCase());
    state = {
      id: d.id, member, trigger, base: structuredClone(d), dirty: false, form: null,
      transparency: transparencyMemberOf(member, d.style, { quick }),
      line: (manager.lineMember ? manager.lineMember(member) : member === 'color') && !!manager.lineControls?.(d),
    };
    openPalette = api;
    popup.hidden = false;
    trigger.setAttribute('aria-expanded', 'true');
    render('.chart-swatch.is-current, [data-palette-swatch]');
  }

  function close(save = true, focus = true) {
    const s = state;
    if (!s) return;
    if (s.dirty) {
      if (save) onCommit(s.id);
      else onCancel(s.id, s.base);
    }
    state = null;
    if (openPalette === api) openPalette = null;
    popup.hidden = true;
    popup.replaceChildren();
    const trigger = triggerOf(s);
    trigger.setAttribute('aria-expanded', 'false');
    if (focus && trigger.isConnected) trigger.focus();
  }

  // ---- the custom colour form ----
  function openForm() {
    const hex = isPaletteHex(styleValue(state.member)) ? styleValue(state.member) : PALETTE_TEXTS.hexPlaceholder;
    state.form = { hex, error: '', hsv: hexToHsv(hex) };
    render('[data-palette-hex]');
  }
  function formColour(hex, { fromHsv = false } = {}) {
    state.form.hex = hex;
    if (!isPaletteHex(hex)) return;
    if (!fromHsv) state.form.hsv = hexToHsv(hex);
    preview(state.member, hex.toLowerCase());
    paintColours();
  }
  function setHsv(next) {
    state.form.hsv = { ...state.form.hsv, ...next };
    const hex = hsvToHex(state.form.hsv);
    popup.querySelector('[data-palette-hex]').value = hex;
    formColour(hex, { fromHsv: true });
  }
  function confirmForm() {
    const hex = popup.querySelector('[data-palette-hex]').value.trim();
    if (!isPaletteHex(hex)) {
      state.form.error = PALETTE_TEXTS.badHex;
      render('[data-palette-hex]');
      return;
    }
    customColours.add(hex.toLowerCase());
    choose(state.member, hex.toLowerCase());
    state.form = null;
    render('.chart-swatch.is-current');
  }
  function svAt(event) {
    const r = popup.querySelector('[data-palette-sv]').getBoundingClientRect();
    const s = Math.max(0, Math.min(1, (event.clientX - r.left) / r.width));
    const v = 1 - Math.max(0, Math.min(1, (event.clientY - r.top) / r.height));
    setHsv({ s, v });
  }

  // ---- events ----
  function onClick(event) {
    const target = event.target instanceof Element ? event.target : null;
    if (!target || !state) return;
    const swatch = target.closest('[data-palette-swatch]');
    if (swatch) choose(state.member, swatch.dataset.paletteSwatch);
    else if (target.closest('[data-palette-width]')) choose('width', Number(target.closest('[data-palette-width]').dataset.paletteWidth));
    else if (target.closest('[data-palette-line-style]')) choose('lineStyle', target.closest('[data-palette-line-style]').dataset.paletteLineStyle);
    else if (target.closest('[data-palette-add]')) return openForm();
    else if (target.closest('[data-palette-back]')) {
      state.form = null;
      return render('[data-palette-add]');
    } else if (target.closest('[data-palette-confirm]')) return confirmForm();
    else return;
    render(swatch ? `[data-palette-swatch="${CSS.escape(swatch.dataset.paletteSwatch)}"]` : null);
  }
  function onInput(event) {
    if (!state) return;
    const target = event.target;
    if (target.matches('[data-palette-opacity]')) {
      preview(state.transparency, 100 - Number(target.value));
      popup.querySelector('[data-palette-opacity-value]').textContent = `${target.value}%`;
    } else if (target.matches('[data-palette-hex]')) {
      formColour(target.value.trim());
    } else if (target.matches('[data-palette-hue]')) {
      setHsv({ h: Number(target.value) });
    }
  }
  function onChange(event) {
    if (state && event.target.matches('[data-palette-opacity]')) commit();
  }
  function onKey(event) {
    if (!state) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close(false, true);
      return;
    }
    const target = event.target;
    if (target.matches?.('[data-palette-sv]') && event.key.startsWith('Arrow')) {
      const step = event.shiftKey ? SV_BIG_STEP : SV_STEP;
      const { s, v } = state.form.hsv;
      const delta = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, step], ArrowDown: [0, -step] }[event.key];
      setHsv({ s: Math.max(0, Math.min(1, s + delta[0])), v: Math.max(0, Math.min(1, v + delta[1])) });
      event.preventDefault();
      return;
    }
    if (event.key === 'Enter' && target.matches?.('[data-palette-hex]')) {
      confirmForm();
      event.preventDefault();
      return;
    }
    const swatches = [...popup.querySelectorAll('[data-palette-swatch]')];
    const at = swatches.indexOf(target);
    if (at < 0) return;
    const next = listKeyIndex(event.key, at, swatches.length, { step: SWATCHES_PER_ROW, across: true });
    if (next < 0) return;
    swatches[next].focus();
    event.preventDefault();
  }
  let svDrag = null;
  function onDown(event) {
    if (!state?.form || !(event.target instanceof Element) || !event.target.closest('[data-palette-sv]')) return;
    svDrag = event.pointerId;
    event.target.closest('[data-palette-sv]').setPointerCapture?.(event.pointerId);
    svAt(event);
  }
  const onMove = (event) => svDrag === event.pointerId && svAt(event);
  const onUp = (event) => {
    if (svDrag === event.pointerId) svDrag = null;
  };
  // A press outside the palette (and outside its trigger) closes it with commit.
  function onOutside(event) {
    if (!state || popup.contains(event.target) || triggerOf(state).contains(event.target)) return;
    close(true, false);
  }
  function onTrigger(event) {
    const trigger = event.target instanceof Element ? event.target.closest(`[${triggerAttribute}]`) : null;
    if (!trigger || !eventRoot.contains(trigger)) return;
    event.preventDefault();
    if (state && triggerOf(state) === trigger) close(true, true);
    else open(trigger);
  }
  // Pointer and wheel events in the palette never reach the chart beneath.
  const stop = (event) => event.stopPropagation();

  listen(popup, { click: onClick, input: onInput, change: onChange, keydown: onKey, pointerdown: onDown, pointermove: onMove, pointerup: onUp });
  for (const type of ['pointerdown', 'wheel', 'contextmenu']) popup.addEventListener(type, stop);
  const unlisten = [listen(eventRoot, { click: onTrigger }), listen(doc, { pointerdown: onOutside }, true)];

  const api = {
    layout,
    open,
    close,
    isOpen: () => state !== null,
    /** The element of the popup, for placement checks. */
    element: popup,
    destroy() {
      close(true, false);
      for (const off of unlisten) off();
      popup.remove();
    },
  };
  return api;
}
