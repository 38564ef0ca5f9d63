// The pending-request journal: a flat document of the store, an object of records keyed by the
// request's fingerprint, shared by every window. Readers take it from disk, never from a copy in
// memory, so what another window or an earlier run wrote is seen. Each change is one small path
// edit on the host (a record added, a member set, a record removed), never the whole document.
// A request's messages (screenshots included, up to about 60 MB) are not in the record: the host
// keeps them in a document of their own when it sends the request (desktop_ai_respond with
// `recoverable`), on its own worker, so the page hands them over once and neither it nor the
// store's command queue waits for that write. They are read back only when a journaled request
// must be sent again. Their screenshots are not in them either: one already stored with a trade
// is named by its stored path (the host reads the file when it sends the request); any other is
// handed to the host once, as bytes, and kept as a file beside the request (keep_ai_image); the
// messages name it instead.
// A window's changes run one after another; a failed one does not stop the next.
import { base64BlobInTurns, nextTurn } from '../lib/index.js';
import { STORED_IMAGE_PATH } from './stored-screenshots.js';

export const AI_PENDING_REQUEST_KEY = 'quillmark_ai_pending_requests';
export const AI_PENDING_LIFETIME_MS = 25 * 60 * 60 * 1000;
/** The document that holds the messages of a journaled request. */
export const pendingMessagesKey = (requestId) => `quillmark_ai_pending_messages_${requestId}`;

const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

/** Whether a record is still kept at `now`: not empty and at most 25 hours old. */
export const isLivePendingRecord = (record, now) =>
  isRecord(record) && Object.keys(record).length > 0 && Number.isFinite(record.createdAt)
  && now - record.createdAt <= AI_PENDING_LIFETIME_MS;

/**
 * The journal over the host's store commands: `invoke(cmd, args)`, `invokeWithBytes(cmd, args,
 * bytes)`, `now()`, and `storedScreenshot(mediaType, data, path)`, which answers {profileId, path} of
 * the stored screenshot that is this image (read from stored `path` when not null), or null; `turn()` (nextTurn by default) lets the event
 * loop go between two screenshots. `read()` answers the live records from disk; each change
 * answers once it is stored (and rejects when it is not).
 */
export function createPendingJournal({ invoke, invokeWithBytes, now, storedScreenshot = () => null, turn = nextTurn }) {
  let chain = Promise.resolve();
  const patch = (updates) => invoke('patch_json', { key: AI_PENDING_REQUEST_KEY, updates });

  /** Runs `change` after every earlier change of this window; answers its outcome. */
  function inTurn(change) {
    const run = chain.then(change);
    chain = run.then(() => {}, () => {});
    return run;
  }

  async function readDisk() {
    const doc = await invoke('read_json', { key: AI_PENDING_REQUEST_KEY });
    return isRecord(doc) ? doc : {};
  }

  // Removes records (by fingerprint) with the messages and screenshots beside them.
  async function drop(doc, fingerprints) {
    if (!fingerprints.length) return;
    await patch(fingerprints.map((fp) => ({ path: [fp], remove: true })));
    for (const fp of fingerprints) {
      const requestId = doc[fp]?.requestId;
      if (typeof requestId !== 'string') continue;
      await invoke('delete_json', { key: pendingMessagesKey(requestId) }).catch(() => {});
      await invoke('forget_ai_images', { requestId }).catch(() => {});
    }
  }

  // An image part as the host reads it: `data` becomes `stored`, the stored screenshot's place,
  // or else `image`, the name of the file the host keeps for the request. Other parts stay as
  // they are. Finding a stored screenshot compares texts of megabytes: each image waits for a
  // turn of its own, so twenty are never compared in one go.
  async function keepPart(requestId, part) {
    if (part?.type !== 'image' || typeof part.source?.data !== 'string') return part;
    await turn();
    const { data, [STORED_IMAGE_PATH]: storedPath, ...source } = part.source;
    const stored = storedScreenshot(source.media_type, data, storedPath ?? null);
    if (stored) return { ...part, source: { ...source, stored } };
    const image = await invokeWithBytes('keep_ai_image', { requestId, mime: source.media_type }, await base64BlobInTurns(data, source.media_type));
    return { ...part, source: { ...source, image } };
  }

  /** The live records from disk; records past their time are removed from it beside. */
  async function read() {
    const doc = await readDisk();
    const at = now();
    const live = {};
    const stale = [];
    for (const [fingerprint, record] of Object.entries(doc)) {
      if (isLivePendingRecord(record, at)) live[fingerprint] = record;
      else stale.push(fingerprint);
    }
    if (stale.length) inTurn(() => drop(doc, stale)).catch(() => {});
    return live;
  }

  return {
    read,
    /** The record of a fingerprint, read from disk, or null. */
    async find(fingerprint) {
      return (await read())[fingerprint] ?? null;
    },
    /** Stores a new record (or replaces the one of that fingerprint), without its payload's messages. */
    put: (fingerprint, record) => inTurn(async () => {
      const payload = { ...record.payload };
      delete payload.messages;
      await patch([{ path: [fingerprint], value: { ...record, payload } }]);
    }),
    /**
     * `messages` as they are sent for request `requestId`: every screenshot named by reference,
     * those not stored yet handed to the host once, one after another. Rejects when one cannot be
     * kept.
     */
    async keepImages(requestId, messages) {
      const kept = [];
      for (const message of messages) {
        if (!Array.isArray(message?.content)) {
          kept.push(message);
          continue;
        }
        const content = [];
        for (const part of message.content) content.push(await keepPart(requestId, part));
        kept.push({ ...message, content });
      }
      return kept;
    },
    /** The messages of a journaled request, or null when they are not stored. */
    async messages(record) {
      const stored = await invoke('read_json', { key: pendingMessagesKey(record.requestId) });
      return Array.isArray(stored) ? stored : null;
    },
    /**
     * Sets members of a record without reading the journal. Should the record have gone meanwhile,
     * what is left has no creation time, and the next read removes it.
     */
    set: (fingerprint, members) =>
      inTurn(() => patch(Object.entries(members).map(([name, value]) => ({ path: [fingerprint, name], value })))),
    /** Removes the record of a fingerprint. */
    remove: (fingerprint) => inTurn(async () => drop(await readDisk(), [fingerprint])),
    /** Removes every record of a request id and account. */
    removeRequest: (requestId, accountId) => inTurn(async () => {
      const doc = await readDisk();
      const gone = Object.entries(doc)
        .filter(([, r]) => isRecord(r) && r.requestId === requestId && (accountId == null || r.accountId === accountId))
        .map(([fp]) => fp);
      await drop(doc, gone);
      return gone.length;
    }),
    /** Waits for this window's changes so far. */
    settled: () => chain,
  };
}
