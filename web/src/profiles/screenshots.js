// Trade screenshots between the page and stored documents (file references). A stored image is shown
// by its address (storedImageUrl): loading a profile reads no image, and the page holds no stored image
// as text. A new image is held as a Blob (holdImage; one restored from a draft as data) until a save
// sends its bytes to the host (a few stores in flight at a time, their paths placed in the order of the
// images); once stored, the live trade shows it by its address and the Blob is let go.
import {
  dataUrlBytes, deepCopy, heldImageBlob, isHeldImage, storedImagePathOfUrl, storedImageUrl,
} from '../lib/index.js';

export const FILE_REF = 'file:';
/** How many image reads or writes are asked of the host at once. */
export const IMAGE_REQUESTS_IN_FLIGHT = 4;
const isDataUrl = (v) => typeof v === 'string' && v.startsWith('data:image');
// An image a save stores: a new one, held as a Blob or as data.
const isNewImage = (v) => isDataUrl(v) || isHeldImage(v);
const isFileRef = (v) => typeof v === 'string' && v.startsWith(FILE_REF);
const fileRef = (path) => FILE_REF + path;
// The file reference a document keeps for a live image: its stored path's, when it is a stored image's
// address; the image itself otherwise.
const storedForm = (image) => {
  const path = storedImagePathOfUrl(image);
  return path === null ? image : fileRef(path);
};

/**
 * Runs `request(job)` for every job, at most `limit` at once, and answers the results in job order. No job
 * starts after a failure; the running ones finish, and the failure of the earliest job is thrown (the one a
 * run of one job after another would have met).
 */
export async function inOrderWithLimit(jobs, request, limit = IMAGE_REQUESTS_IN_FLIGHT) {
  const results = new Array(jobs.length);
  let next = 0;
  const failures = new Map();
  const worker = async () => {
    while (next < jobs.length && !failures.size) {
      const i = next++;
      try {
        results[i] = await request(jobs[i]);
      } catch (error) {
        failures.set(i, error);
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, jobs.length) }, worker));
  if (failures.size) throw failures.get(Math.min(...failures.keys()));
  return results;
}

/**
 * The image port over the host's `invokeWithBytes(cmd, args, bytes)`: `storeImage({profileId, tradeId,
 * sectionKey}, image)` sends the bytes of the image (a held image's Blob as it is, a data URL's decoded)
 * and answers the stored path.
 */
export function hostImagePorts({ invokeWithBytes }) {
  return {
    async storeImage(place, image) {
      const blob = heldImageBlob(image);
      if (blob) return invokeWithBytes('save_image_bytes', { ...place, mime: blob.type || 'image/jpeg' }, blob);
      const decoded = dataUrlBytes(image);
      if (!decoded) throw new Error('Malformed image data');
      return invokeWithBytes('save_image_bytes', { ...place, mime: decoded.mime }, decoded.bytes);
    },
  };
}

/**
 * A deep copy of the trades in which every new image (held or data) has been stored as a file and replaced by its
 * reference (`storeImage`, see hostImagePorts), and every stored image's address by its reference. The live
 * trades keep their images. The first failure fails the whole save.
 */
