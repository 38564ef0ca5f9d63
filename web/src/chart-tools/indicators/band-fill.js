// The band fill behind a study's lines: a bottom-layer series primitive that fills between two
// lines (Bollinger's outer bands, values aligned with the candles) or between two price levels
// (RSI's reference levels). Only the bars in view are walked.
import { priceMapping } from '../surface/index.js';
import { bottomPrimitive } from './bottom-primitive.js';

/**
 * A primitive of `series` over `chart`. `update(band)` takes {color, upper, lower} where upper and
 * lower are both arrays of values (one per candle) or both numbers, or null to paint nothing.
 */
export function createBandFill(chart, series) {
  let band = null;

  function fillLines(context, { upper, lower }, height) {
    const range = chart.timeScale().getVisibleLogicalRange();
    if (!range) return;
    const { y } = priceMapping(series, height);
    const timeScale = chart.timeScale();
    const from = Math.max(0, Math.floor(range.from) - 1);
    const to = Math.min(upper.length - 1, Math.ceil(range.to) + 1);
    let run = [];
    const flush = () => {
      if (run.length > 1) {
        context.beginPath();
        run.forEach(([x, top], i) => (i ? context.lineTo(x, top) : context.moveTo(x, top)));
        for (let i = run.length - 1; i >= 0; i -= 1) context.lineTo(run[i][0], run[i][2]);
        context.closePath();
        context.fill();
      }
      run = [];
    };
    for (let i = from; i <= to; i += 1) {
      const x = timeScale.logicalToCoordinate(i);
      if (x === null || !Number.isFinite(upper[i]) || !Number.isFinite(lower[i])) {
        flush();
        continue;
      }
      run.push([x, y(upper[i]), y(lower[i])]);
    }
    flush();
  }

  const renderer = {
    draw(target) {
      if (!band) return;
      target.useMediaCoordinateSpace(({ context, mediaSize }) => {
        context.save();
        context.fillStyle = band.color;
        if (typeof band.upper === 'number') {
          const { y } = priceMapping(series, mediaSize.height);
          const top = y(band.upper);
          const bottom = y(band.lower);
          if (Number.isFinite(top) && Number.isFinite(bottom)) context.fillRect(0, Math.min(top, bottom), mediaSize.width, Math.abs(bottom - top));
        } else {
          fillLines(context, band, mediaSize.height);
        }
        context.restore();
      });
    },
  };
  const { primitive, repaint } = bottomPrimitive(renderer, {
    update(next) {
      band = next;
      repaint();
    },
  });
  return primitive;
}
