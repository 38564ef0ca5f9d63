// The order and position lines of the backtest chart as one series primitive: a horizontal line
// across the pane and a label on the price axis per level. The chart's own price lines format
// their label and look up the series' first visible bar for every view on every paint; here the
// label text is made once per line and the y of every line once per view update.

// The chart's dash patterns for line width 1: solid, dotted, dashed.
const DASHES = [[], [1, 1], [2, 2]];
const NO_VIEWS = [];

/**
 * A layer over `series`: `set(lines)` with lines {price, colour, lineStyle (0 solid, 2 dashed)},
 * `move(i, price)`, `setHidden(flag)`, `coordinates()`, `destroy()`.
 */
export function createPriceLineLayer(series) {
  let lines = [];
  let labels = [];
  let hidden = false;
  let ys = [];
  let stale = true;
  let requestUpdate = () => {};

  function coordinates() {
    if (stale) {
      stale = false;
      ys = lines.map((line) => series.priceToCoordinate(line.price));
    }
    return ys;
  }

  const renderer = {
    draw(target) {
      const at = coordinates();
      target.useBitmapCoordinateSpace(({ context, bitmapSize, verticalPixelRatio }) => {
        const width = Math.max(1, Math.floor(verticalPixelRatio));
        context.lineWidth = width;
        lines.forEach((line, i) => {
          if (at[i] === null) return;
          const y = Math.round(at[i] * verticalPixelRatio) + (width % 2 ? 0.5 : 0);
          context.strokeStyle = line.colour;
          context.setLineDash((DASHES[line.lineStyle] ?? DASHES[0]).map((d) => d * width));
          context.beginPath();
          context.moveTo(0, y);
          context.lineTo(bitmapSize.width, y);
          context.stroke();
        });
        context.setLineDash([]);
      });
    },
  };
  const paneViews = [{ renderer: () => renderer }];

  function labelOf(i) {
    return {
      coordinate: () => coordinates()[i] ?? -1,
      text: () => lines[i].text,
      textColor: () => '#ffffff',
      backColor: () => lines[i].colour,
      visible: () => coordinates()[i] !== null,
      tickVisible: () => true,
    };
  }

  const primitive = {
    attached(param) {
      requestUpdate = param.requestUpdate;
    },
    detached() {
      requestUpdate = () => {};
    },
    updateAllViews() {
      stale = true;
    },
    paneViews: () => (hidden || !lines.length ? NO_VIEWS : paneViews),
    priceAxisViews: () => (hidden ? NO_VIEWS : labels),
  };
  series.attachPrimitive(primitive);

  const format = (price) => series.priceFormatter().format(price);
  const changed = () => {
    stale = true;
    requestUpdate();
  };
  return {
    set(next) {
      lines = next.map((line) => ({ ...line, text: format(line.price) }));
      labels = lines.map((_, i) => labelOf(i));
      changed();
    },
    move(i, price) {
      lines[i] = { ...lines[i], price, text: format(price) };
      changed();
    },
    setHidden(flag) {
      hidden = flag;
      changed();
    },
    /** The y of each line as last painted (null off the scale), worked out again after a change. */
    coordinates,
    destroy() {
      series.detachPrimitive(primitive);
    },
  };
}
