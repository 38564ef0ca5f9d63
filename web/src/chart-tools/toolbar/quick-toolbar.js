// The quick toolbar of the one selected, visible drawing: colour buttons (opening the palette), a
// size menu for text, a thickness menu and a line-style menu for strokes, the drawing's settings
// and Delete; over a chart another screen owns, a long or short position also gets Market and
// Limit, which hand it to that screen's simulated orders. It sits centred 100 px above the bottom
// of the price pane until moved by its grip, always 6 px inside the plot.
import { html, setMarkup } from '../../lib/index.js';
import { createOverlay, LAYER } from '../frame/index.js';
import { stylePatch, TEXT_KINDS } from '../engine/index.js';
import { attachGripDrag } from './grip-drag.js';
import { openListMenu } from './list-menu.js';

const POSITIONS = new Set(['long-position', 'short-position']);
const INSET = 6;
const ABOVE_BOTTOM = 100;
const FONT_SIZES = [8, 10, 11, 12, 14, 16, 18, 20, 22, 24, 28, 32, 40, 48];
const ICON_SIZES = [64, 72, 96, 128];
const WIDE_STROKES = new Set(['brush', 'highlighter']);
const LINE_STYLES = [['solid', 'Line'], ['dashed', 'Dashed line'], ['dotted', 'Dotted line']];
const SAMPLE_MAX = 8;
const ORDERS = [['market', 'Market', 'Place simulated market order'], ['limit', 'Limit', 'Create simulated limit order']];

/** Whether the toolbar offers style member `member` when a tools variant names the members it offers (`offered`; null: all). */
const offers = (offered, member) => !offered || offered.includes(member);

/** The colour buttons of a drawing, [member, label]: those of the members `offered` (null: all). */
export function colourButtons(drawing, offered = null) {
  const style = drawing.style ?? {};
  let out;
  if (POSITIONS.has(drawing.kind)) out = [['textColor', 'Label color'], ['targetColor', 'Profit background'], ['stopColor', 'Stop background']];
  else {
    out = TEXT_KINDS.has(drawing.kind) ? [[style.textColor ? 'textColor' : 'color', 'Text color']] : [['color', 'Drawing color']];
    if (Object.hasOwn(style, 'backgroundColor')) out.push(['backgroundColor', 'Fill color']);
  }
  return out.filter(([member]) => offers(offered, member));
}

/** The simulated order buttons of a drawing, [type, label, title]: unlocked positions over a host's chart only. */
export const orderButtons = (drawing, { locked, attached }) => (attached && !locked && POSITIONS.has(drawing.kind) ? ORDERS : []);

// Which menus a kind offers: the size menu for font kinds, thickness and line style for strokes.
const hasSize = (d, offered) => Number.isFinite(d.style?.fontSize) && !POSITIONS.has(d.kind) && offers(offered, 'fontSize');
const widthsOf = (d) => (Number.isFinite(d.style?.width) ? [...new Set([...(WIDE_STROKES.has(d.kind) ? [1, 2, 3, 4, 8, 12, 20, 32] : [1, 2, 3, 4]), d.style.width])].sort((a, b) => a - b) : null);
/** Whether drawing `d`'s toolbar (members `offered`, null: all) has the line-style menu. */
export const hasLineStyle = (d, offered = null) => typeof d.style?.lineStyle === 'string' && offers(offered, 'lineStyle');

function toolbarMarkup(d, { locked, name, withSettings, withOrders, offered }) {
  const widths = offers(offered, 'width') ? widthsOf(d) : null;
  return html`<span class="chart-quickbar-grip" data-quickbar-grip title="Move drawing toolbar" aria-label="Move drawing toolbar">⠿</span>
${locked ? '' : html`${colourButtons(d, offered).map(([member, label]) => html`<button type="button" class="chart-rail-button" data-quick-color="${member}" aria-label="${label}" title="${label}" aria-expanded="false"><i class="ti ti-palette"></i><span class="chart-quickbar-colour" data-quick-swatch="${member}"></span></button>`)}
${hasSize(d, offered) ? html`<button type="button" class="btn btn-sm" data-quick-menu="size" aria-haspopup="listbox" title="Font size">${d.style.fontSize}</button>` : ''}
${widths ? html`<button type="button" class="btn btn-sm" data-quick-menu="width" aria-haspopup="listbox" title="Thickness">${d.style.width}px</button>` : ''}
${hasLineStyle(d, offered) ? html`<button type="button" class="chart-rail-button" data-quick-menu="lineStyle" aria-haspopup="listbox" title="Line style" aria-label="Line style"><span class="chart-line-sample is-${d.style.lineStyle}"></span></button>` : ''}`}
${withSettings ? html`<button type="button" class="chart-rail-button" data-quick-settings title="${`${name} settings`}" aria-label="${`${name} settings`}"><i class="ti ti-settings"></i></button>` : ''}
<button type="button" class="chart-rail-button" data-quick-delete title="Delete drawing" aria-label="Delete drawing" ${locked ? html`disabled` : ''}><i class="ti ti-trash"></i></button>
${orderButtons(d, { locked, attached: withOrders }).map(([type, label, title]) => html`<button type="button" class="btn btn-sm" data-quick-order="${type}" title="${title}" aria-label="${title}">${label}</button>`)}`;
}

