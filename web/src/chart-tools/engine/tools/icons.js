// The icon tool: one glyph of the page's icon font at its point.
import { BLUE } from './common.js';

// Each placeable glyph and the icon font's character that draws it.
export const GLYPH_CODES = Object.freeze({
  '↑': '\uea25', '↓': '\uea16', '✓': '\uea5e', '✕': '\ueb55', '★': '\uf6a6', '⚑': '\uf67a',
  '●': '\uf671', '◆': '\uf73d', '❤': '\uf67c', '😀': '\ueaf7', '🔥': '\uec2c', '💡': '\uea51',
});
export const ICON_FONT = 'tabler-icons';

export default [
  {
    id: 'font-icon', anchors: 1, place: 1, handles: [{ t: 0, p: 0 }], style: { color: BLUE, fontSize: 40, glyph: '★' },
    shapes: (P, s) => [{
      k: 'text', x: P[0].x, y: P[0].y, text: GLYPH_CODES[s.glyph] ?? GLYPH_CODES['★'], color: s.color, size: s.fontSize ?? 40, font: ICON_FONT, square: true, align: 'center',
    }],
  },
];
