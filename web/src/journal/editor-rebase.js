// The open editor when the stored trade changed underneath it (a reload from disk after a save conflict, another
// window's save reaching this window): every field the trader changed since opening keeps the trader's value and
// every other field takes the stored one, so a later save never writes a stale field over a saved one. A chart
// slot is a field of its own.
import { imageBase64, isHeldImage, storedImagePathOfUrl } from '../lib/index.js';
import { dropAnnotatedImages } from '../trades/index.js';

const FIELD_LABELS = {
  pair: 'Pair / Symbol', date: 'Date', result: 'Result', day: 'Day of the week', direction: 'Direction',
  session: 'Trading Session', rMultiple: 'R-Multiple result', percentGain: 'Percent Account Gain/Loss',
  newsImpact: 'News impact', setupGradeId: 'Setup grade', mainConf: 'Main confluence', niceConf: 'Nice-to-have confluence',
  emotion: 'Emotion during trade', lessons: 'Lessons learned', linkedIds: 'Linked trades', starred: 'Star',
  replay: 'Replay entry time', topPrompt: 'AI request', aiAnalysis: 'AI analysis', visualMemory: 'Chart facts',
};

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// An image held as data and the file it was stored in compare equal: what matters is which image, not its form.
function asStored(value) {
  if (!isObject(value)) return value;
  const out = { ...value };
  if (typeof out.persistedPath === 'string' && out.persistedPath) {
    if ('img' in out) out.img = `file:${out.persistedPath}`;
    if ('image' in out) out.image = `file:${out.persistedPath}`;
  }
  if (Array.isArray(out.imgs) && Array.isArray(out.persistedPaths)) {
    out.imgs = out.imgs.map((img, i) => (out.persistedPaths[i] ? `file:${out.persistedPaths[i]}` : img));
  }
  delete out.persistedPath;
  delete out.persistedPaths;
  return out;
}

/** The text two versions of a trade (or of one of its fields) compare by: stored images by their files. */
export const comparableTrade = (value) => JSON.stringify(value ?? null, (_key, v) => asStored(v));

// Each field of a trade as [name, value]: the members besides `charts`, then one per chart slot.
function fieldsOf(trade) {
  const fields = new Map();
  for (const [key, value] of Object.entries(trade ?? {})) {
    if (key === 'charts' && isObject(value)) {
      for (const [slot, content] of Object.entries(value)) fields.set(`charts.${slot}`, content);
    } else if (key !== 'id') fields.set(key, value);
  }
  return fields;
}

const labelOf = (field, sectionLabels) =>
  field.startsWith('charts.') ? `${sectionLabels?.[field.slice(7)] ?? field.slice(7)} chart` : FIELD_LABELS[field] ?? field;

/**
 * `opened`: the trade as the editor opened it (null for a restored draft: every field differing from the stored
 * one is then the trader's); `edited`: the editor's trade now; `stored`: the trade as stored now. Answers the trade
 * to edit on (the stored id) with `kept` (labels of the trader's unsaved fields kept over a different stored value)
 * and `taken` (labels of the stored fields taken in).
 */
export function rebasedEditorTrade({ opened, edited, stored, sectionLabels = {} }) {
  const mine = fieldsOf(edited);
  const was = opened ? fieldsOf(opened) : null;
  const theirs = fieldsOf(stored);
  const trade = { ...stored, charts: { ...(isObject(stored?.charts) ? stored.charts : {}) } };
  const kept = [];
  const taken = [];
  for (const field of new Set([...mine.keys(), ...theirs.keys()])) {
    const minePart = comparableTrade(mine.get(field));
    const theirsPart = comparableTrade(theirs.get(field));
    const changedHere = !was || minePart !== comparableTrade(was.get(field));
    if (minePart === theirsPart) continue;
    if (changedHere && mine.has(field)) {
      if (field.startsWith('charts.')) trade.charts[field.slice(7)] = mine.get(field);
      else trade[field] = mine.get(field);
      kept.push(labelOf(field, sectionLabels));
    } else if (theirs.has(field)) {
      taken.push(labelOf(field, sectionLabels));
    }
  }
  return { trade, kept, taken };
}

/** What the trader is told after the editor took the stored trade in; null when no unsaved field was kept (the form then simply shows the stored trade). */
export function rebaseMessage({ kept, taken }) {
  if (!kept.length) return null;
  const keptText = `Kept your unsaved ${kept.join(', ')}`;
  return taken.length ? `${keptText}; took the saved ${taken.join(', ')}.` : `${keptText} over the saved trade.`;
}

