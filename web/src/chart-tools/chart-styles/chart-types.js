// The chart style control: a drop-down after the surface's Indicators button that switches the
// main series between the twelve styles. Candles shows the price series itself; any other style
// makes the price series invisible and adds a display series behind it in the price pane, with
// the price series' format. A user choice is saved as the shared chart style; a shared change
// from another window is taken without saving.
import { AreaSeries, BarSeries, BaselineSeries, CandlestickSeries, HistogramSeries, LineSeries, LineType } from 'lightweight-charts';
import { html, setMarkup } from '../../lib/index.js';
import { listKeyIndex, LAYER } from '../frame/index.js';
import { withTransparency } from '../engine/index.js';
import { closePoints, columnBars, heikinAshiBars, hollowBars } from './bars.js';
import { highLowView, hlcAreaView } from './custom-series.js';
import {
  CHART_STYLES, chartStyleOf, HEIKIN_ASHI_NOTE, isCandlestick, isPriceBar, STYLE_SAVE_FAILED, styleName,
} from './styles.js';

const HIDDEN_PRICE = {
  upColor: 'rgba(0,0,0,0)', downColor: 'rgba(0,0,0,0)', borderVisible: false, wickVisible: false, priceLineVisible: false, lastValueVisible: false,
};
const MENU_MIN = 80;
const MENU_MAX = 410;
const DEFAULT_LINE = Object.freeze({ color: '#2962ff', width: 2, style: 0 });
const BASE_MEMBERS = ['upColor', 'downColor', 'borderVisible', 'borderUpColor', 'borderDownColor', 'wickVisible', 'wickUpColor', 'wickDownColor', 'priceLineVisible', 'lastValueVisible'];

// Members the options leave out keep what the base had.
const baseOf = (options) => Object.fromEntries(BASE_MEMBERS.filter((m) => options[m] !== undefined).map((m) => [m, options[m]]));

// Columns stand on the plot's floor, so the scale takes the closes in view, not zero (where a
// histogram's own scale would start, leaving every column the same height).
function closesInView(candles, view) {
  const range = view();
  if (!range || !candles.length) return null;
  let min = Infinity;
  let max = -Infinity;
  for (let i = Math.max(0, Math.floor(range.from)); i <= Math.min(candles.length - 1, Math.ceil(range.to)); i += 1) {
    min = Math.min(min, candles[i].close);
    max = Math.max(max, candles[i].close);
  }
  return min <= max ? { priceRange: { minValue: min, maxValue: max } } : null;
}

// The display series of a style with its options and data, from the price series' base options,
// the line settings of the appearance, the candles and `view()`, the visible logical range.
function displayOf(mode, base, line, candles, view) {
  const lineOptions = { color: line.color, lineWidth: line.width, lineStyle: line.style };
  const up = base.upColor;
  const down = base.downColor;
  const shown = { priceLineVisible: base.priceLineVisible, lastValueVisible: base.lastValueVisible };
  switch (mode) {
    case 'bars': return { type: BarSeries, options: { ...shown, upColor: up, downColor: down }, data: () => candles };
    case 'hollow': return { type: CandlestickSeries, options: { ...shown, upColor: up, downColor: down, borderVisible: true, wickVisible: true }, data: () => hollowBars(candles, up, down) };
    case 'heikin-ashi': return { type: CandlestickSeries, options: { ...base }, data: () => heikinAshiBars(candles) };
    case 'line': return { type: LineSeries, options: { ...shown, ...lineOptions }, data: () => closePoints(candles) };
    case 'markers': return { type: LineSeries, options: { ...shown, ...lineOptions, pointMarkersVisible: true, pointMarkersRadius: 3 }, data: () => closePoints(candles) };
    case 'step': return { type: LineSeries, options: { ...shown, ...lineOptions, lineType: LineType.WithSteps }, data: () => closePoints(candles) };
    case 'area': return {
      type: AreaSeries,
      options: { ...shown, lineColor: line.color, lineWidth: line.width, lineStyle: line.style, topColor: withTransparency(line.color, 70), bottomColor: withTransparency(line.color, 100) },
      data: () => closePoints(candles),
    };
    case 'baseline': return {
      type: BaselineSeries,
      options: {
        ...shown, lineWidth: line.width, lineStyle: line.style, baseValue: { type: 'price', price: candles[0]?.close ?? 0 },
        topLineColor: up, topFillColor1: withTransparency(up, 70), topFillColor2: withTransparency(up, 100),
        bottomLineColor: down, bottomFillColor1: withTransparency(down, 100), bottomFillColor2: withTransparency(down, 70),
      },
      data: () => closePoints(candles),
    };
    case 'columns': return {
      type: HistogramSeries, options: { ...shown, autoscaleInfoProvider: () => closesInView(candles, view) }, data: () => columnBars(candles, up, down),
    };
    case 'hlc-area': return { custom: hlcAreaView, options: { ...shown, color: line.color, lineWidth: line.width, fillColor: withTransparency(line.color, 80) }, data: () => candles };
    case 'high-low': return { custom: highLowView, options: { ...shown, upColor: up, downColor: down }, data: () => candles };
    default: return null;
  }
}

const menuMarkup = (mode) => html`<div class="chart-menu chart-style-menu" role="listbox" aria-label="Chart style" data-chart-style-menu>${CHART_STYLES.map((s) => html`${s.separator ? html`<hr>` : ''}<button type="button" role="option" aria-selected="${s.id === mode ? 'true' : 'false'}" data-chart-style="${s.id}"><span><i class="ti ${s.icon}"></i> ${s.name}</span></button>`)}</div>`;

