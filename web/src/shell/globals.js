// The pure helpers and the shared state that screens and inline handlers reach by name.
import * as constants from './constants.js';
import * as dates from './dates.js';
import { attrJson, cutText, esc, html, safeColor, trustedHtml } from './html.js';
import { fmt } from './format.js';
import { blankTrade } from './blank-trade.js';
import {
  ensureCalendarUiProfileState, normalizeProviderModels, normalizeSharedUiSettings, rememberCalendarUiProfileState, state,
} from './state.js';
import * as themeColors from './theme-colors.js';

Object.assign(globalThis, constants, dates, themeColors, {
  qmState: state, esc, html, attrJson, cutText, safeColor, trustedHtml, fmt, blankTrade,
  normalizeProviderModels, normalizeSharedUiSettings, ensureCalendarUiProfileState, rememberCalendarUiProfileState,
});
