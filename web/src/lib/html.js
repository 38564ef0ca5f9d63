// Safe markup building: the escaping `html` template tag (the one way text reaches markup), its
// text escaper, attribute JSON and colour validation.

/** Markup that the `html` tag inserts as it stands. */
export class SafeHtml {
  constructor(markup) {
    this.markup = markup;
  }
  toString() {
    return this.markup;
  }
}

/** Marks markup built elsewhere under the same rules (for example by `fmt`) as safe to insert. */
export const trustedHtml = (markup) => new SafeHtml(String(markup ?? ''));

/**
 * A value as text for HTML text and attributes in either quote: null, undefined and false give '';
 * 0 is text like any other number; & < > " and ' are escaped.
 */
function escapeText(value) {
  if (value === null || value === undefined || value === false) return '';
  return String(value)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

function piece(value) {
  if (value instanceof SafeHtml) return value.markup;
  if (Array.isArray(value)) return value.map(piece).join('');
  return escapeText(value);
}

/** The tag's escaping for a single value, as text: the same rules, for code that builds a string itself. */
export const esc = (value) => escapeText(value);

/** Template tag: every interpolation is escaped unless it is SafeHtml; arrays are joined. */
export function html(strings, ...values) {
  let out = strings[0];
  values.forEach((v, i) => {
    out += piece(v) + strings[i + 1];
  });
  return new SafeHtml(out);
}

/** A value as a JSON literal escaped for a double-quoted attribute, read back with JSON.parse(element.dataset.x). */
export const attrJson = (value) => new SafeHtml(piece(JSON.stringify(value ?? null)));

const HEX_COLOR = /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;
const NUMBER = String.raw`\s*-?(?:\d+(?:\.\d+)?|\.\d+)%?\s*`;
const RGB_COLOR = new RegExp(`^rgba?\\((?:${NUMBER},){2}${NUMBER}(?:,${NUMBER})?\\)$`);

/** The colour when it is a hex or rgb()/rgba() colour, else the fallback; nothing else reaches a style attribute. */
export function safeColor(value, fallback = '') {
  const text = typeof value === 'string' ? value.trim() : '';
  return HEX_COLOR.test(text) || RGB_COLOR.test(text) ? text : fallback;
}

/** Cuts a text to at most `max` characters without splitting a surrogate pair. */
export function cutText(text, max) {
  const s = String(text ?? '');
  if (s.length <= max) return s;
  let end = Math.max(0, max);
  const code = s.charCodeAt(end - 1);
  if (end > 0 && code >= 0xd800 && code <= 0xdbff) end -= 1;
  return s.slice(0, end);
}

function requireSafe(markup) {
  if (!(markup instanceof SafeHtml)) throw new TypeError('markup must be built with the html tag');
  return markup.markup;
}

/** Puts html-built markup into an element: with `replaceWithMarkup`, the one way markup reaches the page. */
export function setMarkup(element, markup) {
  // eslint-disable-next-line no-unsanitized/property -- SafeHtml only, checked above
  element.innerHTML = requireSafe(markup);
}

/**
 * Draws html-built `parts` in order into `root`, each into nodes of its own that end at a marker: a part whose
 * markup equals the one drawn before keeps its nodes (and with them the focus, the caret and what was typed
 * into them); another part is drawn anew in its place. `drawn` is what the last call answered (null draws it all);
 * answers what was drawn, for the next call.
 */
export function drawParts(root, parts, drawn) {
  const texts = parts.map((part) => requireSafe(part));
  const kept = drawn && drawn.texts.length === texts.length && drawn.ends.every((end) => end.parentNode === root);
  if (!kept) {
    root.replaceChildren();
    const ends = texts.map(() => root.appendChild(root.ownerDocument.createComment('')));
    texts.forEach((_, i) => putBefore(ends[i], parts[i]));
    return { texts, ends };
  }
  texts.forEach((text, i) => {
    if (text === drawn.texts[i]) return;
    const start = i ? drawn.ends[i - 1] : null;
    while ((start ? start.nextSibling : root.firstChild) !== drawn.ends[i]) (start ? start.nextSibling : root.firstChild).remove();
    putBefore(drawn.ends[i], parts[i]);
  });
  return { texts, ends: drawn.ends };
}

// Puts the nodes of html-built markup before `node`.
function putBefore(node, markup) {
  const holder = node.ownerDocument.createElement('template');
  setMarkup(holder, markup);
  node.before(holder.content);
}

/** Replaces an element by html-built markup. */
export function replaceWithMarkup(element, markup) {
  // eslint-disable-next-line no-unsanitized/property -- SafeHtml only, checked above
  element.outerHTML = requireSafe(markup);
}

/** A bare attribute such as `disabled` or `checked` when `flag` holds, else nothing. */
export const attrIf = (flag, name) => (flag ? trustedHtml(esc(name)) : '');
