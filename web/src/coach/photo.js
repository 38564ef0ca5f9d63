// Chart images of saved trades for the coach: which recent trades hold images, the sections a trader
// may pick, and the image parts (each with its note) a request carries.
import { effectiveSectionsFor, slotImages } from '../journal/index.js';
import { imageMimeOfPath, storedImagePathOfUrl } from '../lib/index.js';

const PICKER_TRADES = 10;
const DATA_URL = /^data:(image\/(?:png|jpeg|webp));base64,(.+)$/;
const imageSrc = (img) => (typeof img === 'string' ? img : typeof img?.src === 'string' ? img.src : '');

// Whether `src` is a chart image a request may carry: held as data, or a stored one by its address.
const isChartImage = (src) => DATA_URL.test(src) || storedImagePathOfUrl(src) !== null;

/**
 * An image part of a request for a data URL, or for a stored image's address (its bytes are read when the
 * request is sent, see the AI client), or null for anything else.
 */
export function chartImagePart(image) {
  const src = imageSrc(image);
  const path = storedImagePathOfUrl(src);
  if (path !== null) return { type: 'image', source: { media_type: imageMimeOfPath(path), url: src } };
  const m = DATA_URL.exec(src);
  return m ? { type: 'image', source: { media_type: m[1], data: m[2] } } : null;
}

/** The chart sections of a trade that hold an image: [{id, label, images}]. */
export function tradeImageSections(trade, sections) {
  return effectiveSectionsFor(trade, sections)
    .map((s) => ({ id: s.id, label: s.label, note: trade.charts?.[s.id]?.note ?? '', images: slotImages(trade.charts?.[s.id], s.id).map(imageSrc).filter(isChartImage) }))
    .filter((s) => s.images.length);
}

/** The picker's state: the last 10 trades with an image (last first) and, for a chosen trade, its sections. */
export function photoPickerState(trades, sections, tradeId = '') {
  const withImages = trades.slice(-PICKER_TRADES).reverse().filter((t) => tradeImageSections(t, sections).length);
  const trade = withImages.find((t) => String(t.id) === String(tradeId));
  return {
    trades: withImages.map((t) => ({ id: String(t.id), pair: t.pair, date: t.date })),
    tradeId: trade ? String(trade.id) : '',
    sections: trade ? tradeImageSections(trade, sections).map(({ id, label }) => ({ id, label })) : [],
    picked: [],
  };
}

/** The parts of the chosen sections of a trade: per section its first image and its note. */
export function photoRequestParts(trade, chosen, sections) {
  const all = tradeImageSections(trade, sections);
  return chosen.flatMap((pick) => {
    const section = all.find((s) => s.id === pick.id);
    const part = section ? chartImagePart(section.images[0]) : null;
    if (!part) return [];
    const note = `This is the ${section.label} for this trade. Any Quillmark drawing overlays are part of this AI copy and should be interpreted separately from the underlying chart.${section.note ? ` Trader notes: ${section.note}` : ''}`;
    return [part, { type: 'text', text: note }];
  });
}
