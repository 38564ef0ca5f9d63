// Markup of a settings window's template menu and of the delete confirmation. Names are text only.
import { attrIf, html } from '../../lib/index.js';
import { deleteQuestion, TEMPLATE_NAME_LIMIT, TEMPLATE_TEXTS } from './rules.js';

/**
 * The footer's "Template ⌄" menu: `open` shows it; `naming` shows the name form with `name` and
 * `error`; `locked` leaves saving and Reset defaults out of reach; one row per template.
 */
export function templateMenuMarkup({ templates, open = false, naming = false, name = '', error = '', locked = false }) {
  return html`<div class="chart-template" data-template-menu>
<button type="button" class="btn btn-sm" data-action="chartTemplateMenu" aria-haspopup="menu" aria-expanded="${open ? 'true' : 'false'}">Template ⌄</button>
${open ? html`<div class="chart-template-list" role="menu">
${naming ? html`<form class="chart-template-form" data-template-form><input class="inp" data-template-name maxlength="${TEMPLATE_NAME_LIMIT}" value="${name}" aria-label="Template name" autocomplete="off" ${attrIf(locked, 'disabled')}>
<button type="submit" class="btn btn-sm" data-action="chartTemplateSave" ${attrIf(locked, 'disabled')}>Save</button>
<button type="button" class="chart-rail-button" data-action="chartTemplateNaming" title="Cancel" aria-label="Cancel">×</button>
<p class="warn" role="status" data-template-error>${error}</p></form>`
    : html`<button type="button" role="menuitem" class="chart-menu-item" data-action="chartTemplateNaming" ${attrIf(locked, 'disabled')}>Save as…</button>`}
<button type="button" role="menuitem" class="chart-menu-item" data-action="chartTemplateReset" ${attrIf(locked, 'disabled')}>Reset defaults</button>
${templates.map((t) => html`<div class="chart-template-row"><button type="button" role="menuitem" class="chart-menu-item" data-action="chartTemplateApply" data-template="${t.id}" ${attrIf(locked, 'disabled')}>${t.name}</button>
<button type="button" class="chart-rail-button" data-action="chartTemplateDelete" data-template="${t.id}" title="Delete template" aria-label="Delete template ${t.name}"><i class="ti ti-trash"></i></button></div>`)}
</div>` : ''}
</div>`;
}

/** The confirmation before deleting the template named `name`. */
export const deleteConfirmMarkup = (name) => html`<div class="chart-confirm" role="alertdialog" aria-modal="true" aria-labelledby="chart-confirm-title" data-template-confirm>
<h4 id="chart-confirm-title">${TEMPLATE_TEXTS.confirmTitle}</h4><p>${deleteQuestion(name)}</p>
<div class="chart-confirm-buttons"><button type="button" class="btn btn-sm" data-action="chartTemplateKeep">Cancel</button>
<button type="button" class="btn btn-sm btn-primary" data-action="chartTemplateConfirm">Confirm</button></div></div>`;
