// Trade screenshots between memory (data URLs) and stored documents (file references), one host call at a time.
import { dropAnnotatedImages } from '../trades/index.js';

export const FILE_REF = 'file:';
const isDataUrl = (v) => typeof v === 'string' && v.startsWith('data:image');
const isFileRef = (v) => typeof v === 'string' && v.startsWith(FILE_REF);
const fileRef = (path) => FILE_REF + path;

/**
 * A deep copy of the trades in which every data-URL image has been stored as a file and replaced by its
 * reference. The live trades keep their data URLs. The first failure fails the whole save.
 */
export async function chartImagesToFilesForSave(profileId, trades, { invoke, log = console }) {
  const copy = structuredClone(trades || []);
  const store = async (trade, sectionKey, image, what) => {
    try {
      return await invoke('save_image', { profileId, tradeId: String(trade.id), sectionKey, base64DataUrl: image });
    } catch (error) {
      log.error(what, error);
      throw error;
    }
  };
  for (const trade of copy) {
    if (!trade || typeof trade !== 'object') continue;
    const evidence = trade.entryEvidence;
    if (evidence && isDataUrl(evidence.image)) {
      const path = await store(trade, 'entry_evidence', evidence.image, 'Failed to save entry evidence to disk');
      evidence.image = fileRef(path);
      evidence.persistedPath = path;
    }
    for (const [key, slot] of Object.entries(trade.charts || {})) {
      if (!slot || typeof slot !== 'object') continue;
      if (key === 'annotated' && Array.isArray(slot.imgs)) {
        for (let i = 0; i < slot.imgs.length; i += 1) {
          if (!isDataUrl(slot.imgs[i])) continue;
          const path = await store(trade, `annotated_${i}`, slot.imgs[i], 'Failed to save screenshot to disk');
          slot.imgs[i] = fileRef(path);
          if (!Array.isArray(slot.persistedPaths)) slot.persistedPaths = [];
          slot.persistedPaths[i] = path;
        }
      } else if (key !== 'annotated' && isDataUrl(slot.img)) {
        const path = await store(trade, key, slot.img, 'Failed to save screenshot to disk');
        slot.img = fileRef(path);
        slot.persistedPath = path;
      }
    }
  }
  return copy;
}

/**
 * Turns file references of loaded trades back into data URLs, in place. A failed read is logged; with `strict`
 * it fails the call, otherwise the image becomes null (annotated images that failed are dropped with their paths and drawings).
 */
export async function chartImagesFromFilesForLoad(trades, strict, { invoke, log = console }) {
  const read = async (ref, what) => {
    try {
      return await invoke('read_image_as_base64', { relPath: ref.slice(FILE_REF.length) });
    } catch (error) {
      log.error(what, error);
      if (strict) throw error;
      return null;
    }
  };
  for (const trade of trades || []) {
    if (!trade || typeof trade !== 'object') continue;
    const evidence = trade.entryEvidence;
    if (evidence && isFileRef(evidence.image)) {
      evidence.persistedPath = evidence.image.slice(FILE_REF.length);
      evidence.image = await read(evidence.image, 'Failed to read entry evidence from disk');
    }
    for (const [key, slot] of Object.entries(trade.charts || {})) {
      if (!slot || typeof slot !== 'object') continue;
      if (key === 'annotated' && Array.isArray(slot.imgs)) {
        const failed = new Set();
        for (let i = 0; i < slot.imgs.length; i += 1) {
          if (!isFileRef(slot.imgs[i])) continue;
          if (!Array.isArray(slot.persistedPaths)) slot.persistedPaths = [];
          slot.persistedPaths[i] = slot.imgs[i].slice(FILE_REF.length);
          slot.imgs[i] = await read(slot.imgs[i], 'Failed to read screenshot from disk');
          if (slot.imgs[i] === null) failed.add(i);
        }
        // The unreadable images leave together with their paths and their drawings.
        if (failed.size) trade.charts[key] = dropAnnotatedImages(slot, failed);
      } else if (key !== 'annotated' && isFileRef(slot.img)) {
        slot.persistedPath = slot.img.slice(FILE_REF.length);
        slot.img = await read(slot.img, 'Failed to read screenshot from disk');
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
      if (copy.entryEvidence.persistedPath) copy.entryEvidence.image = fileRef(copy.entryEvidence.persistedPath);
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
          s.imgs = slot.imgs.map((img, i) => (paths[i] ? fileRef(paths[i]) : img));
        }
        if (Array.isArray(slot.persistedPaths)) s.persistedPaths = [...slot.persistedPaths];
        if (s.persistedPath) s.img = fileRef(s.persistedPath);
        copy.charts[key] = s;
      }
    }
    return copy;
  });
}

// An image in the live trade is still the one that was saved when it is the snapshot's image itself,
// or the snapshot held the reference of the file the live image already came from.
const unchanged = (liveImage, livePath, snapImage) =>
  liveImage === snapImage || (Boolean(livePath) && snapImage === fileRef(livePath));

/** After a successful save: hands the stored paths to the live images that did not change meanwhile. */
export function syncPersistedScreenshotPaths(savedTrades, snapshotTrades, liveTrades) {
  const byId = (list) => new Map((list || []).filter((t) => t && t.id !== undefined).map((t) => [t.id, t]));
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
        });
      }
      if (savedSlot.persistedPath && unchanged(ls.img, ls.persistedPath, ss.img)) {
        ls.persistedPath = savedSlot.persistedPath;
      }
    }
  }
}