/**
 * The control in `surface.slot` over `surface.chart` and its price `surface.series`, inside
 * `surface.root`. `actions`: `candles()` the bars on screen, `readStyle()` and `saveStyle(id)` (a promise) the shared chart style,
 * `subscribe(listener)` to shared changes (answers the unsubscribe), `message(text)`.
 * Answers {mode, isCandlestick, isPriceBar, clearData, appearanceChanged, refresh, select, destroy}.
 */
export function attachChartTypes(surface, actions) {
  const { chart, series, slot, root } = surface;
  const control = document.createElement('span');
  control.className = 'chart-style-control';
  slot.append(control);
  let base = baseOf(series.options());
  let mode = chartStyleOf(actions.readStyle());
  let display = null;
  let menu = false;
  let line = DEFAULT_LINE;

  function renderControl() {
    setMarkup(control, html`<button type="button" class="btn btn-sm" data-chart-style-toggle aria-haspopup="listbox" aria-expanded="${menu ? 'true' : 'false'}" title="${`Chart style: ${styleName(mode)}`}"><i class="ti ${CHART_STYLES.find((s) => s.id === mode).icon}"></i> ${styleName(mode)}</button>${menu ? menuMarkup(mode) : ''}`);
    if (!menu) return;
    const list = control.querySelector('[data-chart-style-menu]');
    const r = root.getBoundingClientRect();
    const t = control.getBoundingClientRect();
    list.style.zIndex = String(LAYER.toolMenu);
    list.style.maxHeight = `${Math.max(MENU_MIN, Math.min(MENU_MAX, r.bottom - t.bottom - 8))}px`;
    list.querySelector('[aria-selected="true"]')?.focus();
  }

  function show() {
    const range = chart.timeScale().getVisibleLogicalRange();
    if (display) chart.removeSeries(display);
    display = null;
    const d = mode === 'candles' ? null : displayOf(mode, base, line, actions.candles(), () => chart.timeScale().getVisibleLogicalRange());
    if (!d) {
      series.applyOptions(base);
    } else {
      series.applyOptions(HIDDEN_PRICE);
      const options = { ...d.options, priceFormat: series.options().priceFormat };
      display = d.custom ? chart.addCustomSeries(d.custom(), options) : chart.addSeries(d.type, options);
      display.setData(d.data());
      display.setSeriesOrder(0);
    }
    if (range) chart.timeScale().setVisibleLogicalRange(range);
  }

  // Whether the Heikin Ashi note is on the message line.
  let noted = false;
  // `save` false: the shared style was read again after a change of the shared preferences, which
  // leaves an open menu alone unless the style itself changed.
  function select(id, { save = true } = {}) {
    const next = chartStyleOf(id);
    const changed = next !== mode;
    if (!save && !changed) return Promise.resolve();
    menu = false;
    if (changed) {
      mode = next;
      show();
    }
    renderControl();
    if (!save) return Promise.resolve();
    // The note belongs to Heikin Ashi: another style takes it away again.
    if (mode === 'heikin-ashi') actions.message(HEIKIN_ASHI_NOTE);
    else if (changed && noted) actions.message('');
    noted = mode === 'heikin-ashi';
    return Promise.resolve().then(() => actions.saveStyle(mode)).catch(() => actions.message(STYLE_SAVE_FAILED));
  }

  function onClick(event) {
    const target = event.target instanceof Element ? event.target : null;
    if (target?.closest('[data-chart-style-toggle]')) {
      menu = !menu;
      renderControl();
    } else if (target?.closest('[data-chart-style]')) {
      select(target.closest('[data-chart-style]').dataset.chartStyle);
    }
  }
  function onKey(event) {
    if (event.key === 'Escape' && menu) {
      menu = false;
      renderControl();
      control.querySelector('[data-chart-style-toggle]').focus();
      event.preventDefault();
      event.stopPropagation();
      return;
    }
    const options = [...control.querySelectorAll('[data-chart-style]')];
    if (!menu && /^(ArrowDown|ArrowUp|Home|End)$/.test(event.key)) {
      menu = true;
      renderControl();
      event.preventDefault();
      return;
    }
    const next = listKeyIndex(event.key, options.indexOf(event.target), options.length);
    if (next >= 0) {
      options[next].focus();
      event.preventDefault();
    }
  }
  function onOutside(event) {
    if (menu && !control.contains(event.target)) {
      menu = false;
      renderControl();
    }
  }
  control.addEventListener('click', onClick);
  control.addEventListener('keydown', onKey);
  document.addEventListener('pointerdown', onOutside, true);
  const unsubscribe = actions.subscribe?.(() => select(actions.readStyle(), { save: false })) ?? (() => {});
  renderControl();
  if (mode !== 'candles') show();

  return {
    mode: () => mode,
    isCandlestick: () => isCandlestick(mode),
    isPriceBar: () => isPriceBar(mode),
    select,
    /** Empties the display series (the price series' data is the caller's). */
    clearData: () => display?.setData([]),
    /**
     * The candle options of a new appearance become the price series' base and `lineOptions`
     * {color, width, style} those of line-like styles; the style is shown again with them.
     */
    appearanceChanged(candleOptions, lineOptions = line) {
      base = { ...base, ...baseOf(candleOptions) };
      line = lineOptions;
      show();
    },
    /** New candles: the display series is refilled. */
    refresh: () => display && show(),
    destroy() {
      unsubscribe();
      document.removeEventListener('pointerdown', onOutside, true);
      if (display) chart.removeSeries(display);
      display = null;
      series.applyOptions(base);
      control.remove();
    },
  };
}
