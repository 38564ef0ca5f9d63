// One window of a profile service under test: its own state, store bridge and profile service over
// a shared fake host.
import { createStoreBridge } from '../../src/profiles/store-bridge.js';
import { createInitialState } from '../../src/profiles/state.js';
import { createProfiles } from '../../src/profiles/profiles.js';
import { screenHooks } from './screen-hooks.js';

const quietLog = { error() {}, warn() {}, log() {} };
const NOW = Date.UTC(2026, 0, 15, 12);

export async function openWindow(host, { ui = {}, legacyStorage = null, secondary = false, written = () => {} } = {}) {
  const toasts = [];
  const conflicts = [];
  const renders = [];
  const store = createStoreBridge({ host, log: quietLog, toast: (t) => toasts.push(t), later: (fn) => fn(), written });
  await store.init();
  const state = createInitialState();
  const settings = { theme: 'black', customColors: null, view: 'journal', isSecondaryQuillmarkWindow: secondary };
  const profiles = createProfiles({
    state,
    settings: { read: () => settings, write: (patch) => Object.assign(settings, patch) },
    store,
    host: { emit: async () => {} },
    ui: screenHooks({
      toast: (t) => toasts.push(t),
      changed: () => renders.push('changed'),
      renderProfileSelector: () => renders.push('selector'),
      showSaveConflict: (text, id) => conflicts.push([text, id]),
      ...ui,
    }),
    log: quietLog,
    legacyStorage,
    now: () => NOW,
  });
  profiles.load();
  return { state, settings, store, profiles, toasts, conflicts, renders };
}

