// The favourites toolbar: while favourites are shown, a grip and one button per favourite tool
// (or a hint how to add some), centred 12 px above the bottom of the plot until dragged, always
// 4 px inside it. A dragged place lasts while the surface lives.
import { html, setMarkup } from '../../lib/index.js';
import { createOverlay, LAYER } from '../frame/index.js';
import { attachGripDrag } from './grip-drag.js';

export const FAVOURITES_HINT = 'Use the stars in tool menus to add favorites.';
const INSET = 4;
const ABOVE_BOTTOM = 12;

/**
 * The toolbar in `plot`. `read()` answers {show, favourites (tool kinds)}; `names(kind)` a tool's
 * name; `active()` the tool being placed. Answers {render, layout, element, destroy}.
 */
export function createFavouritesToolbar(plot, { read, names, active, paneHeight }) {
  const bar = createOverlay(plot, { className: 'chart-quickbar chart-favourites', role: 'toolbar', label: 'Favorite tools', name: 'favourites', layer: LAYER.favourites });
  const layout = attachGripDrag(bar, { plot, paneHeight, gripSelector: '[data-favourites-grip]', inset: INSET, aboveBottom: ABOVE_BOTTOM });
  function render() {
    const { show, favourites } = read();
    bar.hidden = !show;
    if (!show) return;
    const tool = active();
    setMarkup(bar, html`<span class="chart-quickbar-grip" data-favourites-grip title="Drag to move favorites toolbar" aria-label="Drag to move favorites toolbar">⠿</span>
${favourites.length ? favourites.map((kind) => html`<button type="button" class="btn btn-sm${kind === tool ? ' active' : ''}" data-action="chartToolPick" data-tool="${kind}" aria-pressed="${kind === tool ? 'true' : 'false'}">${names(kind)}</button>`) : html`<span class="hint">${FAVOURITES_HINT}</span>`}`);
    layout();
  }
  return {
    render,
    layout,
    element: bar,
    destroy: () => bar.remove(),
  };
}
