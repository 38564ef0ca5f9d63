// Theme switching, the custom theme's style element and its colour picker. The theme and the
// custom colours live in the `app` slice; saving them belongs to whoever registered the settings
// saver.
import { saveSettings, store, toast } from '../app/index.js';
import { bestOnColor, html, replaceWithMarkup, setMarkup } from '../lib/index.js';
import {
  customThemeCss, hexToHsv, hsvToHex, isValidHex, normalizeCustomColors,
} from './theme-colors.js';

// The preset theme switch buttons, in the order the top bar shows them.
export const THEMES = [
  { key: 'white', letter: 'W', cls: 'tw' },
  { key: 'gray', letter: 'G', cls: 'tg' },
  { key: 'black', letter: 'B', cls: 'tb' },
  { key: 'green', letter: 'G', cls: 'tgr' },
];
export const THEME_KEYS = [...THEMES.map((t) => t.key), 'custom'];
const PICKER_TARGETS = [
  { key: 'bg', label: 'Background' },
  { key: 'panel', label: 'Panels' },
  { key: 'ac', label: 'Accent' },
];
const CUSTOM_STYLE_ID = 'custom-theme-vars';

/** Writes the custom theme's computed properties into their one style element. */
export function writeCustomThemeVars(colors = store.get('app').customColors) {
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

/** Puts the theme of the state on the page: for the custom theme its properties first, then the class. */
export function applySavedTheme() {
  const { theme } = store.get('app');
  const key = THEME_KEYS.includes(theme) ? theme : 'black';
  if (key === 'custom') writeCustomThemeVars();
  setBodyTheme(key);
}

/** From start on the body follows the theme of the state, whoever changes it (a refresh from another window too). */
export function followThemeOfState() {
  applySavedTheme();
  let shown = store.get('app').theme;
  store.subscribe((app) => {
    if (app.theme === shown) return;
    shown = app.theme;
    applySavedTheme();
  }, { slice: 'app' });
}

function saveTheme() {
  return saveSettings().catch((error) => {
    console.error('Theme could not be saved', error);
  });
}

/** Switches to a theme and saves it. */
export function setTheme(key) {
  if (!THEME_KEYS.includes(key)) return undefined;
  if (key === 'custom') writeCustomThemeVars();
  setBodyTheme(key);
  store.update('app', { theme: key });
  return saveTheme();
}

/** Shows the picked colours on the whole page without saving anything. */
export function previewCustomThemeLive() {
  writeCustomThemeVars();
  setBodyTheme('custom');
}

/** "Apply custom theme": makes the picked colours the saved theme. */
export async function applyCustomTheme() {
  const customColors = normalizeCustomColors(store.get('app').customColors);
  writeCustomThemeVars(customColors);
  setBodyTheme('custom');
  store.update('app', { customColors, theme: 'custom' });
  // The success text waits for the write; a failed save has shown its own message.
  try {
    await saveSettings();
  } catch (error) {
    console.error('Theme could not be saved', error);
    return false;
  }
  toast('Custom theme applied! ✓');
  return true;
}

const pickerTarget = () => {
  const { pickerTarget: target } = store.get('themes');
  return PICKER_TARGETS.some((t) => t.key === target) ? target : 'bg';
};
const pickerColors = () => normalizeCustomColors(store.get('app').customColors);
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
    data-target="${t.key}" data-action="switchPickerTarget"><span class="picker-dot" style="background:${colors[t.key]}"></span>${t.label}</button>`);
  return html`<div class="color-picker" id="color-picker">
  <div class="picker-targets">${targets}</div>
  <div id="sv-square" class="sv-square" style="background-color:${hue}" data-press-action="startSvDrag">
    <div class="sv-white"></div><div class="sv-black"></div>
    <div id="sv-handle" class="sv-handle" style="left:${s * 100}%;top:${(1 - v) * 100}%"></div>
  </div>
  <div id="hue-slider" class="hue-slider" data-press-action="startHueDrag">
    <div id="hue-handle" class="hue-handle" style="left:${(h / 360) * 100}%;background:${hue}"></div>
  </div>
  <div class="picker-row"><span id="picker-swatch" class="picker-swatch" style="background:${colors[target]}"></span>
    <input id="picker-hex-input" class="picker-hex" aria-label="Colour as #RRGGBB" value="${colors[target].toUpperCase()}" maxlength="7" data-change-action="onHexInput"></div>
  <div id="picker-live-preview">${previewBox(colors)}</div>
</div>`;
}

/** Re-renders only the picker. */
export function refreshPickerPanel() {
  const el = document.getElementById('color-picker');
  if (el) replaceWithMarkup(el, renderColorPicker());
}

export function switchPickerTarget(key) {
  store.update('themes', { pickerTarget: PICKER_TARGETS.some((t) => t.key === key) ? key : 'bg' });
  pickerHsv = null;
  refreshPickerPanel();
}

/** Stores the picked colour for the target and updates the picker and the whole page at once. */
export function updatePickerFromHsv(h, s, v) {
  pickerHsv = { h, s, v };
  const hex = hsvToHex(h, s, v);
  store.update('app', { customColors: { ...pickerColors(), [pickerTarget()]: hex } });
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
  if (byId('picker-live-preview')) setMarkup(byId('picker-live-preview'), previewBox(colors));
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

/** The theme switch of the top bar. */
export function themeSwitchMarkup() {
  const { theme } = store.get('app');
  const switches = THEMES.map((t) => html`<button class="tbtn ${t.cls}${theme === t.key ? ' active' : ''}"
    data-t="${t.key}" title="${t.key}" data-action="setTheme">${t.letter}</button>`);
  return html`<div class="theme-sw">${switches}<button class="custom-theme-btn${theme === 'custom' ? ' active' : ''}"
    title="Custom colors" data-action="openCustomThemeEditor"></button></div>`;
}
