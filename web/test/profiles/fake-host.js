// An in-memory stand-in for the host's document and image commands, with the same compare-and-save answers.
// Its comparisons are its own, as the host's are, so a fault in the page's rules cannot hide in it.
import { createHash } from 'node:crypto';

import { HostError } from '../../src/platform/host-error.js';

const isObject = (v) => v !== null && typeof v === 'object';
const isPlainObject = (v) => isObject(v) && !Array.isArray(v);

// Structural equality with member order ignored; members named `skipped` are left out on both sides.
function sameJson(a, b, skipped = null, sameMember = (_, x, y) => sameJson(x, y)) {
  if (!isObject(a) || !isObject(b)) return a === b;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) return a.length === b.length && a.every((v, i) => sameJson(v, b[i]));
  const names = (o) => Object.keys(o).filter((k) => k !== skipped);
  const [left, right] = [names(a), names(b)];
  return left.length === right.length &&
    left.every((k) => Object.prototype.hasOwnProperty.call(b, k) && sameMember(k, a[k], b[k]));
}

// The store's profile rule: a backtest's `integrity.lastCheckedAt` never makes two profiles differ.
function sameProfile(a, b) {
  const sameIntegrity = (k, x, y) =>
    k === 'integrity' && isPlainObject(x) && isPlainObject(y)
      ? sameJson(x, y, 'lastCheckedAt') : sameJson(x, y);
  return sameJson(a, b, null, (k, x, y) =>
    k === 'backtest' && isPlainObject(x) && isPlainObject(y)
      ? sameJson(x, y, null, sameIntegrity) : sameJson(x, y));
}

// The fake's stored bytes are the JSON text of the stored value; its fingerprint is their SHA-256.
const fingerprintOf = (value) => createHash('sha256').update(JSON.stringify(value)).digest('hex');
const STALE = 'The saved document changed since this window read it; nothing was written.';

/** The edits an `edit_json` call sent, each as the page names it ({path, value} for a short-form set). */
export const editsSent = (call) =>
  call.args.updates.map((update) => (Array.isArray(update) ? { path: update[0], value: update[1] } : update));

