// Annotation tools: text, note, pin, comment, price note, signpost and callout. Their text is the
// drawing's own (`text`), falling back to the style's.
import { BLUE, ENDS, filled, oval, REPLAY_INK, replayHit, seg, stroke, textBox, thin, withTransparency } from './common.js';

const textOf = (s, c) => c.text ?? s.text;
const ONE = [{ t: 0, p: 0 }];

export default [
  {
    id: 'text', anchors: 1, place: 1, style: { color: BLUE, textColor: BLUE, fontSize: 14, text: 'Text' }, handles: ONE,
    // On the replay chart a text is hit on its measured box only.
    // Its window and toolbar offer its colour and font size (a text has no line of its own).
    variants: {
      replay: {
        hit: replayHit({ handle: 0 }), style: { color: REPLAY_INK, textColor: REPLAY_INK, fontSize: 12, text: 'Note' },
        settings: { title: 'Drawing', fields: ['textColor', 'fontSize'] }, controls: ['textColor', 'fontSize'],
      },
    },
    shapes: (P, s, c) => [textBox(P[0].x, P[0].y, textOf(s, c), s)],
  },
  {
    // A note: a marker at its point with the text in a box above it.
    id: 'note', anchors: 1, place: 1, handles: ONE,
    style: { color: BLUE, width: 1, textColor: '#131722', backgroundColor: '#ffe082', fillBackground: true, transparency: 0, fontSize: 14, text: 'Note' },
    shapes: (P, s, c) => [
      oval(P[0], 5, 5, stroke(s), s.color),
      textBox(P[0].x, P[0].y - 24, textOf(s, c), s, { background: filled(s) ?? undefined, border: s.color, align: 'center' }),
    ],
  },
  {
    id: 'pin', anchors: 1, place: 1, handles: ONE, style: { color: BLUE, textColor: BLUE, fontSize: 14, text: 'Pin' },
    shapes: (P, s, c) => [
      seg(P[0], { x: P[0].x, y: P[0].y - 14 }, thin(s.color)),
      oval({ x: P[0].x, y: P[0].y - 18 }, 6, 6, thin(s.color), s.color),
      textBox(P[0].x, P[0].y - 38, textOf(s, c), s, { align: 'center' }),
    ],
  },
  {
    // A speech bubble whose tail points at its point.
    id: 'comment', anchors: 1, place: 1, handles: ONE,
    style: { color: BLUE, width: 1, borderColor: BLUE, backgroundColor: BLUE, transparency: 0, textColor: '#ffffff', fontSize: 14, text: 'Comment' },
    shapes: (P, s, c) => [
      seg(P[0], { x: P[0].x + 10, y: P[0].y - 16 }, thin(s.borderColor ?? s.color)),
      textBox(P[0].x, P[0].y - 30, textOf(s, c), s, { background: withTransparency(s.backgroundColor, s.transparency), border: s.borderColor ?? s.color }),
    ],
  },
  {
    // A leader from a price to a label that shows it.
    id: 'price-note', anchors: 2, place: 2, handles: ENDS, style: { color: BLUE, width: 1, textColor: '#ffffff', fontSize: 14, text: '' },
    shapes(P, s, c) {
      const note = textOf(s, c);
      const price = c.format(c.anchors[0].p);
      return [
        seg(P[0], P[1], stroke(s)), oval(P[0], 3, 3, thin(s.color), s.color),
        textBox(P[1].x, P[1].y, note ? `${price} ${note}` : price, s, { background: s.color, align: 'center' }),
      ];
    },
  },
  {
    id: 'signpost', anchors: 1, place: 1, handles: ONE, style: { color: BLUE, plateColor: '#2962ff', textColor: '#ffffff', fontSize: 14, text: 'Signpost' },
    shapes: (P, s, c) => [
      seg(P[0], { x: P[0].x, y: P[0].y - 30 }, thin(s.color)),
      textBox(P[0].x, P[0].y - 40, textOf(s, c), s, { background: s.plateColor ?? BLUE, align: 'center' }),
    ],
  },
  {
    id: 'callout', anchors: 2, place: 2,
    style: { color: BLUE, borderColor: BLUE, backgroundColor: BLUE, textColor: '#ffffff', fontSize: 14, transparency: 0, text: 'Callout' },
    handles: ENDS,
    shapes: (P, s, c) => [
      seg(P[0], P[1], thin(s.borderColor ?? s.color)),
      textBox(P[1].x, P[1].y, textOf(s, c), s, { background: withTransparency(s.backgroundColor, s.transparency), border: s.borderColor }),
    ],
  },
];
