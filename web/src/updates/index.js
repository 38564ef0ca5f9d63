// Application updates: the check, the "App updates" card, the dot on the settings button, the
// install with every window's preparation, and the backtest charts window's part of it.
import { registerActions, registerHostEvent, registerSlot, registerStartStep, store } from '../app/index.js';
import { provideProfileHooks } from '../profiles/index.js';
import { quillmarkUpdateIndicatorHtml, renderAppUpdatesCard } from './update-card.js';
import {
  checkQuillmarkAppUpdate, initializeQuillmarkUpdater, installQuillmarkAppUpdate, onUpdateCancel, onUpdatePrepare,
  onUpdateProgress, onUpdateStatus, scheduleQuillmarkUpdateCheck,
} from './updates-feature.js';
import {
  UPDATE_CANCEL_EVENT, UPDATE_PREPARE_EVENT, UPDATE_PROGRESS_EVENT, UPDATE_STATUS_EVENT, initialUpdateState,
} from './update-state.js';


export function install() {
  store.addSlice('updates', initialUpdateState());
  const updates = () => store.get('updates');
  registerSlot('topbar:settings', 'updateDot', {
    render: () => quillmarkUpdateIndicatorHtml(updates()),
    active: () => updates().available,
  });
  registerSlot('settings:card', 'appUpdates', { order: 40, render: () => renderAppUpdatesCard(updates()) });
  registerActions({
    checkForUpdates: () => checkQuillmarkAppUpdate(false),
    installUpdate: () => installQuillmarkAppUpdate(),
  });
  provideProfileHooks({ isUpdateInstalling: () => updates().installing });
  registerHostEvent(UPDATE_PROGRESS_EVENT, onUpdateProgress);
  registerHostEvent(UPDATE_STATUS_EVENT, onUpdateStatus);
  registerHostEvent(UPDATE_PREPARE_EVENT, onUpdatePrepare);
  registerHostEvent(UPDATE_CANCEL_EVENT, onUpdateCancel);
  registerStartStep('window', 'initializeQuillmarkUpdater', () => initializeQuillmarkUpdater());
  registerStartStep('ready', 'scheduleQuillmarkUpdateCheck', () => scheduleQuillmarkUpdateCheck());
}
