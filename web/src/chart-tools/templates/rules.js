// Style templates of the shared chart preferences: their scopes, the list a window shows, and
// saving and deleting by name. Template names also arrive from backups, so they are only ever
// shown through the escaping markup.

export const TEMPLATE_NAME_LIMIT = 60;
export const TEMPLATE_TEXTS = {
  empty: 'Enter a template name.',
  taken: 'That name already exists. Choose another name.',
  saved: 'Template saved: ',
  confirmTitle: 'Confirmation',
  confirmBefore: 'Do you really want to delete drawing template ‘',
  confirmAfter: '’?',
};

const POSITION_KINDS = new Set(['long-position', 'short-position']);
const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const usable = (list) => (Array.isArray(list) ? list : []).filter((t) => isObject(t) && typeof t.id === 'string' && typeof t.name === 'string');

/** The scope of a kind's templates: "indicator:" and the kind, "position", or "drawing:" and the kind. */
export function templateScope(kind, indicator = false) {
  if (indicator) return `indicator:${kind}`;
  return POSITION_KINDS.has(kind) ? 'position' : `drawing:${kind}`;
}

// A position window also counts the templates saved without a scope.
const inScope = (template, scope) => template.scope === scope || (scope === 'position' && !template.scope);

/** The templates a window of `scope` lists, in stored order. */
export const templatesOfScope = (list, scope) => usable(list).filter((t) => inScope(t, scope));

/**
 * Saves `style` as a template named `name` in `scope`. Answers {ok: true, templates (the new
 * list), template, text} or {ok: false, error} with the text to show.
 */
export function saveTemplate(list, { name, scope, style }, newId = () => crypto.randomUUID()) {
  const trimmed = String(name ?? '').trim().slice(0, TEMPLATE_NAME_LIMIT);
  if (!trimmed) return { ok: false, error: TEMPLATE_TEXTS.empty };
  const folded = trimmed.toLowerCase();
  if (templatesOfScope(list, scope).some((t) => t.name.trim().toLowerCase() === folded)) return { ok: false, error: TEMPLATE_TEXTS.taken };
  const template = { id: newId(), name: trimmed, scope, style: structuredClone(style ?? {}) };
  return { ok: true, template, templates: [...(Array.isArray(list) ? list : []), template], text: `${TEMPLATE_TEXTS.saved}${trimmed}` };
}

/** The list without the template `id`. */
export const deleteTemplate = (list, id) => (Array.isArray(list) ? list : []).filter((t) => !isObject(t) || t.id !== id);

/** The confirmation's question for deleting the template named `name` (plain text; markup escapes it). */
export const deleteQuestion = (name) => `${TEMPLATE_TEXTS.confirmBefore}${name}${TEMPLATE_TEXTS.confirmAfter}`;
