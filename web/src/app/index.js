// The kernel's public face: what features register and the services they use. The kernel never
// names a feature; web/src/main.js wires them.
import { registerActions } from './actions.js';
import { runBoot } from './boot.js';
import { quietToasts, scopes, settingsSavers } from './kernel.js';
import { installPageBehaviours } from './page-behaviours.js';
import { closeModal } from './frame.js';
import { registerStartStep } from './boot.js';
import { initializeQuillmarkQuit } from './quit.js';
import { bindAppActions, navigate } from './router.js';

export { bindActions, registerActions, runAction } from './actions.js';
export { isMainWindow, registerHostEvent, registerStartStep, registerWindowKind, startApp, startStepRuns } from './boot.js';
export { APP_VERSION, BRAND_LOGO_URI } from './brand.js';
export {
  autoGrow, autoGrowAll, closeModal, focusCurrentTab, homeView, pillH, registerSlot, registerTab, showModal, slotActive, slotMarkup,
  toast, typewriterReveal,
} from './frame.js';
export { bus, scopes, store, views } from './kernel.js';
export { holdModalFocus } from './modal-focus.js';
export { mountedView, navigate, registerView, render } from './router.js';
export { MAIN_LABEL } from './quit-plan.js';
export {
  isQuitFrozen, preserveQuillmarkQuitRecovery, quitWindowFacts, registerQuitParticipant, runQuitStep,
  setQuitCloseAllowed,
} from './quit.js';
export {
  cleanKeySegment, QUILLMARK_QUIT_RECOVERY, resolvedRecord, validateQuitRecoveryRecord,
} from './recovery-record.js';

/** Keeps a message away from the toast when `isQuiet(message)` says so (its screen shows it in place). */
export function registerQuietToast(name, isQuiet) {
  quietToasts.register(name, isQuiet);
}

/** Registers who writes the window's settings (theme, custom colours) to disk: fn() → promise. */
export function registerSettingsSaver(name, save) {
  settingsSavers.register(name, save);
}

/** Saves the settings through every registered saver; without one they stay in memory. */
export function saveSettings() {
  return Promise.all(settingsSavers.entries().map(([, save]) => save())).then(() => undefined);
}

/** The kernel's own actions. */
export function installKernel() {
  registerActions({
    switchView: (element) => navigate(element.dataset.view),
    closeModal: () => closeModal(),
  });
  // Every window answers the quit; a failure to listen must not stop the window's start.
  registerStartStep('window', 'initializeQuillmarkQuit', () =>
    initializeQuillmarkQuit().catch((error) => console.error('The quit listeners could not be installed', error)));
}

/** Binds the page's behaviours and delegated listeners, then boots. */
export function startPage() {
  installPageBehaviours();
  bindAppActions(new AbortController().signal);
  return runBoot();
}

/** Live mount-scoped listeners, timers and observers (a test checks none outlive their mount). */
export const liveScopes = () => scopes.live();
