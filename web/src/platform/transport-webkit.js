// The desktop (WebKitGTK) transport: requests posted to the app's own origin, each carrying the
// run key that the shell injects into the top frame of its own pages only, and events that the
// shell delivers by calling window.__quillmarkDeliverEvent. Posting keeps a large document or
// reply a stream of bytes on the shell's side rather than one string built on its UI thread.
import { HostError } from './host-error.js';
import { bytesOfReply, bytesRequestBlob, bytesRequestBody, isBytesResponse } from './bytes-reply.js';
import { replyValueText } from './reply-text.js';

const NO_ANSWER = 'The Quillmark desktop host did not answer.';
const BRIDGE_PATH = '/__bridge';
// A message longer than this goes in pieces of it, so that the shell's UI thread never takes in
// a whole large document at once.
export const PIECE_LENGTH = 1 << 20;

// Where to cut `text` near `end` without parting a surrogate pair.
function pieceEnd(text, end) {
  if (end >= text.length) return text.length;
  const unit = text.charCodeAt(end);
  return unit >= 0xdc00 && unit <= 0xdfff ? end - 1 : end;
}

function isKeptPiece(raw) {
  try {
    return JSON.parse(raw)?.ok === true;
  } catch {
    return false;
  }
}

// A name for this page's messages that a reloaded page will not reuse.
function pageName() {
  const bytes = new Uint8Array(8);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

let shared;

function readReply(raw, asText) {
  if (raw instanceof ArrayBuffer) return bytesOfReply(raw, NO_ANSWER);
  if (typeof raw !== 'string') throw new HostError(NO_ANSWER);
  if (asText) return replyValueText(raw, NO_ANSWER);
  let reply;
  try {
    reply = JSON.parse(raw);
  } catch {
    throw new HostError(NO_ANSWER);
  }
  if (reply?.ok === true) return reply.value;
  if (reply?.ok === false) throw new HostError(reply.error, reply.code);
  throw new HostError(NO_ANSWER);
}

// The transport of `scope` (a window), or null when the shell did not make it an app page.
export function connectWebkitTransport(scope) {
  const key = scope.__quillmarkRunKey;
  if (typeof key !== 'string' || typeof scope.fetch !== 'function') return null;
  const address = new URL(BRIDGE_PATH, scope.location.href).href;
  const page = pageName();
  let uploads = 0;
  // The last post of each message leaves in call order, so the shell reads messages in the
  // order the page sent them, however large.
  let sending = Promise.resolve();

  // The text the shell answered a post with (an ArrayBuffer for a bytes reply), or undefined when
  // it refused the post.
  async function post(query, body) {
    const response = await scope.fetch(address + query, { method: 'POST', body, cache: 'no-store' });
    if (!response.ok) return undefined;
    return isBytesResponse(response) ? response.arrayBuffer() : response.text();
  }

  // Posts `text`; answers (in an object, so it is not awaited here) the reply to its last post.
  async function postMessageText(text) {
    if (text.length <= PIECE_LENGTH) return { reply: post('', text) };
    const upload = `${page}-${(uploads += 1)}`;
    let start = 0;
    for (let index = 0; ; index += 1) {
      const end = pieceEnd(text, start + PIECE_LENGTH);
      const last = end === text.length;
      const reply = post(`?upload=${upload}&piece=${index}${last ? '&last=1' : ''}`, text.slice(start, end));
      if (last) return { reply };
      const raw = await reply;
      // A refused piece ends the message with the shell's answer to it.
      if (!isKeptPiece(raw)) return { reply: Promise.resolve(raw) };
      start = end;
    }
  }
  const subscribers = [];

  // The shell calls this with one JSON text {event, payload, source} per event.
  Object.defineProperty(scope, '__quillmarkDeliverEvent', {
    value(text) {
      let event;
      try {
        event = JSON.parse(text);
      } catch {
        return;
      }
      for (const onEvent of subscribers) {
        try {
          onEvent(event);
        } catch (error) {
          console.error('event subscriber failed', error);
        }
      }
    },
  });

  return {
    // `bytes` (a Uint8Array), when given, go beside the message in one post: the shell reads a
    // post on its reader's thread, so its UI thread never takes them in. A Blob (a chosen file) is
    // read into the page first: WebKit resolves a Blob-backed request body in the shell's own
    // process, which keeps no blobs, and the shell dies there before it sees a byte.
    async request(message, bytes, { asText = false } = {}) {
      const text = JSON.stringify({ key, message });
      const posted = sending.then(async () => {
        if (!bytes) return postMessageText(text);
        // A file is read once, head and all, into the body.
        const body = bytes instanceof Blob ? new Uint8Array(await bytesRequestBlob(text, bytes).arrayBuffer()) : bytesRequestBody(text, bytes);
        return { reply: post('', body) };
      });
      sending = posted.catch(() => {});
      let raw;
      try {
        raw = await (await posted).reply;
      } catch {
        throw new HostError(NO_ANSWER);
      }
      return readReply(raw, asText);
    },
    // The run's key, which only names the run here (see hostRunName).
    runSecret: () => key,
    // Events flow as soon as the page has loaded; nothing to wait for.
    subscribe(onEvent) {
      subscribers.push(onEvent);
      return Promise.resolve();
    },
  };
}

// One connection per page: the delivery hook is defined once and cannot be replaced.
export function createTransport() {
  if (shared === undefined) shared = connectWebkitTransport(globalThis);
  return shared;
}