export function createFakeHost({ docs = {}, broken = {} } = {}) {
  const files = new Map(Object.entries(docs).map(([k, v]) => [k, structuredClone(v)]));
  const images = new Map();
  const calls = [];
  const conflicts = [];
  // Set and remove edits and entry edits of a list, applied in one step like the host's commands.
  function patched(key, doc, updates) {
    for (const update of updates) {
      // The host's short form of a member set: [path, value, remove?].
      const { path, value, remove, putEntry, removeEntry } = Array.isArray(update)
        ? { path: update[0], value: update[1], remove: update[2] } : update;
      let at = doc;
      for (const segment of path.slice(0, -1)) at = isPlainObject(at[segment]) ? at[segment] : (at[segment] = {});
      const name = path.at(-1);
      const list = Array.isArray(at[name]) ? at[name] : [];
      if (putEntry !== undefined) {
        const index = list.findIndex((item) => item?.id === putEntry.id);
        if (index < 0) at[name] = [...list, structuredClone(putEntry)];
        else at[name] = list.map((item, i) => (i === index ? structuredClone(putEntry) : item)).filter((item, i) => i <= index || item?.id !== putEntry.id);
      } else if (removeEntry !== undefined) {
        if (Array.isArray(at[name])) at[name] = list.filter((item) => item?.id !== removeEntry);
      } else if (remove) delete at[name];
      else at[name] = structuredClone(value);
    }
    files.set(key, doc);
    return structuredClone(doc);
  }
  const commands = {
    list_json_keys: () => [...files.keys(), ...Object.keys(broken)].filter((k) => k.startsWith('profile_')),
    read_json: ({ key, withFingerprint }) => {
      if (key in broken) throw broken[key];
      const value = files.has(key) ? structuredClone(files.get(key)) : null;
      const fingerprint = files.has(key) ? fingerprintOf(files.get(key)) : null;
      return withFingerprint ? { value, fingerprint } : value;
    },
    write_json: ({ key, value, expected, expectedFingerprint, withFingerprint }) => {
      const stored = files.has(key) ? files.get(key) : null;
      const profile = key.startsWith('profile_');
      const answer = () => (withFingerprint
        ? { fingerprint: fingerprintOf(files.get(key)), holdsValue: JSON.stringify(files.get(key)) === JSON.stringify(value) }
        : null);
      if (typeof expectedFingerprint === 'string') {
        if (!files.has(key) || fingerprintOf(stored) !== expectedFingerprint) throw new HostError(STALE, 'stale');
        files.set(key, structuredClone(value));
        return answer();
      }
      if (expected !== null && expected !== undefined) {
        const match = sameJson(stored, expected) ||
          (profile && isPlainObject(stored) && (sameProfile(stored, expected) || sameProfile(stored, value)));
        if (!match) {
          const path = `/data/profiles/${key.slice(8)}.conflict-${conflicts.length + 1}.json`;
          conflicts.push({ path, value: structuredClone(value) });
          throw new HostError(`Another window saved this profile. Your pending changes were preserved in ${path}. Reopen the profile before retrying.`, 'conflict');
        }
      }
      // A profile that differs from the stored one only in its validation stamp is left as it lies.
      if (!(profile && stored !== null && sameProfile(stored, value))) files.set(key, structuredClone(value));
      return answer();
    },
    // Profiles are refused.
    patch_json: ({ key, updates }) => {
      if (key.startsWith('profile_')) throw 'Profiles are saved with write_json.';
      return patched(key, isPlainObject(files.get(key)) ? structuredClone(files.get(key)) : {}, updates);
    },
    // Entry edits of a profile, only over the stored value of the fingerprint named (at least its first half).
    edit_json: ({ key, updates, expectedFingerprint }) => {
      if (!key.startsWith('profile_')) throw new HostError('Only profile documents take entry edits.', 'refused');
      const names = typeof expectedFingerprint === 'string' && expectedFingerprint.length >= 32 &&
        files.has(key) && fingerprintOf(files.get(key)).startsWith(expectedFingerprint);
      if (!names) throw new HostError(STALE, 'stale');
      patched(key, structuredClone(files.get(key)), updates);
      return { fingerprint: fingerprintOf(files.get(key)) };
    },
    delete_json: ({ key }) => {
      files.delete(key);
      return null;
    },

    save_image_bytes: ({ profileId, tradeId, sectionKey, mime }, bytes) => {
      const digest = createHash('sha256').update(bytes).digest('hex');
      const path = `${profileId}/${tradeId}/${sectionKey}-${digest}.${mime === 'image/png' ? 'png' : 'jpg'}`;
      images.set(path, Uint8Array.from(bytes));
      return path;
    },
  };
  return {
    files, images, calls, conflicts,
    hasHost: () => true,
    async invoke(cmd, args = {}) {
      calls.push({ cmd, args: structuredClone(args) });
      if (!commands[cmd]) throw `Unknown command: ${cmd}`;
      return commands[cmd](args);
    },
    // The host's reply value as text: a read with its fingerprint in the form the host writes it.
    async invokeForText(cmd, args = {}) {
      return JSON.stringify(await this.invoke(cmd, args));
    },
    // `bytes`: a Uint8Array, or a Blob sent as it is (`blob` marks it).
    async invokeWithBytes(cmd, args, bytes) {
      const blob = bytes instanceof Blob;
      const data = blob ? new Uint8Array(await bytes.arrayBuffer()) : bytes;
      calls.push({ cmd, args: structuredClone(args), bytes: data.byteLength, ...(blob ? { blob } : {}) });
      if (!commands[cmd]) throw `Unknown command: ${cmd}`;
      return commands[cmd](args, data);
    },
  };
}