/** The choices [value, label] of a quick toolbar menu ("size", "width" or "lineStyle") for drawing `d`. */
export function menuChoices(menu, d) {
  if (menu === 'size') {
    const sizes = [...FONT_SIZES, ...(d.kind === 'font-icon' ? ICON_SIZES : []), d.style.fontSize];
    return [...new Set(sizes)].sort((a, b) => a - b).map((v) => [v, String(v)]);
  }
  if (menu === 'width') return widthsOf(d).map((v) => [v, `${v}px`]);
  return LINE_STYLES;
}
const MENU_MEMBER = { size: 'fontSize', width: 'width', lineStyle: 'lineStyle' };

/**
 * The toolbar in `surface.plot` for the surface's `floating` interface; `surface.controls(kind)`
 * names the style members it offers for a kind (null or missing: all the style holds). `options`: `names(kind)`
 * the tool's name, `paneHeight()`, `settings(id)` (null: no settings button),
 * `edit` {begin(), preview(id, member, value), commit(id)}, `closeMenus()`, `available()` whether
 * no tool or utility mode holds the surface, `order(drawing, type)` the host's simulated order
 * ("market" or "limit"; null: no order buttons). Answers {render, layout, closeMenu, menuOpen, element, destroy}.
 */
export function createQuickToolbar(surface, { names, paneHeight, settings, edit, closeMenus, available, order = null }) {
  const { plot, floating } = surface;
  const bar = createOverlay(plot, { className: 'chart-quickbar', role: 'toolbar', label: 'Drawing toolbar', name: 'quickbar', layer: LAYER.quickToolbar });
  const layout = attachGripDrag(bar, { plot, paneHeight, gripSelector: '[data-quickbar-grip]', inset: INSET, aboveBottom: ABOVE_BOTTOM });
  let target = null;
  let menu = null;

  const drawing = () => {
    const selection = floating.selection();
    const d = selection.length === 1 ? selection[0] : null;
    return d && floating.shown(d) && available() ? d : null;
  };

  function render() {
    const d = drawing();
    if (!d) {
      target = null;
      closeMenu();
      bar.hidden = true;
      bar.replaceChildren();
      return;
    }
    if (target !== d.id) closeMenu();
    target = d.id;
    const offered = surface.controls?.(d.kind) ?? null;
    setMarkup(bar, toolbarMarkup(d, { locked: floating.locked(d), name: names(d.kind), withSettings: !!settings, withOrders: !!order, offered }));
    for (const swatch of bar.querySelectorAll('[data-quick-swatch]')) swatch.style.backgroundColor = d.style[swatch.dataset.quickSwatch] ?? 'transparent';
    bar.hidden = false;
    layout();
  }

  function closeMenu() {
    menu?.close('outside');
    menu = null;
  }
  function openMenu(trigger) {
    const d = floating.byId(target);
    if (!d) return;
    closeMenus();
    const kind = trigger.dataset.quickMenu;
    const member = MENU_MEMBER[kind];
    const current = d.style[member];
    const markup = html`${menuChoices(kind, d).map(([v, label]) => html`<button type="button" role="option" data-quick-choice="${v}" aria-selected="${v === current ? 'true' : 'false'}">${kind === 'width' ? html`<span class="chart-line-sample"></span>` : ''}<span>${label}</span></button>`)}`;
    menu = openListMenu(plot, markup, {
      at: { trigger }, itemSelector: '[data-quick-choice]', zIndex: LAYER.sizeMenu, margin: 4, maxHeight: 400,
      onChoose: (element) => {
        const raw = element.dataset.quickChoice;
        const value = kind === 'lineStyle' ? raw : Number(raw);
        edit.begin();
        edit.preview(target, member, value);
        edit.commit(target);
        render();
        bar.querySelector(`[data-quick-menu="${kind}"]`)?.focus();
      },
      onClose: (reason) => {
        menu = null;
        if (reason === 'escape') bar.querySelector(`[data-quick-menu="${kind}"]`)?.focus();
      },
    });
    // Each thickness shows its line at that width (the widest kept within the row).
    for (const option of menu.element.querySelectorAll('[data-quick-choice]')) {
      const sample = option.querySelector('.chart-line-sample');
      if (sample) sample.style.borderTopWidth = `${Math.min(Number(option.dataset.quickChoice), SAMPLE_MAX)}px`;
    }
  }

  function onClick(event) {
    const t = event.target instanceof Element ? event.target : null;
    if (!t || !target) return;
    if (t.closest('[data-quick-menu]')) {
      if (menu) closeMenu();
      else openMenu(t.closest('[data-quick-menu]'));
    } else if (t.closest('[data-quick-settings]')) settings?.(target);
    else if (t.closest('[data-quick-delete]')) floating.remove([target]);
    else if (t.closest('[data-quick-order]') && order) {
      const d = floating.byId(target);
      if (d && !floating.locked(d)) order(d, t.closest('[data-quick-order]').dataset.quickOrder);
    }
  }
  bar.addEventListener('click', onClick);

  return {
    render,
    layout,
    closeMenu,
    menuOpen: () => menu !== null,
    handleKey: (event) => menu?.handleKey(event) ?? false,
    element: bar,
    destroy() {
      closeMenu();
      bar.remove();
    },
  };
}

/** A style change of `drawing` as the quick controls make it: through the engine's checks. */
export const patchedStyle = (drawing, member, value) => stylePatch(drawing.kind, drawing.style, member, value);
