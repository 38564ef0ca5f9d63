// The settings window of one drawing: its fields (or the position fields) in the shared settings
// frame. Every change previews on the drawing; OK keeps it as one history step and makes the
// style the kind's default; Cancel, Escape or × put it back. On a chart that asks for a tools
// variant, the variant's window (title, fields) and factory style serve.
import { creationStyle, settingsOf, TOOL_ENTRIES, variantFactoryStyle } from '../engine/index.js';
import { appearanceOf, applyAppearance, templateScope } from '../templates/index.js';
import { drawingFields } from './drawing-fields.js';
import { fieldMarkup } from './fields-markup.js';
import { positionSettingsBody, statsSummary } from './position-settings.js';
import { sharedToolPreferences } from './preferences.js';
import { settingChange, settingValue } from './setting-change.js';
import { openSettingsFrame } from './settings-frame.js';

const POSITIONS = new Set(['long-position', 'short-position']);
const toolName = (kind) => TOOL_ENTRIES.find((entry) => entry.id === kind)?.name ?? kind;

/**
 * "Reset defaults": `style` with the factory appearance of `kind` (the tools variant's on a chart
 * that asks for one; the saved default left out). Geometry, text and level values stay.
 */
export function factoryAppearance(kind, style, variant = null) {
  const defaults = creationStyle(kind, undefined, variant);
  return applyAppearance(style, appearanceOf(defaults), defaults);
}

/**
 * Opens the settings window of the drawing of `session` (the controller's styleSession) in the
 * chart's floating `layer`, centred over `plot`. `host` {unsupportedStats, statsNotice} for
 * positions; `preferences` {read, save, subscribe}; `variant` the chart's tools variant;
 * `onClose()` hears the window go. Answers {close(keep), state(), element}.
 */
export function openDrawingSettings({ layer, plot, session, host = {}, preferences = sharedToolPreferences, variant = null, onClose = () => {} }) {
  const first = session.drawing();
  const { kind } = first;
  const position = POSITIONS.has(kind);
  let style = structuredClone(first.style);
  const locked = () => session.locked();
  const savedDefault = () => (preferences.read() ?? {}).defaults?.[kind];

  function body() {
    if (position) return positionSettingsBody({ ...session.drawing(), style }, host, locked());
    return drawingFields(kind, style, variant).map((field) => fieldMarkup(field, locked()));
  }
  const update = (next) => {
    style = next;
    session.preview(style);
    frame.paint();
    const summary = frame.element.querySelector('[data-stats-summary]');
    if (summary) summary.textContent = statsSummary(style, host);
  };
  // A whole new appearance (template, reset) draws the fields again.
  const replace = (next) => {
    style = next;
    session.preview(style);
  };
  // The fields show the kind's defaults where the drawing has no member of its own.
  const shown = () => ({ ...variantFactoryStyle(kind, variant), ...style });

  const frame = openSettingsFrame({
    layer, plot, preferences, onClose,
    name: { attribute: 'drawingSettings', value: kind }, frameKind: 'drawing-settings', title: settingsOf(kind, variant)?.title ?? toolName(kind),
    body,
    read: (key) => settingValue(shown(), key),
    change: (key, value) => update(settingChange(kind, style, key, value)),
    scope: templateScope(kind),
    appearance: () => appearanceOf(style),
    applyTemplate: (template) => replace(applyAppearance(style, template.style, creationStyle(kind, savedDefault(), variant))),
    reset: () => replace(factoryAppearance(kind, style, variant)),
    locked,
    finish: (keep) => {
      if (!keep) return session.cancel();
      session.keep();
      const before = preferences.read();
      if (!before) return undefined;
      return preferences.save(before, { ...before, defaults: { ...(before.defaults ?? {}), [kind]: appearanceOf(style) } }).catch(() => {});
    },
  });

  return {
    close: frame.close,
    element: frame.element,
    /** The window's state for tests. */
    state: () => ({ kind, style: structuredClone(style), ...frame.state() }),
  };
}
