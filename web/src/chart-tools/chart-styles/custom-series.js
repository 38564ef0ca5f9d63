// The two chart styles the chart library has no series for, painted by us: HLC area (the band
// between highs and lows filled, a line on the closes) and High-low (a vertical line from high to
// low with short ticks at both ends). Options: `color`, `lineWidth` (HLC area), `upColor`,
// `downColor` (High-low).

const DEFAULTS = { color: '#2962ff', lineWidth: 2, upColor: '#089981', downColor: '#f23645', fillColor: 'rgba(41,98,255,0.2)' };
const TICK = 0.3;

function baseView(paint) {
  let data = null;
  let options = DEFAULTS;
  return {
    renderer: () => ({
      draw(target, toY) {
        if (!data?.visibleRange || !data.bars.length) return;
        target.useBitmapCoordinateSpace((scope) => paint(scope, data, options, toY));
      },
    }),
    update(next, seriesOptions) {
      data = next;
      options = seriesOptions;
    },
    priceValueBuilder: (row) => [row.low, row.high, row.close],
    isWhitespace: (row) => !Number.isFinite(row?.close),
    defaultOptions: () => ({ ...DEFAULTS }),
    destroy() {
      data = null;
    },
  };
}

// The visible bars (one either side so lines reach the edges).
function visible(data) {
  const from = Math.max(0, data.visibleRange.from - 1);
  const to = Math.min(data.bars.length, data.visibleRange.to + 1);
  return data.bars.slice(from, to);
}

/** The HLC area view. */
export const hlcAreaView = () => baseView(({ context, horizontalPixelRatio: hr, verticalPixelRatio: vr }, data, o, toY) => {
  const bars = visible(data);
  if (!bars.length) return;
  context.beginPath();
  bars.forEach((b, i) => (i ? context.lineTo(b.x * hr, toY(b.originalData.high) * vr) : context.moveTo(b.x * hr, toY(b.originalData.high) * vr)));
  for (let i = bars.length - 1; i >= 0; i -= 1) context.lineTo(bars[i].x * hr, toY(bars[i].originalData.low) * vr);
  context.closePath();
  context.fillStyle = o.fillColor;
  context.fill();
  context.beginPath();
  bars.forEach((b, i) => (i ? context.lineTo(b.x * hr, toY(b.originalData.close) * vr) : context.moveTo(b.x * hr, toY(b.originalData.close) * vr)));
  context.lineWidth = o.lineWidth * vr;
  context.strokeStyle = o.color;
  context.stroke();
});

/** The High-low view. */
export const highLowView = () => baseView(({ context, horizontalPixelRatio: hr, verticalPixelRatio: vr }, data, o, toY) => {
  const tick = Math.max(1, data.barSpacing * (data.conflationFactor || 1) * TICK * hr);
  const width = Math.max(1, Math.floor(hr));
  for (const colour of [o.upColor, o.downColor]) {
    context.beginPath();
    for (const b of visible(data)) {
      const bar = b.originalData;
      if ((bar.close >= bar.open ? o.upColor : o.downColor) !== colour) continue;
      const x = Math.round(b.x * hr);
      const top = Math.round(toY(bar.high) * vr);
      const bottom = Math.round(toY(bar.low) * vr);
      context.rect(x - Math.floor(width / 2), top, width, Math.max(1, bottom - top));
      context.rect(x - tick / 2, top, tick, width);
      context.rect(x - tick / 2, bottom - width, tick, width);
    }
    context.fillStyle = colour;
    context.fill();
  }
});
