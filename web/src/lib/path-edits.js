// Path edits of a JSON document, applied the way the host's `patch_json` and
// `patch_chart_preferences` apply them: {path, value} sets a member, {path, remove: true} deletes
// it, {path, addItem} and {path, removeItem} add or remove one item of a list that holds each
// value once.

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const copy = (v) => (v === undefined ? undefined : structuredClone(v));
const sameJson = (a, b) => JSON.stringify(a) === JSON.stringify(b);

function applyListItem(container, key, edit) {
  const list = container[key];
  if ('removeItem' in edit) {
    if (Array.isArray(list)) container[key] = list.filter((item) => !sameJson(item, edit.removeItem));
    return;
  }
  if (!Array.isArray(list)) container[key] = [copy(edit.addItem)];
  else if (!list.some((item) => sameJson(item, edit.addItem))) list.push(copy(edit.addItem));
}

/** Applies one edit in place: containers on the way that are not objects become empty objects. */
export function applyPathEdit(document, edit) {
  let container = document;
  for (const segment of edit.path.slice(0, -1)) {
    if (!isPlainObject(container[segment])) container[segment] = {};
    container = container[segment];
  }
  const last = edit.path[edit.path.length - 1];
  if ('addItem' in edit || 'removeItem' in edit) applyListItem(container, last, edit);
  else if (edit.remove) delete container[last];
  else container[last] = edit.value === undefined ? null : copy(edit.value);
}
