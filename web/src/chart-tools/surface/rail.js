// The tool rail of the surface: one button per tool of the first set, then the utility, scope
// and history buttons. Drawn again from the controller's state.
import { html } from '../../lib/index.js';
import { TOOLS } from '../engine/index.js';

const ICONS = {
  'trend-line': 'ti-line', ray: 'ti-arrow-up-right', 'extended-line': 'ti-arrows-diagonal', 'horizontal-line': 'ti-minus',
  'vertical-line': 'ti-separator-vertical', rectangle: 'ti-square', ellipse: 'ti-oval', path: 'ti-route', brush: 'ti-brush',
  text: 'ti-typography', callout: 'ti-message', 'fib-retracement': 'ti-chart-line', 'long-position': 'ti-trending-up',
  'short-position': 'ti-trending-down',
};

const button = (action, icon, title, { pressed = false, disabled = false, data = {} } = {}) => html`<button type="button" class="chart-rail-button${pressed ? ' active' : ''}"
 data-action="${action}" ${disabled ? html`disabled` : ''} aria-pressed="${pressed ? 'true' : 'false'}" title="${title}" aria-label="${title}"
 ${data.tool ? html`data-tool="${data.tool}"` : ''} ${data.scope ? html`data-scope="${data.scope}"` : ''}><i class="ti ${icon}"></i></button>`;

/** The rail's markup for the controller state `s`. */
export function railMarkup(s) {
  return html`${Object.values(TOOLS).map((tool) => button('chartToolPick', ICONS[tool.id], tool.name, { pressed: s.tool === tool.id, data: { tool: tool.id } }))}
<span class="chart-rail-gap"></span>
${button('chartToolMeasure', 'ti-ruler-measure', 'Measure · Shift + drag on empty chart space', { pressed: s.utility === 'measure' })}
${button('chartToolZoomIn', 'ti-zoom-in', 'Zoom in · drag a rectangle', { pressed: s.utility === 'zoom-in' })}
${button('chartToolZoomOut', 'ti-zoom-out', 'Zoom out', { disabled: !s.zoomDepth })}
${button('chartToolKeep', 'ti-pencil-plus', 'Keep drawing', { pressed: s.keep })}
${button('chartToolMagnet', 'ti-magnet', `Magnet: ${s.magnet} · hold Ctrl while drawing to temporarily reverse snapping`, { pressed: s.magnet !== 'off' })}
${button('chartToolScope', 'ti-lock', 'Lock drawings', { pressed: s.scopes.lockDrawings, data: { scope: 'lockDrawings' } })}
${button('chartToolScope', 'ti-eye-off', 'Hide drawings', { pressed: s.scopes.hideDrawings, data: { scope: 'hideDrawings' } })}
${button('chartToolShowHidden', 'ti-eye', 'Show hidden drawings')}
${button('chartToolRemoveAll', 'ti-trash', 'Remove drawings', { disabled: s.scopes.lockDrawings })}
${button('chartToolUndo', 'ti-arrow-back-up', 'Undo (Ctrl+Z)', { disabled: !s.canUndo })}
${button('chartToolRedo', 'ti-arrow-forward-up', 'Redo (Ctrl+Y / Ctrl+Shift+Z)', { disabled: !s.canRedo })}`;
}
