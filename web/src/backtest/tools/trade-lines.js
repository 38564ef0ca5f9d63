// Lines of the shown market's pending orders and open positions on the backtest chart: a price
// line per order and three per position (entry, stop, target), each with a badge. Stop and target
// badges are dragged or double-clicked to move the level; the entry badge's quantity is
// double-clicked to lower it; "×" cancels an order or closes a position. Lines are rebuilt only
// when the orders or positions they show changed; otherwise they are moved and the P&L updated.
import { html, setMarkup } from '../../lib/index.js';
import { formatPrice, pricePrecision } from '../../markets/index.js';
import { commitPositionChartEdit, orderBadgeText, tradeLinesSignature } from './position-edits.js';
import { createPriceLineLayer } from './price-line-layer.js';

const COLOURS = { buy: '#2962ff', sell: '#f23645', sl: '#f23645', tp: '#089981' };
const DRAG_SLOP = 3;
// A badge's height before it was laid out.
const BADGE_HEIGHT = 20;

const signed = (value) => (Number.isFinite(value) ? `${value >= 0 ? '+' : ''}${value.toFixed(2)}` : '—');

/**
 * Draws into `plot` over `series` (the chart's candle series) of `chart`. Ports: `engine`,
 * `symbol`, `message(text)`, `closePosition(id)` (the partial close), `changed()` after an edit.
 * Answers {refresh(), place(), setHidden(flag), rebuilds(), destroy()}.
 */
