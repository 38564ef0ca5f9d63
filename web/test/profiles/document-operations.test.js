// The operations other features change the profiles slice with: only members of the documents,
// through the store, and the backtest state replaced by a new one (never changed in place).
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { store } from '../../src/app/index.js';
import {
  backtestSessionToken, changeGlobalDocument, changeProfileDocument, discardProfile, listProfile, profileState,
} from '../../src/profiles/index.js';

store.addSlice('profiles', profileState);
const told = [];
store.subscribe((slice, name) => told.push(name), { slice: 'profiles' });

test('a document change replaces the backtest state in one store update, leaving the one before as it was and the session the same', () => {
  const held = Object.freeze({ balance: 100, positions: Object.freeze([1]), cursor: 5 });
  profileState.backtestState = held;
  const session = backtestSessionToken();
  told.length = 0;
  const next = { balance: 90, positions: [] };
  changeProfileDocument({ trades: [{ id: 't1' }] }, { backtest: next });
  assert.equal(profileState.backtestState, next);
  assert.deepEqual(held, { balance: 100, positions: [1], cursor: 5 });
  assert.deepEqual(profileState.trades, [{ id: 't1' }]);
  assert.deepEqual(told, ['profiles']);
  assert.equal(backtestSessionToken(), session, 'a write of the state is no new session');
  changeProfileDocument({ trades: [] });
  assert.equal(profileState.backtestState, next, 'without `backtest` the state stays as it was');
});

test('members that are no part of the documents a feature changes are refused', () => {
  assert.throws(() => changeProfileDocument({ activeProfileId: 'p9' }), /not a member of the profile document: activeProfileId/);
  assert.throws(() => changeGlobalDocument({ profiles: [] }), /not a member of the global document a feature changes: profiles/);
  changeGlobalDocument({ onboardingSeen: true, tourPendingAfterProfileCreate: true });
  assert.equal(profileState.onboardingSeen, true);
});

test('the AI settings of the global document change through the store', () => {
  told.length = 0;
  const confirmations = { acct1: { firstSuccessful: true, dontShowAgain: true } };
  changeGlobalDocument({ orvoEffort: 'high', aiCreditConfirmByAccount: confirmations, totalTokensUsedGlobal: 1200 });
  assert.deepEqual(
    [profileState.orvoEffort, profileState.aiCreditConfirmByAccount, profileState.totalTokensUsedGlobal],
    ['high', confirmations, 1200],
  );
  assert.deepEqual(told, ['profiles']);
});

test('a listed profile joins the list; a discarded one that is no longer listed still stops being active', () => {
  const list = profileState.profiles;
  listProfile({ id: 'p1', name: 'Imported', type: 'journal' });
  assert.equal(profileState.profiles, list);
  assert.deepEqual(profileState.profiles.map((p) => p.id), ['p1']);
  profileState.activeProfileId = 'gone';
  discardProfile('gone');
  assert.equal(profileState.activeProfileId, null);
  assert.deepEqual(profileState.profiles.map((p) => p.id), ['p1']);
});
