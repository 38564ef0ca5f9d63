// The drop-down of a settings window: the select stays in the window (hidden) as the value its
// readers see; a summary button shows the current choice and opens a list with one button per
// choice. Thickness and line-style choices show a small line of their own look.
import { attrIf, html } from '../../lib/index.js';

const DASHES = { dashed: '6 4', dotted: '1 3' };

/** A 28 by 16 line of `width` pixels drawn `style` (solid, dashed 6-4, dotted 1-3). */
export const linePreview = (width = 1, style = 'solid') => html`<svg class="chart-line-preview" width="28" height="16" viewBox="0 0 28 16" aria-hidden="true"><line x1="2" y1="8" x2="26" y2="8" stroke="currentColor" stroke-width="${width}" ${DASHES[style] ? html`stroke-dasharray="${DASHES[style]}"` : ''}></line></svg>`;

// What a choice shows: its line for thickness and line-style lists, then its text.
function choiceLook(preview, value, text) {
  if (preview === 'width') return html`${linePreview(Number(value), 'solid')}<span>${text}</span>`;
  if (preview === 'lineStyle') return html`${linePreview(2, String(value))}<span>${text}</span>`;
  return html`<span>${text}</span>`;
}

/**
 * A drop-down for the setting `key` with `choices` [[value, text]] and the current `value`.
 * `valueKind` ("number", "text") tells readers how to take the select's value; `preview` is
 * "width", "lineStyle" or null; `up` opens the list upward (at most 280 pixels high).
 */
export function dropdownMarkup({ key, value, choices, label, locked = false, valueKind = 'text', preview = null, up = false }) {
  const current = choices.find(([v]) => String(v) === String(value)) ?? choices[0] ?? ['', ''];
  return html`<span class="chart-dropdown" data-dropdown>
<select hidden tabindex="-1" data-setting="${key}" data-value="${valueKind}" aria-label="${label}" ${attrIf(locked, 'disabled')}>${choices.map(([v, text]) => html`<option value="${v}" ${attrIf(String(v) === String(current[0]), 'selected')}>${text}</option>`)}</select>
<button type="button" class="chart-dropdown-summary" data-dropdown-toggle aria-haspopup="listbox" aria-expanded="false" aria-label="${label}" title="${label}" ${attrIf(locked, 'disabled')}><span class="chart-dropdown-look" data-dropdown-look>${choiceLook(preview, current[0], current[1])}</span><span aria-hidden="true">⌄</span></button>
<span class="chart-dropdown-list${up ? ' is-up' : ''}" role="listbox" aria-label="${label}" data-dropdown-list hidden>${choices.map(([v, text]) => html`<button type="button" role="option" class="chart-dropdown-option" tabindex="-1" data-dropdown-option="${v}" aria-selected="${String(v) === String(current[0]) ? 'true' : 'false'}">${choiceLook(preview, v, text)}</button>`)}</span>
</span>`;
}
