// Chart slots of a trade: the single-image slots and the `annotated` gallery. Every change that adds,
// drops or reorders a gallery image goes through here, so `imgs`, `persistedPaths` and
// `annotationsByImage` always stay parallel and each drawing stays on the image it was drawn on.

export const ANNOTATED_SLOT_ID = 'annotated';
export const ANNOTATED_MAX_IMGS = 5;

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const listOf = (v) => (Array.isArray(v) ? v : []);

/** An empty slot for a chart section (the gallery for `annotated`). */
export function emptySlot(section) {
  const aiInclude = Boolean(section?.recommended);
  return section?.id === ANNOTATED_SLOT_ID
    ? { imgs: [], note: '', aiInclude, annotationsByImage: [], persistedPaths: [] }
    : { img: null, note: '', aiInclude };
}

/**
 * The gallery with its three lists parallel: an older single `img` becomes the gallery's one image;
 * missing paths become null and missing drawings empty lists; extra entries beyond the images are cut.
 */
export function normalizeAnnotatedSlot(stored) {
  const slot = isPlainObject(stored) ? { ...stored } : { note: '', aiInclude: true };
  let imgs = listOf(slot.imgs).filter((img) => typeof img === 'string' && img);
  let paths = listOf(slot.persistedPaths);
  let drawings = listOf(slot.annotationsByImage);
  if (!Array.isArray(slot.imgs) && typeof slot.img === 'string' && slot.img) {
    imgs = [slot.img];
    paths = [slot.persistedPath ?? null];
    drawings = [listOf(slot.annotations)];
  } else if (imgs.length !== listOf(slot.imgs).length) {
    // Entries that hold no image are dropped together with their path and drawings.
    const keep = listOf(slot.imgs).map((img) => typeof img === 'string' && Boolean(img));
    paths = paths.filter((_, i) => keep[i]);
    drawings = drawings.filter((_, i) => keep[i]);
  }
  delete slot.img;
  delete slot.persistedPath;
  delete slot.annotations;
  return {
    ...slot,
    note: typeof slot.note === 'string' ? slot.note : '',
    aiInclude: slot.aiInclude !== false,
    imgs,
    persistedPaths: imgs.map((_, i) => (typeof paths[i] === 'string' && paths[i] ? paths[i] : null)),
    annotationsByImage: imgs.map((_, i) => (Array.isArray(drawings[i]) ? drawings[i] : [])),
  };
}

/** The gallery without the images at `indexes` (positions in the slot as it is), with their paths and drawings. */
export function dropAnnotatedImages(stored, indexes) {
  // An image that could not be read is still in place as null, so the lists are cut before the gallery is
  // normalised (which would close the gap and shift the positions).
  const raw = Array.isArray(stored?.imgs) ? stored : normalizeAnnotatedSlot(stored);
  const gone = new Set(indexes);
  const keep = (_, i) => !gone.has(i);
  return normalizeAnnotatedSlot({
    ...raw,
    imgs: raw.imgs.filter(keep),
    persistedPaths: listOf(raw.persistedPaths).filter(keep),
    annotationsByImage: listOf(raw.annotationsByImage).filter(keep),
  });
}

/** The trader removed one gallery image: it leaves with its path and drawings; AI inclusion goes off when none is left. */
export function removeAnnotatedImage(stored, index) {
  const next = dropAnnotatedImages(stored, [index]);
  return next.imgs.length ? next : { ...next, aiInclude: false };
}

/** Whether the gallery holds its maximum of images. */
export const isAnnotatedFull = (slot) => normalizeAnnotatedSlot(slot).imgs.length >= ANNOTATED_MAX_IMGS;

/** Appends an image (not yet stored, without drawings); refused when the gallery is full. */
export function addAnnotatedImage(stored, src) {
  const slot = normalizeAnnotatedSlot(stored);
  if (slot.imgs.length >= ANNOTATED_MAX_IMGS) {
    return { slot, added: false, message: `Maximum ${ANNOTATED_MAX_IMGS} images reached for this section` };
  }
  const next = {
    ...slot,
    imgs: [...slot.imgs, src],
    persistedPaths: [...slot.persistedPaths, null],
    annotationsByImage: [...slot.annotationsByImage, []],
  };
  return { slot: next, added: true, message: `Screenshot added! ✓ (${next.imgs.length}/${ANNOTATED_MAX_IMGS})` };
}

/** The confirmed replace of a full gallery: the oldest image leaves with its path and drawings, the new one is appended. */
export function replaceOldestAnnotatedImage(stored, src) {
  const slot = normalizeAnnotatedSlot(stored);
  return addAnnotatedImage(slot.imgs.length >= ANNOTATED_MAX_IMGS ? dropAnnotatedImages(slot, [0]) : slot, src);
}

/** A single-image slot holding a new manual image: its stored path and the old image's drawings are dropped. */
export function setSingleImage(stored, src) {
  const slot = isPlainObject(stored) ? { ...stored } : { note: '', aiInclude: false };
  delete slot.persistedPath;
  return { ...slot, img: src, source: 'manual', annotations: [] };
}

