// What the main journal keeps when its window quits: the active profile and the global document,
// the open trade's draft, and the shared chart preferences' pending write. The backtest window's
// replay and the background downloads register their own participants where they are built.
import { MAIN_LABEL, registerQuitParticipant, store } from '../app/index.js';
import { flushChartPreferences } from '../charts/index.js';
import { buildTradeDraft, placeTradeDraft, tradeWithHeldImagesAsData } from '../journal/index.js';
import { deepCopy } from '../lib/index.js';
import { invoke } from '../platform/index.js';
import { profileSnapshotOf, profileState, profileStorageKey, profiles, qmStore } from '../profiles/index.js';

const parseOrNull = (text) => {
  try {
    return text === null ? null : JSON.parse(text);
  } catch {
    return null;
  }
};

// The trade open in the journal's editor (its slice holds the form as typed), or null; a build
// without the journal has no slice.
function editedTrade() {
  try {
    return store.get('journal').editor?.trade ?? null;
  } catch {
    return null;
  }
}

/** The profile of this window: saved by `main`, waited for everywhere, kept in every recovery copy. */
const profileParticipant = {
  steps: {
    'save-profile': { order: 60, when: (label) => label === MAIN_LABEL && Boolean(profileState.activeProfileId), run: () => profiles.save() },
    'wait-profile-writes': {
      order: 90,
      run: () => (profileState.activeProfileId ? profiles.queue.waitForProfileWrites([profileState.activeProfileId]) : undefined),
    },
  },
  recovery: () => {
    const profileId = profileState.activeProfileId;
    if (!profileId) return {};
    return { profileId, baseline: parseOrNull(qmStore.getItem(profileStorageKey(profileId))), snapshot: profileSnapshotOf(profileState) };
  },
};

/** What a quit fails with when the open trade's draft could not be written. */
export const DRAFT_NOT_SAVED_TEXT = 'The trade draft could not be saved.';

/** The trade being edited: its draft is written during a quit and copied into the recovery copy. */
const editorParticipant = {
  state: () => ({ editorOpen: Boolean(editedTrade()) }),
  steps: {
    'save-draft': {
      order: 30,
      when: () => Boolean(editedTrade()),
      failure: DRAFT_NOT_SAVED_TEXT,
      run: async () => {
        const trade = editedTrade();
        if (!trade || !profileState.activeProfileId) return true;
        const draft = buildTradeDraft({ profileId: profileState.activeProfileId, trade, trades: profileState.trades });
        try {
          // Where the editor's autosave writes it: a window's own document when another window's editor holds
          // `trade_draft`, which every window prepares at once.
          const { key, value } = await placeTradeDraft(draft);
          await invoke('write_json', { key, value, expected: null });
          return true;
        } catch (error) {
          console.error('The trade draft could not be saved for the quit', error);
          return false;
        }
      },
    },
  },
  // The copy outlives the page: the images only the page holds go in as data.
  recovery: async () => ({ draft: editedTrade() ? await tradeWithHeldImagesAsData(deepCopy(editedTrade())) : null }),
};

const chartPreferencesParticipant = {
  steps: { 'flush-chart-preferences': { order: 80, run: () => flushChartPreferences() } },
};

export function registerJournalQuitParticipants() {
  registerQuitParticipant('profile', profileParticipant);
  registerQuitParticipant('tradeEditor', editorParticipant);
  registerQuitParticipant('chartPreferences', chartPreferencesParticipant);
}
