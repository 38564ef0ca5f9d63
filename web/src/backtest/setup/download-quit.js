// What the main window does with its background downloads when the application quits: every
// running download job pauses (its status saved as paused, its request stopped), and the quit
// waits for the last status write, so the next start resumes from what was stored.
import { MAIN_LABEL } from '../../app/index.js';

const inMain = (label) => label === MAIN_LABEL;

/**
 * The quit participant of the background downloads. Ports: `queue` (`runningProfiles()`,
 * `pause(status)`), `statusOf(profileId)` → the held status or null, `writesSettled()` → a promise
 * of the window's pending status writes. Both steps run in `main` only, before the profile's save.
 */
export function downloadQuitParticipant({ queue, statusOf, writesSettled }) {
  return {
    steps: {
      'pause-downloads': {
        order: 50,
        when: inMain,
        deadline: true,
        async run() {
          for (const profileId of queue.runningProfiles()) {
            const status = statusOf(profileId);
            if (status) await queue.pause(status);
          }
        },
      },
      'wait-download-status-writes': { order: 54, when: inMain, run: () => writesSettled() },
    },
  };
}
