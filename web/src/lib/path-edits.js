// Path edits of a JSON document, applied the way the host's `patch_json` and
// `patch_chart_preferences` apply them: {path, value} sets a member, {path, remove: true} deletes
// it, {path, addItem} and {path, removeItem} add or remove one item of a list that holds each
// value once, {path, putEntry} and {path, removeEntry} put or remove one entry (an object with a
// text `id`) of a list of entries by its id.

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const copy = (v) => (v === undefined ? undefined : structuredClone(v));
const sameJson = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const isEntryOf = (item, id) => isPlainObject(item) && typeof item.id === 'string' && item.id === id;

/** Replaces the first entry of the entry's id in place (dropping later ones) or appends it. */
function putEntry(list, entry) {
  if (!Array.isArray(list)) return [copy(entry)];
  let placed = false;
  const out = [];
  for (const item of list) {
    if (!isEntryOf(item, entry.id)) out.push(item);
    else if (!placed) {
      out.push(copy(entry));
      placed = true;
    }
  }
  if (!placed) out.push(copy(entry));
  return out;
}

function applyListItem(container, key, edit) {
  const list = container[key];
  if ('putEntry' in edit) {
    container[key] = putEntry(list, edit.putEntry);
    return;
  }
  if ('removeEntry' in edit) {
    if (Array.isArray(list)) container[key] = list.filter((item) => !isEntryOf(item, edit.removeEntry));
    return;
  }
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
  if (['addItem', 'removeItem', 'putEntry', 'removeEntry'].some((kind) => kind in edit)) applyListItem(container, last, edit);
  else if (edit.remove) delete container[last];
  else container[last] = edit.value === undefined ? null : copy(edit.value);
}
