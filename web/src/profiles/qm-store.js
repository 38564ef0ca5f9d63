// This window's store bridge over the host, and the profiles slice it fills first.
import { toast } from '../app/index.js';
import { initializeChartPreferences } from '../charts/index.js';
import { hasHost, invoke } from '../platform/index.js';
import { createInitialState, normalizeSharedUiSettings } from './state.js';
import { createStoreBridge } from './store-bridge.js';

/** The profiles slice of this page; the feature adds it to the page store when it installs. */
export const profileState = createInitialState();

export const qmStore = createStoreBridge({
  host: { hasHost, invoke },
  toast,
  onSharedUiSettings: (doc) => {
    profileState.sharedUiSettings = normalizeSharedUiSettings(doc);
  },
  startChartPreferences: (seeds, activeProfileId) => initializeChartPreferences(seeds, activeProfileId),
});
