// Theme switching, the custom theme's style element and its colour picker.
import { THEMES } from './constants.js';
import { html } from './html.js';
import { optionalFunction } from './optional.js';
import { render, switchView, toast } from './page.js';
import { state } from './state.js';
import {
  bestOnColor, customThemeCss, hexToHsv, hsvToHex, isValidHex, normalizeCustomColors,
} from './theme-colors.js';

export const THEME_KEYS = [...THEMES.map((t) => t.key), 'custom'];
const PICKER_TARGETS = [
  { key: 'bg', label: 'Background' },
  { key: 'panel', label: 'Panels' },
  { key: 'ac', label: 'Accent' },
];
const CUSTOM_STYLE_ID = 'custom-theme-vars';

/** Writes the custom theme's computed properties into their one style element. */
export function writeCustomThemeVars(colors = state.customColors) {
  let el = document.getElementById(CUSTOM_STYLE_ID);
  if (!el) {
    el = document.createElement('style');
    el.id = CUSTOM_STYLE_ID;
    document.head.appendChild(el);
  }
  el.textContent = customThemeCss(colors);
}

/** Puts the theme class on the body, keeping any other class (secondary windows add their own). */
export function setBodyTheme(key) {
  const body = document.body;
  for (const cls of [...body.classList]) if (cls.startsWith('theme-')) body.classList.remove(cls);
  body.classList.add(`theme-${key}`);
}

/** Applies the saved theme at start: for the custom theme its properties first, then the class. */
export function applySavedTheme() {
  const key = THEME_KEYS.includes(state.theme) ? state.theme : 'black';
  if (key === 'custom') writeCustomThemeVars();
  setBodyTheme(key);
}

function saveSettings() {
  const saveFn = optionalFunction('save') || optionalFunction('saveGlobal');
  return Promise.resolve(saveFn ? saveFn() : undefined).catch((error) => {
    console.error('Theme could not be saved', error);
  });
}

/** Switches to a theme and saves it. */
export function setTheme(key) {
  if (!THEME_KEYS.includes(key)) return undefined;
  state.theme = key;
  if (key === 'custom') writeCustomThemeVars();
  setBodyTheme(key);
  for (const btn of document.querySelectorAll('.theme-sw .tbtn')) btn.classList.toggle('active', btn.dataset.t === key);
  document.querySelector('.custom-theme-btn')?.classList.toggle('active', key === 'custom');
  return saveSettings();
}

/** Shows the picked colours on the whole page without saving anything. */
export function previewCustomThemeLive() {
  writeCustomThemeVars();
  setBodyTheme('custom');
}

/** "Apply custom theme": makes the picked colours the saved theme. */
export function applyCustomTheme() {
  state.customColors = normalizeCustomColors(state.customColors);
  state.theme = 'custom';
  writeCustomThemeVars();
  setBodyTheme('custom');
  const saved = saveSettings();
  toast('Custom theme applied! ✓');
  render();
  return saved;
}

/** The palette button: the theme tab of the journal settings, scrolled into view. */
export function openCustomThemeEditor() {
  state.journalSettingsTab = 'theme';
  switchView('settings');
  setTimeout(() => {
    document.querySelector('.settings-sc.journal-settings, .settings-sc')?.scrollIntoView({ behavior: 'smooth', block: 'start' });
  }, 50);
}

const pickerTarget = () => (PICKER_TARGETS.some((t) => t.key === state.pickerTarget) ? state.pickerTarget : 'bg');
const pickerColors = () => normalizeCustomColors(state.customColors);
let pickerHsv = null;

function currentHsv() {
  const hex = pickerColors()[pickerTarget()];
  if (!pickerHsv || hsvToHex(pickerHsv.h, pickerHsv.s, pickerHsv.v) !== hex) pickerHsv = hexToHsv(hex);
  return pickerHsv;
}

function previewBox(colors) {
  return html`<div class="picker-preview-box" style="background:${colors.bg};border-color:${colors.ac}44">
  <div class="picker-preview-panel" style="background:${colors.panel};color:${bestOnColor(colors.panel)}">
    <button class="picker-sample-btn" type="button" style="background:${colors.ac};color:${bestOnColor(colors.ac)}">Sample theme</button>
    <div class="picker-preview-text">Text automatically changes between black and white for readability.</div>
  </div>
</div>`;
}

