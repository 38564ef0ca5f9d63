// This window's store bridge over the host, and the profiles slice it fills first.
import { toast } from '../app/index.js';
import { importProfileChartPreferences, initializeChartPreferences } from '../charts/index.js';
import { emit, hasHost, invoke, invokeAsPageLeaves, invokeForText, invokeWithBytes } from '../platform/index.js';
import { DOCUMENT_CHANGED_EVENT } from './profiles.js';
import { createInitialState, normalizeSharedUiSettings } from './state.js';
import { createStoreBridge } from './store-bridge.js';

/** This page among the windows: its own change notices come back to it and are passed over. */
export const WINDOW_ID = globalThis.crypto.randomUUID();

/** The profiles slice of this page; the feature adds it to the page store when it installs. */
export const profileState = createInitialState();

export const qmStore = createStoreBridge({
  host: { hasHost, invoke, invokeAsPageLeaves, invokeForText, invokeWithBytes },
  toast,
  onSharedUiSettings: (doc) => {
    profileState.sharedUiSettings = normalizeSharedUiSettings(doc);
  },
  startChartPreferences: (seeds, activeProfileId) => initializeChartPreferences(seeds, activeProfileId),
  // Only a document that still carries chart tools of an older version has anything to merge.
  profileRead: ({ id, tools, name }) => {
    if (tools === undefined) return;
    importProfileChartPreferences(id, tools, name).catch((error) => console.warn('Chart tools of an older profile were not merged', error));
  },
  // Every other window hears which document changed and, for an entry edit, which members: it
  // takes those edits, or reads the document again when it cannot.
  written: (key, change) => {
    if (!hasHost()) return;
    emit(DOCUMENT_CHANGED_EVENT, { key, window: WINDOW_ID, ...change }).catch((error) => console.warn('Could not announce a saved document', error));
  },
});
