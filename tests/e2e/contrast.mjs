// The contrast of two computed CSS colours ("rgb(…)" or "rgba(…)", alpha ignored), by the
// themes' own arithmetic.
import { contrastRatio } from '../../web/src/lib/colour.js';

const hexOf = (css) => `#${css.match(/\d+(\.\d+)?/g).slice(0, 3)
  .map((value) => Math.round(Number(value)).toString(16).padStart(2, '0')).join('')}`;

export const contrast = (a, b) => contrastRatio(hexOf(a), hexOf(b));
