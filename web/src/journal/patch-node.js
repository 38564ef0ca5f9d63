// A drawn node brought to show what another shows, changing only what differs: a card taken over by another
// trade keeps its nodes and their styles, and the page lays out the texts that changed instead of making,
// styling and laying out a new card.

/** Whether `node` and `model` have the same nodes all the way down (the same tags, in the same places). */
export function sameShape(node, model) {
  if (node.nodeType !== model.nodeType || node.nodeName !== model.nodeName) return false;
  const ours = node.childNodes;
  const theirs = model.childNodes;
  if (ours.length !== theirs.length) return false;
  for (let i = 0; i < ours.length; i += 1) if (!sameShape(ours[i], theirs[i])) return false;
  return true;
}

/** Makes `node` show what `model` shows; the two are of the same shape (sameShape). */
export function patchNode(node, model) {
  if (node.nodeType !== 1) {
    if (node.nodeValue !== model.nodeValue) node.nodeValue = model.nodeValue;
    return;
  }
  for (const { name } of [...node.attributes]) if (!model.hasAttribute(name)) node.removeAttribute(name);
  for (const { name, value } of model.attributes) if (node.getAttribute(name) !== value) node.setAttribute(name, value);
  const ours = node.childNodes;
  const theirs = model.childNodes;
  for (let i = 0; i < ours.length; i += 1) patchNode(ours[i], theirs[i]);
}
