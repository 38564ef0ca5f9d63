// Quit recovery: the main journal's quit participants, and the start-up review of the recovery
// copies a quit left behind. The quit itself is the kernel's (app/quit.js).
import { registerActions, registerStartStep } from '../app/index.js';
import { registerJournalQuitParticipants } from './quit-participants.js';
import { discardQuitRecoveryCopy, recoverQuillmarkQuitRecord, reviewQuillmarkQuitRecovery } from './recovery-dialog.js';
import { REVIEW_DELAY_MS } from './recovery-review.js';


export function install() {
  registerJournalQuitParticipants();
  registerActions({
    recoverQuillmarkQuitRecord: (element) => recoverQuillmarkQuitRecord(Number(element.dataset.index)),
    discardQuitRecoveryCopy: (element) => discardQuitRecoveryCopy(Number(element.dataset.index)),
  });
  // The main window's start ends with the `ready` phase; the review follows a moment later.
  registerStartStep('ready', 'reviewQuitRecovery', () => {
    setTimeout(() => reviewQuillmarkQuitRecovery().catch((error) => console.error('The recovery review failed', error)), REVIEW_DELAY_MS);
  });
}
