// The one hover tooltip of the analytics screens: lines of text near the pointer, kept inside the window and
// flipped above the pointer near the bottom edge.
import { html, setMarkup } from '../lib/index.js';

function element() {
  let tip = document.getElementById('analytics-tooltip');
  if (!tip) {
    tip = document.createElement('div');
    tip.id = 'analytics-tooltip';
    tip.className = 'an-tooltip';
    document.body.appendChild(tip);
  }
  return tip;
}

export const analyticsTooltip = {
  show(lines, event) {
    const tip = element();
    setMarkup(tip, html`${lines.map((line) => html`<div>${line}</div>`)}`);
    tip.style.display = 'block';
    const { offsetWidth: w, offsetHeight: h } = tip;
    const left = Math.min(window.innerWidth - w - 8, event.clientX + 12);
    const below = event.clientY + 14;
    const top = below + h > window.innerHeight - 8 ? event.clientY - h - 10 : below;
    tip.style.left = `${Math.max(8, left)}px`;
    tip.style.top = `${Math.max(8, top)}px`;
  },
  hide() {
    const tip = document.getElementById('analytics-tooltip');
    if (tip) tip.style.display = 'none';
  },
};

/** Shows the text of any `[data-tip]` element under the pointer in `root`; `listen` is the mount's. */
export function showTipsIn(root, listen) {
  listen(root, 'mousemove', (event) => {
    const tip = event.target instanceof Element ? event.target.closest('[data-tip]') : null;
    if (tip) analyticsTooltip.show([tip.dataset.tip], event);
    else analyticsTooltip.hide();
  });
  listen(root, 'mouseleave', () => analyticsTooltip.hide());
}
