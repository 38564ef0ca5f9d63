// The signature of what a trade's visual memory was read from: its entry image and each chart
// slot's images, note and annotations. The AI review that writes the memory and the trader's
// confirmation of its entry candle both stamp it, and a later change of the sources is told by
// comparing it, so there is one computation of it; stored memories carry signatures in this form.
const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// The drawings of a slot as the signature reads them: a single image's `annotations`; the gallery's
// `annotationsByImage` once any of its images holds a drawing. A gallery without drawings signs as
// it always did (null), so memories stored before gallery drawings were signed are not told stale.
const drawingsOf = (slot) =>
  Array.isArray(slot.imgs) && Array.isArray(slot.annotationsByImage) && slot.annotationsByImage.some((d) => Array.isArray(d) && d.length)
    ? slot.annotationsByImage
    : slot.annotations ?? null;

const FNV_OFFSET = 2166136261;
const FNV_PRIME = 16777619;

/** A short hash of a text: 32-bit FNV-1a over at most about 4,000 sampled code units, base 36, ":" and the length. */
export function smallHash(text) {
  const s = String(text ?? '');
  const step = Math.max(1, Math.floor(s.length / 4000));
  let h = FNV_OFFSET;
  for (let i = 0; i < s.length; i += step) {
    h ^= s.charCodeAt(i);
    h = Math.imul(h, FNV_PRIME) >>> 0;
  }
  return `${h.toString(36)}:${s.length}`;
}

/** The signature of a trade's chart sources: its entry image, each slot's images, notes and annotations. */
export function visualMemorySourceSignature(trade) {
  const parts = [smallHash(trade?.entryEvidence?.image ?? '')];
  const charts = isPlainObject(trade?.charts) ? trade.charts : {};
  for (const id of Object.keys(charts).sort()) {
    const slot = charts[id] ?? {};
    const images = Array.isArray(slot.imgs) ? slot.imgs : slot.img ? [slot.img] : [];
    images.forEach((img, i) => parts.push(`${id}:${i}:${smallHash(typeof img === 'string' ? img : img?.src ?? '')}`));
    parts.push(`${id}:note:${smallHash(slot.note ?? '')}`, `${id}:ann:${smallHash(JSON.stringify(drawingsOf(slot)))}`);
  }
  return smallHash(parts.join('|'));
}
