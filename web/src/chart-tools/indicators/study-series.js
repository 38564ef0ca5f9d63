// The chart series of one standard study: line series (a histogram for volume and the MACD
// histogram) in the price pane or in a pane of its own, the reference lines on its first series
// and the band fill behind it. Appearance and data are given again only when they changed; lines
// that grew by a few candles get only their tail. A series holds the points from a given candle
// on (the set keeps that a little left of the view): the chart redoes work for every point a
// series holds whenever its data changes, so a replay step costs the view, not the history.
import { HistogramSeries, LineSeries } from 'lightweight-charts';
import { withTransparency } from '../engine/index.js';
import { bandOf, indicatorOf, pushBreak, referenceLevelsOf, TAIL_UPDATE_LIMIT } from '../studies/index.js';
import { createBandFill } from './band-fill.js';

export const OWN_PANE_HEIGHT = 120;
const LINE_STYLE = { solid: 0, dotted: 1, dashed: 2 };
const HIDDEN = 'rgba(0,0,0,0)';

const seriesCount = (kind) => (kind === 'volume' ? 1 : indicatorOf(kind).lines.length);
const isHistogram = (kind, i) => kind === 'volume' || (kind === 'macd' && i === 0);

/** The look of line `i` of a record: visibility, colour with transparency, width, style. */
export function lineLook(record, i, shown) {
  const style = record.plotStyles?.[i];
  const visible = record.kind === 'volume'
    ? record.plotStyles?.[0]?.visible !== false || record.plotStyles?.[1]?.visible !== false
    : style?.visible !== false;
  return {
    visible: shown && visible,
    color: withTransparency(record.colors[i], style?.transparency ?? 0),
    lineWidth: style?.width ?? record.width ?? 1,
    lineStyle: LINE_STYLE[style?.lineStyle] ?? 0,
  };
}

// The up and down colours of volume bars; a hidden direction is transparent.
function volumeColors(record) {
  return [0, 1].map((i) => (record.plotStyles?.[i]?.visible === false ? HIDDEN : lineLook(record, i, true).color));
}

/** The band of a record as the fill takes it (null when it is not shown). */
function bandFor(record, shown, lines) {
  const band = bandOf(record);
  if (!band || !shown || !band.visible) return null;
  const color = withTransparency(band.color, band.transparency);
  if (record.kind === 'bb') {
    const outer = [0, 2].every((i) => record.plotStyles?.[i]?.visible !== false);
    return outer && lines ? { color, upper: lines[0], lower: lines[2] } : null;
  }
  const [upper, lower] = referenceLevelsOf(record).map((level) => level.price);
  return Number.isFinite(upper) && Number.isFinite(lower) ? { color, upper, lower } : null;
}

const samePoint = (a, b) => !!b && a.time === b.time && a.value === b.value && a.color === b.color;

/**
 * Creates the series of `record` on `chart`: price studies in pane 0, the others in a new pane
 * (the set gives it `OWN_PANE_HEIGHT` pixels). `priceFormat` is the candles' format (volume keeps its own).
 */
