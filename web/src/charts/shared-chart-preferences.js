// This window's shared chart preferences over the host, and what chart screens call.
import { closeModal, showModal, toast } from '../app/index.js';
import { html } from '../lib/index.js';
import { emit, hasHost, invoke, listen } from '../platform/index.js';
import { createChartPreferences } from './chart-preferences.js';

function webStorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

const chartPreferences = createChartPreferences({
  host: { available: hasHost(), invoke, emit, listen },
  storage: webStorage(),
  onStorage: (key, handler) =>
    globalThis.addEventListener?.('storage', (event) => {
      if (event.key === key) handler();
    }),
  randomUUID: () => globalThis.crypto.randomUUID(),
});

let lastStart = null;

// A stored file that cannot be used is kept; the trader may start with fresh settings beside it.
function offerFreshStart(error) {
  setTimeout(() => {
    if (document.getElementById('modal')) return;
    showModal(html`<h3>Shared chart settings could not load</h3>
<p class="profile-conflict-text">${String(error?.message ?? error)}</p>
<p class="modal-note">Start with fresh chart settings? The damaged settings file is kept beside the new one.</p>
<div class="modal-btns"><button class="btn" data-action="closeModal">Not now</button>
<button class="btn btn-primary" data-action="startFreshChartPreferences">Start fresh settings</button></div>`, true);
  }, 1600);
}

export async function initializeChartPreferences(profiles, activeProfileId, options) {
  lastStart = [profiles, activeProfileId];
  try {
    return await chartPreferences.initializeChartPreferences(profiles, activeProfileId, options);
  } catch (error) {
    if (hasHost() && !options?.startFresh) offerFreshStart(error);
    throw error;
  }
}

export async function startFreshChartPreferences() {
  closeModal();
  try {
    const [profiles, activeProfileId] = lastStart ?? [[], null];
    await initializeChartPreferences(profiles, activeProfileId, { startFresh: true });
    toast('Fresh chart settings are ready.');
  } catch (error) {
    console.error('Shared chart preferences are unavailable', error);
    toast('Shared chart settings could not load. Your saved profiles remain available. Restart Quillmark and retry.');
  }
}

export const {
  globalToolPreferences,
  saveGlobalToolPreferences,
  readGlobalChartSetting,
  saveGlobalChartSetting,
  subscribeChartPreferences,
  flushChartPreferences,
  importProfileChartPreferences,
  exportGlobalChartPreferences,
  importGlobalChartPreferences,
} = chartPreferences;