/** The colour picker of the "Custom Theme" tab. Colours reach style attributes only after validation. */
export function renderColorPicker() {
  const colors = pickerColors();
  const target = pickerTarget();
  const { h, s, v } = currentHsv();
  const hue = hsvToHex(h, 1, 1);
  const targets = PICKER_TARGETS.map((t) => html`<button type="button" class="picker-target${t.key === target ? ' active' : ''}"
    data-target="${t.key}" onclick="switchPickerTarget(this.dataset.target)"><span class="picker-dot" style="background:${colors[t.key]}"></span>${t.label}</button>`);
  return String(html`<div class="color-picker" id="color-picker">
  <div class="picker-targets">${targets}</div>
  <div id="sv-square" class="sv-square" style="background-color:${hue}" onmousedown="startSvDrag(event)" ontouchstart="startSvDrag(event)">
    <div class="sv-white"></div><div class="sv-black"></div>
    <div id="sv-handle" class="sv-handle" style="left:${s * 100}%;top:${(1 - v) * 100}%"></div>
  </div>
  <div id="hue-slider" class="hue-slider" onmousedown="startHueDrag(event)" ontouchstart="startHueDrag(event)">
    <div id="hue-handle" class="hue-handle" style="left:${(h / 360) * 100}%;background:${hue}"></div>
  </div>
  <div class="picker-row"><span id="picker-swatch" class="picker-swatch" style="background:${colors[target]}"></span>
    <input id="picker-hex-input" class="picker-hex" value="${colors[target].toUpperCase()}" maxlength="7" onchange="onHexInput(this.value)"></div>
  <div id="picker-live-preview">${previewBox(colors)}</div>
</div>`);
}

/** Re-renders only the picker. */
export function refreshPickerPanel() {
  const el = document.getElementById('color-picker');
  if (el) el.outerHTML = renderColorPicker();
}

export function switchPickerTarget(key) {
  state.pickerTarget = PICKER_TARGETS.some((t) => t.key === key) ? key : 'bg';
  pickerHsv = null;
  refreshPickerPanel();
}

/** Stores the picked colour for the target and updates the picker and the whole page at once. */
export function updatePickerFromHsv(h, s, v) {
  pickerHsv = { h, s, v };
  const hex = hsvToHex(h, s, v);
  state.customColors = { ...pickerColors(), [pickerTarget()]: hex };
  const colors = pickerColors();
  const hue = hsvToHex(h, 1, 1);
  const byId = (id) => document.getElementById(id);
  if (byId('picker-swatch')) byId('picker-swatch').style.background = hex;
  if (byId('picker-hex-input')) byId('picker-hex-input').value = hex.toUpperCase();
  document.querySelectorAll('.picker-target').forEach((btn) => {
    const dot = btn.querySelector('.picker-dot');
    if (dot) dot.style.background = colors[btn.dataset.target];
  });
  if (byId('sv-square')) byId('sv-square').style.backgroundColor = hue;
  if (byId('sv-handle')) Object.assign(byId('sv-handle').style, { left: `${s * 100}%`, top: `${(1 - v) * 100}%` });
  if (byId('hue-handle')) Object.assign(byId('hue-handle').style, { left: `${(h / 360) * 100}%`, background: hue });
  if (byId('picker-live-preview')) byId('picker-live-preview').innerHTML = String(previewBox(colors));
  previewCustomThemeLive();
}

export function onHexInput(value) {
  const text = String(value ?? '').trim();
  if (!isValidHex(text)) {
    toast('Enter a valid hex color like #22c55e');
    return;
  }
  const { h, s, v } = hexToHsv(text.toLowerCase());
  updatePickerFromHsv(h, s, v);
}

const clamp01 = (x) => Math.min(1, Math.max(0, x));

function pointerOf(event) {
  const touch = event.touches?.[0] || event.changedTouches?.[0];
  return touch ? { x: touch.clientX, y: touch.clientY } : { x: event.clientX, y: event.clientY };
}

export function moveSvHandle(event) {
  const square = document.getElementById('sv-square');
  if (!square) return;
  const rect = square.getBoundingClientRect();
  const p = pointerOf(event);
  const s = clamp01((p.x - rect.left) / (rect.width || 1));
  const v = 1 - clamp01((p.y - rect.top) / (rect.height || 1));
  updatePickerFromHsv(currentHsv().h, s, v);
}

export function moveHueHandle(event) {
  const slider = document.getElementById('hue-slider');
  if (!slider) return;
  const rect = slider.getBoundingClientRect();
  const h = clamp01((pointerOf(event).x - rect.left) / (rect.width || 1)) * 360;
  const { s, v } = currentHsv();
  updatePickerFromHsv(h, s, v);
}

function startDrag(event, move) {
  event.preventDefault();
  move(event);
  const onMove = (e) => {
    if (e.cancelable && e.type === 'touchmove') e.preventDefault();
    move(e);
  };
  const stop = () => {
    document.removeEventListener('mousemove', onMove);
    document.removeEventListener('touchmove', onMove);
    document.removeEventListener('mouseup', stop);
    document.removeEventListener('touchend', stop);
  };
  document.addEventListener('mousemove', onMove);
  document.addEventListener('touchmove', onMove, { passive: false });
  document.addEventListener('mouseup', stop);
  document.addEventListener('touchend', stop);
}

export const startSvDrag = (event) => startDrag(event, moveSvHandle);
export const startHueDrag = (event) => startDrag(event, moveHueHandle);

Object.assign(globalThis, {
  setTheme, previewCustomThemeLive, applyCustomTheme, openCustomThemeEditor, renderColorPicker,
  switchPickerTarget, refreshPickerPanel, updatePickerFromHsv, onHexInput, startSvDrag, startHueDrag,
  moveSvHandle, moveHueHandle, customThemeCss,
});