export function createStudySeries(chart, record, priceFormat) {
  const own = indicatorOf(record.kind).pane === 'own';
  const paneIndex = own ? chart.panes().length : 0;
  const series = [];
  for (let i = 0; i < seriesCount(record.kind); i += 1) {
    const options = {
      priceLineVisible: false, lastValueVisible: false, crosshairMarkerVisible: !isHistogram(record.kind, i),
      priceFormat: record.kind === 'volume' ? { type: 'volume' } : record.kind === 'rsi' ? { type: 'price', precision: 2, minMove: 0.01 } : priceFormat,
    };
    series.push(chart.addSeries(isHistogram(record.kind, i) ? HistogramSeries : LineSeries, options, paneIndex));
  }
  const band = createBandFill(chart, series[0]);
  series[0].attachPrimitive(band);
  let look = '';
  // The record and visibility the look was last worked out for (records are replaced, never
  // changed in place: a step that keeps both keeps the look and the volume colours).
  let lookOf = null;
  let dataKey = '';
  let bandKey = null;
  // What the series hold: the study's identity, the candle count and first time.
  let held = { identity: '', count: 0, firstTime: null, from: 0 };
  let priceLines = [];
  let levelsKey = '';
  let levelsOf = null;
  const last = series.map(() => NaN);
  // The last point given to each series.
  const handed = series.map(() => null);

  // Records are replaced, never changed in place: the same record shown the same way keeps its lines.
  function setLevels(rec, shown) {
    if (levelsOf?.rec === rec && levelsOf.shown === shown) return;
    levelsOf = { rec, shown };
    const levels = shown ? referenceLevelsOf(rec).filter((level) => level.visible !== false && Number.isFinite(level.price)) : [];
    const key = JSON.stringify(levels);
    if (key === levelsKey) return;
    levelsKey = key;
    for (const line of priceLines) series[0].removePriceLine(line);
    priceLines = levels.map((level) => series[0].createPriceLine({
      price: level.price, color: withTransparency(level.color, level.transparency), lineWidth: 1, lineStyle: LINE_STYLE.dashed,
      axisLabelVisible: false,
    }));
  }

  return {
    series,
    /** The pane the study draws in (its index moves when an earlier pane goes). */
    paneIndex: () => series[0].getPane().paneIndex(),
    /** The first candle whose points the series hold. */
    loadedFrom: () => held.from,
    /** The last finite value of each line, for the indicator row. */
    lastValues: () => [...last],
    /**
     * Shows `rec` over `candles` with `result` (the calculator's lines and how they were made):
     * appearance when it changed, data when `identity` (kind, timeframe, options) or `revision`
     * changed; only the tail when a resumed calculation grew the lines by fewer than 8 candles.
     * The series hold the points from candle `from` on.
     */
    show(rec, shown, candles, result, identity, revision, from = 0) {
      if (lookOf?.rec !== rec || lookOf.shown !== shown) {
        const looks = series.map((_, i) => lineLook(rec, i, shown));
        const nextLook = JSON.stringify(looks);
        const colors = rec.kind === 'volume' ? volumeColors(rec) : null;
        lookOf = { rec, shown, colors, colorsKey: JSON.stringify(colors) };
        if (nextLook !== look) {
          look = nextLook;
          series.forEach((s, i) => {
            const { visible, color, lineWidth, lineStyle } = looks[i];
            s.applyOptions(isHistogram(rec.kind, i) ? { visible, color } : { visible, color, lineWidth, lineStyle });
          });
        }
      }
      const { colors, colorsKey } = lookOf;
      const fullKey = `${identity}|${colorsKey}|${revision}|${from}`;
      if (fullKey !== dataKey) {
        const grown = candles.length - held.count;
        const tail = result.how === 'incremental' && held.identity === `${identity}|${colorsKey}` && held.count > 0
          && grown >= 0 && grown < TAIL_UPDATE_LIMIT && held.firstTime === candles[0]?.time && held.from === from;
        dataKey = fullKey;
        const start = tail ? held.count - 1 : from;
        series.forEach((s, j) => {
          const values = result.lines[j];
          const data = [];
          // A line without a value at a candle breaks there (Supertrend's up and down stretches):
          // a point without value once the line has begun, the point before it in the break colour.
          let begun = tail;
          const histogram = isHistogram(rec.kind, j);
          for (let i = start; i < candles.length; i += 1) {
            const value = values[i];
            if (!Number.isFinite(value)) {
              if (begun && histogram) data.push({ time: candles[i].time });
              else if (begun) pushBreak(data, candles[i].time);
              continue;
            }
            begun = true;
            const point = { time: candles[i].time, value };
            if (colors) point.color = result.up[i] ? colors[0] : colors[1];
            data.push(point);
          }
          // The old last point is given again only when its value changed (on a new candle it
          // rarely does): every update costs the chart work for all the points the series holds.
          const same = tail && data.length > 1 && samePoint(data[0], handed[j]);
          if (tail) for (let k = same ? 1 : 0; k < data.length; k += 1) s.update(data[k]);
          else s.setData(data);
          handed[j] = data.at(-1) ?? null;
          let i = candles.length - 1;
          while (i >= 0 && !Number.isFinite(values[i])) i -= 1;
          last[j] = i >= 0 ? values[i] : NaN;
        });
        held = { identity: `${identity}|${colorsKey}`, count: candles.length, firstTime: candles[0]?.time, from };
      }
      setLevels(rec, shown);
      const nextBand = bandFor(rec, shown, result.lines);
      const nextBandKey = nextBand ? `${nextBand.color}|${typeof nextBand.upper === 'number' ? `${nextBand.upper}|${nextBand.lower}` : dataKey}` : '';
      if (nextBandKey !== bandKey) {
        bandKey = nextBandKey;
        band.update(nextBand);
      }
    },
    remove() {
      series[0].detachPrimitive(band);
      for (const s of series) chart.removeSeries(s);
    },
  };
}
