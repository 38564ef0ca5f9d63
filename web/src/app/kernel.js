// The kernel's single instances: the registries features fill, the bus, the page store with the
// kernel's own `app` slice, and the mount-scoped helpers.
import { createStore } from '../lib/index.js';
import { createBus } from './bus.js';
import { createRegistry } from './registry.js';
import { createScopes } from './scope.js';

export const views = createRegistry('view');
export const actions = createRegistry('action');
export const hostEvents = createRegistry('host event');
export const startSteps = createRegistry('start-up step');
export const slots = createRegistry('slot');
export const quietToasts = createRegistry('quiet toast rule');
export const settingsSavers = createRegistry('settings saver');
export const quitParticipants = createRegistry('quit participant');
export const tabs = createRegistry('tab');
export const windowKinds = createRegistry('window kind');

export const bus = createBus();
export const scopes = createScopes();

/**
 * The `app` slice: which view shows ('' before the first), the theme and its custom colours, and
 * whether the page runs a registered window kind instead of the journal (what belongs to the main
 * window alone is `isMainWindow()`'s, in boot.js).
 */
export const store = createStore({
  app: {
    view: '',
    theme: 'black',
    customColors: null,
    isSecondaryQuillmarkWindow: false,
  },
});
