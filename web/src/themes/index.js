// Themes: the top bar's theme switch, the saved theme applied at start, the custom theme's colour
// picker and the colour arithmetic behind it.
import { registerActions, registerSlot, registerStartStep, store } from '../app/index.js';
import { DEFAULT_CUSTOM_COLORS } from './theme-colors.js';
import {
  followThemeOfState, onHexInput, setTheme, startHueDrag, startSvDrag, switchPickerTarget,
  themeSwitchMarkup,
} from './themes.js';

export { normalizeCustomColors } from './theme-colors.js';
export { applyCustomTheme, previewCustomThemeLive, renderColorPicker, setTheme } from './themes.js';

export function install() {
  // Which colour of the custom theme the picker edits.
  store.addSlice('themes', { pickerTarget: 'bg' });
  store.update('app', { customColors: { ...DEFAULT_CUSTOM_COLORS } });
  registerSlot('topbar:left', 'themeSwitch', { render: themeSwitchMarkup });
  registerActions({
    setTheme: (element) => setTheme(element.dataset.t),
    switchPickerTarget: (element) => switchPickerTarget(element.dataset.target),
    onHexInput: (element) => onHexInput(element.value),
    startSvDrag: (element, event) => startSvDrag(event),
    startHueDrag: (element, event) => startHueDrag(event),
  });
  registerStartStep('ready', 'applySavedTheme', followThemeOfState);
}
