// An in-memory stand-in for the host's document and image commands, with the same compare-and-save answers.
import { createHash } from 'node:crypto';
import { profileSaveContent, profileSaveEqual } from '../../src/profiles/profile-merge.js';

export function createFakeHost({ docs = {}, broken = {} } = {}) {
  const files = new Map(Object.entries(docs).map(([k, v]) => [k, structuredClone(v)]));
  const images = new Map();
  const calls = [];
  const conflicts = [];
  const commands = {
    list_json_keys: () => [...files.keys(), ...Object.keys(broken)].filter((k) => k.startsWith('profile_')),
    read_json: ({ key }) => {
      if (key in broken) throw broken[key];
      return files.has(key) ? structuredClone(files.get(key)) : null;
    },
    write_json: ({ key, value, expected }) => {
      const stored = files.has(key) ? files.get(key) : null;
      if (expected !== null && expected !== undefined) {
        const match = profileSaveEqual(stored, expected) ||
          (key.startsWith('profile_') && stored !== null &&
            (profileSaveEqual(profileSaveContent(stored), profileSaveContent(expected)) ||
             profileSaveEqual(profileSaveContent(stored), profileSaveContent(value))));
        if (!match) {
          const path = `/data/profiles/${key.slice(8)}.conflict-${conflicts.length + 1}.json`;
          conflicts.push({ path, value: structuredClone(value) });
          throw `Another window saved this profile. Your pending changes were preserved in ${path}. Reopen the profile before retrying.`;
        }
      }
      files.set(key, structuredClone(value));
      return null;
    },
    delete_json: ({ key }) => {
      files.delete(key);
      return null;
    },
    save_image: ({ profileId, tradeId, sectionKey, base64DataUrl }) => {
      const [header, payload] = base64DataUrl.split(',');
      const digest = createHash('sha256').update(Buffer.from(payload, 'base64')).digest('hex');
      const path = `${profileId}/${tradeId}/${sectionKey}-${digest}.${header.includes('png') ? 'png' : 'jpg'}`;
      images.set(path, base64DataUrl);
      return path;
    },
    read_image_as_base64: ({ relPath }) => {
      if (!images.has(relPath)) throw 'Image file not found';
      return images.get(relPath);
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
  };
}
