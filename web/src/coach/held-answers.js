// Whether a recovered answer's place already holds it: the conversation or trade it was asked for,
// looked up in the window's copy of the active profile and in the profile as stored. An answer its
// feature saved before the page closed (the page went before its pending record did) is then let
// go rather than offered again.
import { profileState, profileStorageKey, qmStore } from '../profiles/index.js';
import { tradeIdText } from '../journal/index.js';
import { tradeHoldsRequest } from './trade-prompt.js';

async function anyCopyOf(profileId, holds) {
  if (profileId === profileState.activeProfileId && holds(profileState)) return true;
  const text = await qmStore.peekItem(profileStorageKey(profileId));
  return text !== null && holds(JSON.parse(text));
}

/** A coach answer: its conversation holds the reply to its request. */
export function coachAnswerHeld(answer) {
  const { convoId, requestId } = answer.destination?.target ?? {};
  if (!convoId || !requestId) return false;
  return anyCopyOf(answer.profileId, (doc) => (Array.isArray(doc.conversations) ? doc.conversations : [])
    .find((c) => c?.id === convoId)?.messages?.some((m) => m?.role === 'assistant' && m._coachReplyFor === requestId && !m._error) ?? false);
}

/** A trade answer (a review or a follow-up): its trade holds it. */
export function tradeAnswerHeld(answer) {
  const d = answer.destination ?? {};
  const tradeId = d.target?.tradeId;
  if (tradeId === undefined || tradeId === null) return false;
  return anyCopyOf(answer.profileId, (doc) => tradeHoldsRequest(
    (Array.isArray(doc.trades) ? doc.trades : []).find((t) => tradeIdText(t?.id) === tradeIdText(tradeId)), answer.requestId, Boolean(d.followUp),
  ));
}
