// AI answer text to markup (headings, safe links, emphasis, shouting repair) and the word-chunk plan of its reveal.
import { esc } from './html.js';

const LINK_SCHEMES = new Set(['https:', 'http:', 'mailto:']);

/** Whether an address may become a link: it parses, is http(s) or mailto, has no credentials, blanks or control characters. */
export function isSafeLinkUrl(address) {
  const text = String(address ?? '');
  if (!text || /[\s\u0000-\u001f\u007f]/.test(text)) return false;
  let url;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  return LINK_SCHEMES.has(url.protocol) && !url.username && !url.password;
}

/** Splits a bare address from punctuation that belongs to the sentence around it. */
export function trimBareAddress(address) {
  let url = address;
  for (;;) {
    const before = url;
    url = url.replace(/[.,;:!?]+$/, '');
    const opens = (url.match(/\(/g) || []).length;
    let closes = (url.match(/\)/g) || []).length;
    while (closes > opens && url.endsWith(')')) {
      url = url.slice(0, -1);
      closes -= 1;
    }
    url = url.replace(/[\]}]+$/, '');
    if (url === before) break;
  }
  return { url, rest: address.slice(url.length) };
}

const TERMS = ['AI', 'OHLC', 'FVG', 'CME', 'NYT', 'RRR', 'POI', 'TP', 'SL', 'USD', 'XAUUSD'];
const MONTHS = ['january', 'february', 'march', 'april', 'may', 'june', 'july', 'august', 'september',
  'october', 'november', 'december'];

/** Whether a text shouts: at least 55 letters, at least 90 % of them capitals. */
export function isShouting(text) {
  const letters = text.match(/\p{L}/gu) || [];
  if (letters.length < 55) return false;
  const capitals = letters.filter((ch) => ch !== ch.toLowerCase() && ch === ch.toUpperCase()).length;
  return capitals / letters.length >= 0.9;
}

/** Sentence case for a shouting text, keeping trading terms, units and month names readable. */
export function repairShouting(text) {
  let out = text.toLowerCase();
  out = out.replace(/(^\s*|[.!?]\s+)(\p{L})/gu, (_, lead, ch) => lead + ch.toUpperCase());
  out = out.replace(new RegExp(`\\b(${TERMS.join('|')})\\b`, 'gi'), (t) => t.toUpperCase());
  out = out.replace(/\b(\d+(?:\.\d+)?)([hdw])\b/g, (_, n, unit) => n + unit.toUpperCase());
  out = out.replace(/\b(\d+(?:\.\d+)?)r\b/g, '$1R');
  out = out.replace(new RegExp(`\\b(${MONTHS.join('|')})\\b`, 'g'), (m) => m[0].toUpperCase() + m.slice(1));
  return out;
}

// Placeholders use private-use characters that escaping, case changes and emphasis never touch.
const PH_OPEN = '\uE000';
const PH_CLOSE = '\uE001';
const PH_PATTERN = new RegExp(`${PH_OPEN}(\\d+)${PH_CLOSE}`, 'g');

function linkMarkup(url, label) {
  return `<a class="ai-response-link" href="${esc(url)}" target="_blank" rel="noopener noreferrer">${esc(label)}</a>`;
}

function inlineMarkup(text, { body }) {
  const links = [];
  const hold = (markup) => `${PH_OPEN}${links.push(markup) - 1}${PH_CLOSE}`;
  let work = text.replace(/\[([^\]\n]+)\]\(([^()\s]+)\)/g, (whole, label, url) =>
    isSafeLinkUrl(url) ? hold(linkMarkup(url, label)) : whole,
  );
  work = work.replace(/\b(?:https?:\/\/|mailto:)[^\s<>"]+/gi, (found) => {
    const { url, rest } = trimBareAddress(found);
    return isSafeLinkUrl(url) ? hold(linkMarkup(url, url)) + rest : found;
  });
  if (body && isShouting(work)) work = repairShouting(work);
  let out = esc(work);
  out = out.replace(/\*\*([^*]+?)\*\*/g, '<strong>$1</strong>');
  out = out.replace(/\*([^*]+?)\*/g, '<em>$1</em>');
  return out.replace(PH_PATTERN, (_, i) => links[Number(i)]);
}

const MD_HEADING = /^#{1,4}\s+(.+)$/;
const BOLD_HEADING = /^\*\*(.{2,60})\*\*:?\s*$/;
const LABELLED = /^([A-Z][A-Z0-9 &'()\-/]{2,55}):\s*(.*)$/;

function headingOf(line) {
  let m = MD_HEADING.exec(line) || BOLD_HEADING.exec(line);
  if (m) return { title: m[1], body: '' };
  m = LABELLED.exec(line);
  return m ? { title: m[1], body: m[2] } : null;
}

/** An AI answer as markup, line by line: spacers, headings (div.ai-st) and lines (div.ai-line). */
export function fmt(text) {
  return String(text ?? '')
    .split(/\r?\n/)
    .map((raw) => {
      const line = raw.trim();
      if (!line) return '<div style="height:4px"></div>';
      const heading = headingOf(line);
      if (!heading) return `<div class="ai-line">${inlineMarkup(line, { body: true })}</div>`;
      const title = heading.title.trim().replace(/:$/, '');
      const head = `<div class="ai-st">${inlineMarkup(title, { body: false })}</div>`;
      return heading.body ? `${head}<div class="ai-line">${inlineMarkup(heading.body, { body: true })}</div>` : head;
    })
    .join('');
}

/** Tags, runs of white space and words of a markup text, in order. */
export function revealTokens(markup) {
  return String(markup ?? '').match(/<[^>]*>|\s+|[^<\s]+/g) || [];
}

const isWord = (token) => !token.startsWith('<') && !/^\s/.test(token);

const VOID_TAG = /^<(?:area|base|br|col|embed|hr|img|input|link|meta|source|track|wbr)\b/i;

// How a token changes the depth of open elements: +1 for an opening tag, -1 for a closing one.
function depthChange(token) {
  if (!token.startsWith('<') || token.startsWith('<!')) return 0;
  if (token.startsWith('</')) return -1;
  return VOID_TAG.test(token) || token.endsWith('/>') ? 0 : 1;
}

/**
 * The reveal plan: each step's markup so far, the pause after it (68 ms after punctuation, else 36 ms) and
 * `settled`, the length of its start that is made of whole top-level elements (never changed by a later step).
 */
export function revealSteps(markup) {
  const tokens = revealTokens(markup);
  const steps = [];
  let shown = '';
  let depth = 0;
  let settled = 0;
  let i = 0;
  const take = () => {
    const token = tokens[i++];
    shown += token;
    depth = Math.max(0, depth + depthChange(token));
    if (depth === 0) settled = shown.length;
    return token;
  };
  while (i < tokens.length) {
    const target = 2 + (steps.length % 4);
    let words = 0;
    let punctuated = false;
    while (i < tokens.length && words < target) {
      const token = take();
      if (!isWord(token)) continue;
      words += 1;
      if (words >= 2 && /[.!?;:]$/.test(token)) {
        punctuated = true;
        break;
      }
    }
    while (i < tokens.length && !isWord(tokens[i])) take();
    steps.push({ markup: shown, delay: punctuated ? 68 : 36, settled });
  }
  return steps;
}

const COUNT_FORMAT = new Intl.NumberFormat('en-US');

/** A count with thousands separators ("12,345"), from one formatter: `toLocaleString` makes one per call. */
export const countText = (n) => COUNT_FORMAT.format(n);