const withoutPath = (value) => {
  const copy = { ...value };
  delete copy.persistedPath;
  return copy;
};

// A new image: held as a Blob, or as data (a draft's).
const isImageData = (src) => (typeof src === 'string' && src.startsWith('data:image/')) || isHeldImage(src);

/**
 * A trade that is not stored (kept after another window deleted it, or a draft of such a trade) as a save must
 * write it: every new image (held as a Blob or as data) loses the file it was stored in (that file went with the deleted trade), so
 * the save stores it anew; an image held only as that file's reference leaves, since nothing is left to store.
 * A save thus never writes a reference to a file that is not there.
 */
export function tradeWithoutStoredFiles(trade) {
  const charts = {};
  for (const [key, slot] of Object.entries(isObject(trade.charts) ? trade.charts : {})) {
    if (!isObject(slot)) {
      charts[key] = slot;
      continue;
    }
    if (Array.isArray(slot.imgs)) {
      const lost = slot.imgs.flatMap((src, i) => (isImageData(src) ? [] : [i]));
      const gallery = dropAnnotatedImages(slot, lost);
      charts[key] = { ...gallery, persistedPaths: gallery.imgs.map(() => null) };
    } else {
      const single = withoutPath(slot);
      charts[key] = isImageData(single.img) ? single : { ...single, img: null };
    }
  }
  const next = { ...trade, charts };
  if (isObject(trade.entryEvidence)) {
    const evidence = withoutPath(trade.entryEvidence);
    next.entryEvidence = isImageData(evidence.image) ? evidence : { ...evidence, image: null };
  }
  return next;
}

/**
 * The trade with every stored image it shows by address read back as data (`read(src)` answers {mime, data}), so
 * that tradeWithoutStoredFiles keeps it to store anew when the trade's files went with a deletion elsewhere (the
 * page still has what it showed). An image that can no longer be read stays an address, and leaves there.
 */
export async function withStoredImagesAsData(trade, read) {
  const asData = async (src) => {
    if (storedImagePathOfUrl(src) === null) return src;
    try {
      const image = await read(src);
      return image ? `data:${image.mime};base64,${image.data}` : src;
    } catch {
      return src;
    }
  };
  const charts = {};
  for (const [key, slot] of Object.entries(isObject(trade.charts) ? trade.charts : {})) {
    if (!isObject(slot)) {
      charts[key] = slot;
      continue;
    }
    const next = { ...slot };
    if (Array.isArray(slot.imgs)) next.imgs = await Promise.all(slot.imgs.map(asData));
    if ('img' in slot) next.img = await asData(slot.img);
    charts[key] = next;
  }
  const out = { ...trade, charts };
  if (isObject(trade.entryEvidence)) out.entryEvidence = { ...trade.entryEvidence, image: await asData(trade.entryEvidence.image) };
  return out;
}

/** The addresses of the stored images `trade` shows. */
function storedImageAddresses(trade) {
  const sources = [];
  for (const slot of Object.values(isObject(trade.charts) ? trade.charts : {})) {
    if (!isObject(slot)) continue;
    if (Array.isArray(slot.imgs)) sources.push(...slot.imgs);
    if ('img' in slot) sources.push(slot.img);
  }
  if (isObject(trade.entryEvidence)) sources.push(trade.entryEvidence.image);
  return sources.filter((src) => storedImagePathOfUrl(src) !== null);
}

/**
 * Starts reading the stored images of the trade an editor opens (`fetchImage(src)` answers its Blob) and answers
 * a reader for withStoredImagesAsData that takes them from those reads: the editor keeps its trade's images even
 * when a deletion in another window removes their files before the trader chooses to keep the trade.
 */
export function holdStoredImages(trade, fetchImage = fetchStoredImage) {
  const held = new Map(storedImageAddresses(trade).map((src) => [src, fetchImage(src).catch(() => null)]));
  return async (src) => {
    const blob = await held.get(src);
    return blob ? imageBase64(src, blob) : imageBase64(src);
  };
}

async function fetchStoredImage(src) {
  const answer = await fetch(src);
  if (!answer.ok) throw new Error(`Could not read the stored screenshot (${answer.status})`);
  return answer.blob();
}
