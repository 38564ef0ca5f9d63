// What the main window does with a running historical download when the application quits: the
// host is asked to stop it (every completed day stays stored and a later run resumes the rest).
import { MAIN_LABEL } from '../app/index.js';

/**
 * The quit participant of this window's historical download. Ports: `running()` → whether a
 * download runs in this window, `cancel()` → a promise of the host's cancel. Runs in `main` only,
 * after the background downloads paused and before the profile's save.
 */
export function marketDownloadQuitParticipant({ running, cancel }) {
  return {
    steps: {
      'cancel-market-download': {
        order: 52,
        when: (label) => label === MAIN_LABEL,
        deadline: true,
        async run() {
          if (running()) await cancel();
        },
      },
    },
  };
}