/** A single-image slot emptied: image, stored path and drawings gone, AI inclusion off. */
export function removeSingleImage(stored) {
  const slot = isPlainObject(stored) ? { ...stored } : { note: '' };
  delete slot.persistedPath;
  return { ...slot, img: null, annotations: [], aiInclude: false };
}

/** Whether putting an image into the slot replaces one: a filled single slot or a full gallery. */
export function needsOverwriteConfirm(key, slot) {
  if (key === ANNOTATED_SLOT_ID) return isAnnotatedFull(slot);
  return Boolean(slot?.img);
}

/** The text of the replace question for the slot. */
export function overwriteQuestion(key) {
  return key === ANNOTATED_SLOT_ID
    ? {
      title: 'Screenshot already here (all slots full)',
      text: 'This section already has a screenshot. Replacing it will remove the current one: the OLDEST image in this section will be removed to make room.',
      confirm: 'Replace Screenshot',
    }
    : {
      title: 'Screenshot already here',
      text: 'This section already has a screenshot. Replacing it will remove the current one.',
      confirm: 'Replace Screenshot',
    };
}

/** The drawings of one image: `index` selects the gallery image, null the single image. */
export function slotAnnotations(slot, key, index) {
  if (key === ANNOTATED_SLOT_ID) return normalizeAnnotatedSlot(slot).annotationsByImage[index] ?? [];
  return listOf(slot?.annotations);
}

/** The slot with the drawings of one image replaced (a copy of `list`); an index without image changes nothing. */
export function withSlotAnnotations(slot, key, index, list) {
  if (key === ANNOTATED_SLOT_ID) {
    const gallery = normalizeAnnotatedSlot(slot);
    if (!(index >= 0 && index < gallery.imgs.length)) return gallery;
    const annotationsByImage = gallery.annotationsByImage.map((d, i) => (i === index ? structuredClone(list) : d));
    return { ...gallery, annotationsByImage };
  }
  return { ...(isPlainObject(slot) ? slot : {}), annotations: structuredClone(listOf(list)) };
}

/** The images of a slot (data URLs or references), gallery or single. */
export function slotImages(slot, key) {
  if (key === ANNOTATED_SLOT_ID || Array.isArray(slot?.imgs)) return normalizeAnnotatedSlot(slot).imgs;
  return typeof slot?.img === 'string' && slot.img ? [slot.img] : [];
}

/** Whether a slot still holds something worth showing: an image, gallery images or a note that is not blank. */
export const slotHasContent = (slot, key) =>
  slotImages(slot, key).length > 0 || (typeof slot?.note === 'string' && slot.note.trim() !== '');

/** A trade with one slot replaced (the trade and its charts are copied, the other slots shared). */
export const withSlot = (trade, key, slot) => ({ ...trade, charts: { ...(trade.charts || {}), [key]: slot } });

/** The number of single-image slots of a trade that hold an image (the journal card's image count). */
export function singleImageCount(trade) {
  let n = 0;
  for (const [key, slot] of Object.entries(isPlainObject(trade?.charts) ? trade.charts : {})) {
    if (key !== ANNOTATED_SLOT_ID && !Array.isArray(slot?.imgs) && typeof slot?.img === 'string' && slot.img) n += 1;
  }
  return n;
}

/**
 * The images an AI analysis of the trade would send: every image of each slot whose `aiInclude` is on, plus one
 * for every directly linked trade whose `executed` slot holds an image.
 */
export function aiImageCount(trade, trades) {
  let n = 0;
  for (const [key, slot] of Object.entries(isPlainObject(trade?.charts) ? trade.charts : {})) {
    if (slot?.aiInclude) n += slotImages(slot, key).length;
  }
  const linked = new Set(listOf(trade?.linkedIds).map(String));
  if (!linked.size) return n;
  for (const other of trades || []) {
    if (other && linked.has(String(other.id)) && slotImages(other.charts?.executed, 'executed').length) n += 1;
  }
  return n;
}

/** The warning shown when two or more images would be sent, or ''. */
export const aiImageCostWarning = (count) =>
  count >= 2
    ? `${count} images are set to be included in AI analysis. More images = higher API cost per analysis. Uncheck ones you don't need.`
    : '';

/**
 * Where the image of a simulated trade's `executed` slot came from: the slot's `source` when set; else
 * "auto-backtest-capture" or "generated-ohlc" told by the note the system wrote; else "manual".
 */
export function backtestChartImageSource(slot) {
  if (typeof slot?.source === 'string' && slot.source) return slot.source;
  const note = typeof slot?.note === 'string' ? slot.note.toLowerCase() : '';
  if (note.startsWith('automatically captured simulated execution chart')) return 'auto-backtest-capture';
  if (note.startsWith('automatically rendered from this profile')) return 'generated-ohlc';
  return 'manual';
}

/** A generated OHLC image is stored with a simulated trade but never shown in its slot. */
export const hiddenSlotImage = (trade, key, slot) =>
  key === 'executed' && isPlainObject(trade?.simulation) && backtestChartImageSource(slot) === 'generated-ohlc';