export function createTradeLines({ chart, series, plot, engine, symbol, message, closePosition, changed = () => {} }) {
  const layer = document.createElement('div');
  layer.className = 'bt-trade-lines';
  plot.append(layer);
  const priceLines = createPriceLineLayer(series);
  let signature = null;
  let lines = [];
  let hidden = false;
  let rebuilds = 0;
  let drag = null;
  // Where the badges were last put: the lines, whether hidden, the axis width, the pane height and the ys.
  let placed = null;
  const listeners = new AbortController();
  const { signal } = listeners;

  const state = () => engine.state;
  const livePnl = (p) => {
    const candle = engine.backtestCurrentCandle();
    const price = candle ? engine.backtestExecutionPrice(p.side, candle.close, true) : p.lastPrice ?? p.entry;
    return (Number(p.realizedGross) || 0) + engine.backtestPositionGross(p, price, p.quantity) - (Number(p.openFee) || 0);
  };

  function clear() {
    lines = [];
    placed = null;
    layer.replaceChildren();
  }

  function addLine({ price, colour, kind, id, badge }) {
    const element = document.createElement('div');
    element.className = `bt-line-badge bt-line-${kind}`;
    element.dataset.kind = kind;
    element.dataset.id = id;
    element.style.borderColor = colour;
    setMarkup(element, badge);
    layer.append(element);
    const pnl = element.querySelector('[data-line-pnl]');
    const line = { price, colour, lineStyle: kind === 'entry' || kind === 'order' ? 0 : 2, element, kind, id, pnl };
    lines.push(line);
    return line;
  }

  function build() {
    clear();
    rebuilds += 1;
    const s = state();
    for (const order of s.orders.filter((o) => o.status === 'pending' && o.symbol === symbol)) {
      addLine({
        price: order.entry, colour: COLOURS[order.side], kind: 'order', id: order.id,
        badge: html`<span>${orderBadgeText(order)}</span><button type="button" class="bt-line-x" data-line-cancel="${order.id}" title="Cancel pending order" aria-label="Cancel pending order">×</button>`,
      });
    }
    for (const p of s.positions.filter((x) => x.symbol === symbol)) {
      addLine({
        price: p.entry, colour: COLOURS[p.side], kind: 'entry', id: p.id,
        badge: html`<span>${p.side === 'sell' ? '▼' : '▲'}</span><span class="bt-line-quantity" data-line-quantity="${p.id}" title="Double-click to edit the quantity">${p.quantity} units</span>
<span class="bt-line-pnl" data-line-pnl="${p.id}">${signed(livePnl(p))}</span><button type="button" class="bt-line-x" data-line-close="${p.id}" title="Close position at market" aria-label="Close position at market">×</button>`,
      });
      for (const field of ['sl', 'tp']) {
        const word = field.toUpperCase();
        addLine({
          price: p[field], colour: COLOURS[field], kind: field, id: p.id,
          badge: html`<span class="bt-line-level" data-line-level="${field}" data-line-position="${p.id}" title="Drag or double-click to edit ${word}">${word} ${formatPrice(p[field], symbol)}</span>`,
        });
      }
    }
    priceLines.set(lines.map(({ price, colour, lineStyle }) => ({ price, colour, lineStyle })));
  }

  // Badges sit at their line's price (where the lines were painted), left of the price axis; badges
  // nearer each other than a badge is high (positions opened at one price, or a fraction of a pip
  // apart) stand side by side, so each can be read and clicked. A badge that stays where it was is
  // not written again, and nothing is when none moved.
  function place() {
    const axisWidth = chart.priceScale('right').width() + 8;
    const height = chart.paneSize(0).height;
    const at = priceLines.coordinates();
    const where = `${hidden}|${axisWidth}|${height}|${at.join(',')}`;
    if (placed?.lines === lines && placed.where === where) return;
    placed = { lines, where };
    const shown = []; // {y, tall, end}: the badges put so far and how far left of the axis each reaches
    lines.forEach((line, i) => {
      const y = at[i] ?? null;
      const hide = hidden || y === null || y < 0 || y > height;
      if (line.element.hidden !== hide) line.element.hidden = hide;
      if (y === null) return;
      let offset = 0;
      if (!hide) {
        const tall = line.element.offsetHeight || BADGE_HEIGHT;
        for (const other of shown) if (Math.abs(other.y - y) < (tall + other.tall) / 2) offset = Math.max(offset, other.end);
        shown.push({ y, tall, end: offset + line.element.offsetWidth + 4 });
      }
      const top = `${y}px`;
      const right = `${axisWidth + offset}px`;
      if (line.element.style.top !== top) line.element.style.top = top;
      if (line.element.style.right !== right) line.element.style.right = right;
    });
  }

  /**
   * Builds the lines again when the orders or positions changed (answers true then), else updates
   * the P&L; the badges move after the chart painted a move (`place`).
   */
  function refresh() {
    const next = tradeLinesSignature(state(), symbol);
    const rebuilt = next !== signature;
    if (rebuilt) {
      signature = next;
      build();
      place();
      return true;
    }
    for (const line of lines) {
      if (!line.pnl) continue;
      const p = state().positions.find((x) => x.id === line.id);
      const text = p ? signed(livePnl(p)) : null;
      if (text !== null && line.pnl.textContent !== text) line.pnl.textContent = text;
    }
    return false;
  }

  const lineOf = (id, kind) => lines.find((l) => l.id === id && l.kind === kind);
  const moveLine = (line, price) => {
    line.price = price;
    priceLines.move(lines.indexOf(line), price);
    const level = line.element.querySelector('[data-line-level]');
    if (level) level.textContent = `${line.kind.toUpperCase()} ${formatPrice(price, symbol)}`;
    place();
  };
  const restore = (line) => {
    const p = state().positions.find((x) => x.id === line.id);
    if (p) moveLine(line, p[line.kind]);
  };
  function commit(line, field, value) {
    const result = commitPositionChartEdit(engine, line.id, field, value);
    if (!result.ok) {
      if (result.refusal) message(result.refusal);
      if (field !== 'quantity') restore(line);
      return false;
    }
    changed();
    refresh();
    return true;
  }

  // ---- drags of stop and target ----
  layer.addEventListener('pointerdown', (event) => {
    const level = event.target.closest('[data-line-level]');
    if (!level || (event.pointerType === 'mouse' && event.button !== 0)) return;
    event.stopPropagation();
    event.preventDefault();
    const line = lineOf(level.dataset.linePosition, level.dataset.lineLevel);
    if (!line) return;
    drag = { line, startY: event.clientY, startPrice: line.price, moved: false, pointerId: event.pointerId };
    level.setPointerCapture?.(event.pointerId);
  }, { signal, capture: true });
  layer.addEventListener('pointermove', (event) => {
    if (!drag || event.pointerId !== drag.pointerId) return;
    if (Math.abs(event.clientY - drag.startY) < DRAG_SLOP && !drag.moved) return;
    drag.moved = true;
    const rect = plot.getBoundingClientRect();
    const price = series.coordinateToPrice(event.clientY - rect.top);
    if (price !== null) moveLine(drag.line, price);
  }, { signal });
  const endDrag = (event, cancelled) => {
    if (!drag || event.pointerId !== drag.pointerId) return;
    const d = drag;
    drag = null;
    if (cancelled || !d.moved || Math.abs(event.clientY - d.startY) <= DRAG_SLOP) {
      restore(d.line);
      return;
    }
    const rounded = Number(d.line.price.toFixed(pricePrecision(symbol)));
    commit(d.line, d.line.kind, rounded);
  };
  layer.addEventListener('pointerup', (event) => endDrag(event, false), { signal });
  layer.addEventListener('pointercancel', (event) => endDrag(event, true), { signal });

  // ---- typed values ----
  function editInPlace(target, line, field, initial) {
    const input = document.createElement('input');
    input.className = 'input bt-line-input';
    input.type = 'number';
    input.step = 'any';
    input.value = initial;
    input.setAttribute('aria-label', field === 'quantity' ? 'Quantity' : field.toUpperCase());
    target.replaceWith(input);
    input.focus();
    input.select();
    let done = false;
    const finish = (save) => {
      if (done) return;
      done = true;
      const value = input.value;
      signature = null;
      if (save) commit(line, field, value);
      refresh();
    };
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') finish(true);
      else if (event.key === 'Escape') finish(false);
      event.stopPropagation();
    });
    input.addEventListener('blur', () => finish(false));
  }
  layer.addEventListener('dblclick', (event) => {
    const level = event.target.closest('[data-line-level]');
    const quantity = event.target.closest('[data-line-quantity]');
    if (level) {
      const line = lineOf(level.dataset.linePosition, level.dataset.lineLevel);
      if (line) editInPlace(level, line, line.kind, formatPrice(line.price, symbol));
    } else if (quantity) {
      const line = lineOf(quantity.dataset.lineQuantity, 'entry');
      const p = state().positions.find((x) => x.id === quantity.dataset.lineQuantity);
      if (line && p) editInPlace(quantity, line, 'quantity', String(p.quantity));
    }
    event.stopPropagation();
  }, { signal });
  layer.addEventListener('click', (event) => {
    const cancel = event.target.closest('[data-line-cancel]');
    const close = event.target.closest('[data-line-close]');
    if (cancel) engine.cancelBacktestOrder(cancel.dataset.lineCancel);
    else if (close) closePosition(close.dataset.lineClose);
    else return;
    event.stopPropagation();
    changed();
    refresh();
  }, { signal });

  // The chart tells every primitive of the series when its views change (a pan, a zoom, a resize,
  // new candles, a rescaled price axis); the badges move once the chart has painted that change,
  // in the frame after its own.
  let queued = false;
  const NO_VIEWS = [];
  const follower = {
    updateAllViews() {
      if (queued) return;
      queued = true;
      requestAnimationFrame(() => requestAnimationFrame(() => {
        queued = false;
        if (!listeners.signal.aborted) place();
      }));
    },
    paneViews: () => NO_VIEWS,
  };
  series.attachPrimitive(follower);

  return {
    refresh,
    place,
    setHidden(flag) {
      hidden = !!flag;
      layer.hidden = hidden;
      priceLines.setHidden(hidden);
    },
    rebuilds: () => rebuilds,
    destroy() {
      listeners.abort();
      series.detachPrimitive(follower);
      priceLines.destroy();
      clear();
      layer.remove();
    },
  };
}