export async function chartImagesToFilesForSave(profileId, trades, { storeImage, log = console }) {
  const copy = deepCopy(trades || []);
  for (const trade of copy) {
    if (!trade || typeof trade !== 'object') continue;
    if (trade.entryEvidence && typeof trade.entryEvidence === 'object') trade.entryEvidence.image = storedForm(trade.entryEvidence.image);
    for (const slot of Object.values(trade.charts && typeof trade.charts === 'object' ? trade.charts : {})) {
      if (!slot || typeof slot !== 'object') continue;
      if ('img' in slot) slot.img = storedForm(slot.img);
      if (Array.isArray(slot.imgs)) slot.imgs = slot.imgs.map(storedForm);
    }
  }
  // Every image to store, in document order, with where its path goes.
  const jobs = [];
  for (const trade of copy) {
    if (!trade || typeof trade !== 'object') continue;
    const evidence = trade.entryEvidence;
    if (evidence && isNewImage(evidence.image)) {
      jobs.push({
        trade, sectionKey: 'entry_evidence', image: evidence.image, what: 'Failed to save entry evidence to disk',
        place: (path) => {
          evidence.image = fileRef(path);
          evidence.persistedPath = path;
        },
      });
    }
    for (const [key, slot] of Object.entries(trade.charts || {})) {
      if (!slot || typeof slot !== 'object') continue;
      if (key === 'annotated' && Array.isArray(slot.imgs)) {
        for (let i = 0; i < slot.imgs.length; i += 1) {
          if (!isNewImage(slot.imgs[i])) continue;
          jobs.push({
            trade, sectionKey: `annotated_${i}`, image: slot.imgs[i], what: 'Failed to save screenshot to disk',
            place: (path) => {
              slot.imgs[i] = fileRef(path);
              if (!Array.isArray(slot.persistedPaths)) slot.persistedPaths = [];
              slot.persistedPaths[i] = path;
            },
          });
        }
      } else if (key !== 'annotated' && isNewImage(slot.img)) {
        jobs.push({
          trade, sectionKey: key, image: slot.img, what: 'Failed to save screenshot to disk',
          place: (path) => {
            slot.img = fileRef(path);
            slot.persistedPath = path;
          },
        });
      }
    }
  }
  const store = async ({ trade, sectionKey, image, what }) => {
    try {
      return await storeImage({ profileId, tradeId: String(trade.id), sectionKey }, image);
    } catch (error) {
      log.error(what, error);
      throw error;
    }
  };
  const paths = await inOrderWithLimit(jobs, store);
  jobs.forEach((job, i) => job.place(paths[i]));
  return copy;
}

/**
 * Turns the file references of loaded trades into the stored images' addresses, in place, keeping each
 * path beside its image (`persistedPath`, `persistedPaths`). No image is read: the page shows each by its
 * address when it draws it.
 */
export function chartImagesFromFilesForLoad(trades) {
  const shown = (ref) => storedImageUrl(ref.slice(FILE_REF.length));
  for (const trade of trades || []) {
    if (!trade || typeof trade !== 'object') continue;
    const evidence = trade.entryEvidence;
    if (evidence && isFileRef(evidence.image)) {
      evidence.persistedPath = evidence.image.slice(FILE_REF.length);
      evidence.image = shown(evidence.image);
    }
    for (const [key, slot] of Object.entries(trade.charts || {})) {
      if (!slot || typeof slot !== 'object') continue;
      if (key === 'annotated' && Array.isArray(slot.imgs)) {
        for (let i = 0; i < slot.imgs.length; i += 1) {
          if (!isFileRef(slot.imgs[i])) continue;
          if (!Array.isArray(slot.persistedPaths)) slot.persistedPaths = [];
          slot.persistedPaths[i] = slot.imgs[i].slice(FILE_REF.length);
          slot.imgs[i] = shown(slot.imgs[i]);
        }
      } else if (key !== 'annotated' && isFileRef(slot.img)) {
        slot.persistedPath = slot.img.slice(FILE_REF.length);
        slot.img = shown(slot.img);
      }
    }
  }
  return trades;
}

/** Copies of the live trades for a save, in which every image already on disk is its file reference. */
export function tradesForProfileSnapshot(trades) {
  return (trades || []).map((trade) => {
    if (!trade || typeof trade !== 'object') return trade;
    const copy = { ...trade };
    if (trade.entryEvidence && typeof trade.entryEvidence === 'object') {
      copy.entryEvidence = { ...trade.entryEvidence };
      copy.entryEvidence.image = copy.entryEvidence.persistedPath ? fileRef(copy.entryEvidence.persistedPath) : storedForm(copy.entryEvidence.image);
    }
    if (trade.charts && typeof trade.charts === 'object') {
      copy.charts = {};
      for (const [key, slot] of Object.entries(trade.charts)) {
        if (!slot || typeof slot !== 'object') {
          copy.charts[key] = slot;
          continue;
        }
        const s = { ...slot };
        if (Array.isArray(slot.imgs)) {
          const paths = Array.isArray(slot.persistedPaths) ? slot.persistedPaths : [];
          s.imgs = slot.imgs.map((img, i) => (paths[i] ? fileRef(paths[i]) : storedForm(img)));
        }
        if (Array.isArray(slot.persistedPaths)) s.persistedPaths = [...slot.persistedPaths];
        if (s.persistedPath) s.img = fileRef(s.persistedPath);
        else if ('img' in s) s.img = storedForm(s.img);
        copy.charts[key] = s;
      }
    }
    return copy;
  });
}

// An image in the live trade is still the one that was saved when it is the snapshot's image itself,
// or the snapshot held the reference of the file the live image already came from.
const unchanged = (liveImage, livePath, snapImage) =>
  liveImage === snapImage || storedForm(liveImage) === snapImage || (Boolean(livePath) && snapImage === fileRef(livePath));

// A live image held as a Blob, once stored, is shown by its stored address. The Blob is not let go here:
// the editor that put it there may still show it, and lets it go when it closes.
const shownStored = (image, path) => (isHeldImage(image) ? storedImageUrl(path) : image);

/**
 * After a successful save: hands the stored paths to the live images that did not change meanwhile, and
 * shows those that were held as Blobs by their stored addresses.
 */
export function syncPersistedScreenshotPaths(savedTrades, snapshotTrades, liveTrades) {
  // Only the saved trades are looked up, however many the lists hold.
  const savedIds = new Set((savedTrades || []).map((t) => t?.id).filter((id) => id !== undefined));
  const byId = (list) => {
    const found = new Map();
    for (const t of list || []) if (t && savedIds.has(t.id)) found.set(t.id, t);
    return found;
  };
  const live = byId(liveTrades);
  const snaps = byId(snapshotTrades);
  for (const saved of savedTrades || []) {
    const l = live.get(saved?.id);
    const s = snaps.get(saved?.id);
    if (!l || !s) continue;
    const se = saved.entryEvidence;
    if (se?.persistedPath && l.entryEvidence && s.entryEvidence &&
        unchanged(l.entryEvidence.image, l.entryEvidence.persistedPath, s.entryEvidence.image)) {
      l.entryEvidence.persistedPath = se.persistedPath;
      l.entryEvidence.image = shownStored(l.entryEvidence.image, se.persistedPath);
    }
    for (const [key, savedSlot] of Object.entries(saved.charts || {})) {
      const ls = l.charts?.[key];
      const ss = s.charts?.[key];
      if (!savedSlot || !ls || !ss) continue;
      if (Array.isArray(savedSlot.persistedPaths) && Array.isArray(ls.imgs) && Array.isArray(ss.imgs)) {
        savedSlot.persistedPaths.forEach((path, i) => {
          if (!path) return;
          const livePaths = Array.isArray(ls.persistedPaths) ? ls.persistedPaths : [];
          if (!unchanged(ls.imgs[i], livePaths[i], ss.imgs[i])) return;
          if (!Array.isArray(ls.persistedPaths)) ls.persistedPaths = [];
          ls.persistedPaths[i] = path;
          ls.imgs[i] = shownStored(ls.imgs[i], path);
        });
      }
      if (savedSlot.persistedPath && unchanged(ls.img, ls.persistedPath, ss.img)) {
        ls.persistedPath = savedSlot.persistedPath;
        ls.img = shownStored(ls.img, savedSlot.persistedPath);
      }
    }
  }
}

/** Every image a trade holds in its slots and its entry evidence. */
export function tradeImages(trade) {
  if (!trade || typeof trade !== 'object') return [];
  const images = [trade.entryEvidence?.image];
  for (const slot of Object.values(trade.charts && typeof trade.charts === 'object' ? trade.charts : {})) {
    if (!slot || typeof slot !== 'object') continue;
    images.push(slot.img, ...(Array.isArray(slot.imgs) ? slot.imgs : []));
  }
  return images;
}

