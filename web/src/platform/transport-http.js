// The browser-mode transport: commands as authenticated POSTs to the loopback host and events
// from a server-sent-event stream read with fetch (EventSource cannot send the token headers).
//
// Credentials: the printed address carries the run token in its query (?token=); windows that a
// page opens carry the run token and a host-issued page token in their fragment. Both are taken
// out of the address at once and kept in sessionStorage so that a reload finds them again.

import { HostError } from './host-error.js';
import { bytesOfReply, bytesRequestBlob, isBytesResponse, readBytesReplyAsItArrives } from './bytes-reply.js';
import { replyValueText } from './reply-text.js';

const SESSION_KEY = 'quillmark.hostSession.v1';
// The kind of a refusal the host answers before any command runs, by its HTTP status.
const STATUS_CODES = { 400: 'invalid-args', 403: 'refused', 409: 'conflict', 410: 'not-found', 503: 'refused' };
const RECONNECT_DELAYS_MS = [100, 250, 500, 1000, 2000];
// A browser holds at most 64 KiB of the bodies of requests that outlive their page at once.
const OUTLIVING_BYTES = 60 * 1024;

// The UTF-8 length of `text` when it could fit among the requests that outlive the page, else Infinity.
const outlivingSize = (text) => (typeof text === 'string' && text.length <= OUTLIVING_BYTES ? new TextEncoder().encode(text).byteLength : Infinity);
// An edit of a stored document (a drawing, a star, a step) is small and may be on its way when the
// tab closes: a request the closing page cut off could lose it, while one that outlives the page
// still reaches the host, which applies it or refuses it as stale.
const outlivesOfItself = (message) => message.kind === 'invoke' && message.cmd === 'edit_json';
// The labels the host gives a page that asks for none: the first is main, the others page-<n>.
const HANDED_OUT_LABEL = /^(main|page-\d+)$/;

function takeCredentialsFromAddress() {
  const url = new URL(window.location.href);
  const fragment = new URLSearchParams(url.hash.slice(1));
  let found = null;
  if (fragment.has('qm_token') && fragment.has('qm_page')) {
    found = { run: fragment.get('qm_token'), page: fragment.get('qm_page'), label: fragment.get('qm_label') };
    url.hash = '';
  } else if (url.searchParams.has('token')) {
    found = { run: url.searchParams.get('token'), page: null, label: null };
    url.searchParams.delete('token');
  }
  if (found) window.history.replaceState(window.history.state, '', url.href);
  return found;
}

// After a reload the page asks for its old label again, proving with its old page token that it
// may take it over even before the host has noticed that the old page is gone.
function credentialsFromStorage() {
  try {
    const stored = JSON.parse(window.sessionStorage.getItem(SESSION_KEY) ?? 'null');
    if (!stored || typeof stored.run !== 'string') return null;
    return { run: stored.run, page: null, label: stored.label, replaces: stored.page };
  } catch {
    return null;
  }
}

function storeSession(session) {
  try {
    window.sessionStorage.setItem(SESSION_KEY, JSON.stringify(session));
  } catch {
    // Without session storage a reload of this page simply gets a fresh label.
  }
}

async function replyError(response) {
  const text = await response.text();
  return new HostError(text || `the Quillmark host answered ${response.status}`, STATUS_CODES[response.status]);
}

const NO_ANSWER = 'The Quillmark host sent a reply it cannot read.';

// A command's reply: its value (with `asText`, the text of its value), or its refusal as a HostError
// of its kind. A bytes reply is also heard by `onBytes` as it arrives when one is given
// (readBytesReplyAsItArrives).
async function readReply(response, { asText = false, onBytes } = {}) {
  if (!response.ok) throw await replyError(response);
  if (isBytesResponse(response)) {
    if (onBytes) return readBytesReplyAsItArrives(response, onBytes, NO_ANSWER);
    return bytesOfReply(await response.arrayBuffer(), NO_ANSWER);
  }
  if (asText) return replyValueText(await response.text(), NO_ANSWER);
  const reply = await response.json();
  if (!reply.ok) throw new HostError(reply.error, reply.code);
  return reply.value;
}

function parseStreamBlock(block) {
  const data = block
    .split('\n')
    .filter((line) => line.startsWith('data:'))
    .map((line) => line.slice(5).replace(/^ /, ''))
    .join('\n');
  return data ? JSON.parse(data) : null;
}

/** Offers `text` as a download named `name` (also the page's own downloads without a host). */
export const downloadText = (name, text) => downloadBlob(name, new Blob([text], { type: 'application/octet-stream' }));

/** Opens `href` as a download named `name` (the empty name: as the server names it). */
function clickDownloadLink(href, name) {
  const link = document.createElement('a');
  link.href = href;
  link.download = name;
  link.rel = 'noopener';
  document.body.append(link);
  link.click();
  link.remove();
}

/** Offers `blob` as a download named `name`. */
function downloadBlob(name, blob) {
  const url = URL.createObjectURL(blob);
  clickDownloadLink(url, name);
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

function showClosedNotice() {
  document.title = 'Closed — Quillmark Trading Journal';
  document.body.replaceChildren(
    Object.assign(document.createElement('p'), { textContent: 'This Quillmark window was closed. You can close this tab.' }),
  );
}

class HttpTransport {
  constructor(credentials) {
    this.credentials = credentials;
    this.session = null;
    this.listeners = [];
    this.ready = null;
    this.interceptClose = false;
    this.closed = false;
    this.chosenFiles = new Map();
    this.nextHandle = 1;
    this.outliving = 0; // the bytes of the requests in flight that outlive the page
    window.addEventListener('pagehide', () => this.release());
    window.addEventListener('pageshow', (event) => {
      if (event.persisted) window.location.reload();
    });
    window.addEventListener('beforeunload', (event) => this.beforeUnload(event));
  }

  // The page token and label of this page, asked of the host once. The event stream opens
  // right after: it is also how the host knows that this window is still there.
  establish() {
    if (!this.session) {
      this.session = this.openSession();
      this.ready = new Promise((resolve, reject) => {
        this.streamLoop(resolve, reject);
      });
      this.ready.catch(() => {});
    }
    return this.session;
  }

  async openSession() {
    const { run, page, label, replaces } = this.credentials;
    if (page) {
      const session = { run, page, label };
      storeSession(session);
      return session;
    }
    const ask = (body) => fetch('/_qm/session', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Quillmark-Token': run },
      body: JSON.stringify(body),
      cache: 'no-store',
    });
    let response = await ask(label ? { label, replaces } : {});
    // A tab that comes back to the page (back or forward, a reload after another address) finds the label it had
    // taken by another tab meanwhile: a label the host hands out itself (main, page-<n>) is no window of its
    // own, so the tab opens as one more page of the journal. A named window keeps its label or does not open.
    if (response.status === 409 && HANDED_OUT_LABEL.test(label ?? '')) response = await ask({});
    if (!response.ok) throw await replyError(response);
    const granted = await response.json();
    const session = { run, page: granted.page, label: granted.label };
    storeSession(session);
    return session;
  }

  // Once per forgotten page token, however many requests found out at the same time.
  renewSession(old) {
    if (this.closed) return Promise.reject(new HostError('This Quillmark window was closed.', 'not-found'));
    if (this.renewedFrom !== old.page) {
      this.renewedFrom = old.page;
      this.credentials = { run: old.run, page: null, label: old.label, replaces: null };
      this.session = this.openSession();
    }
    return this.session;
  }

  headers(session, contentType = 'application/json') {
    return {
      'Content-Type': contentType,
      'X-Quillmark-Token': session.run,
      'X-Quillmark-Page': session.page,
    };
  }

  // `bytes` (a Uint8Array or a Blob), when given, go beside the message as a bytes request;
  // `onBytes`, when given, hears a bytes reply as it arrives. `keepalive`: the page is going.
  // What is sent as the page goes, or while it is hidden (a close may follow at any moment), and
  // every document edit, outlives the page while the browser has room for it: a request of a page
  // that goes is otherwise cut off, and the host may never see it.
  async post(message, { keepalive = false, renewed = false, bytes, asText = false, onBytes } = {}) {
    const session = await this.establish();
    const body = bytes ? bytesRequestBlob(JSON.stringify(message), bytes) : JSON.stringify(message);
    const outliving = keepalive || outlivesOfItself(message) || globalThis.document?.visibilityState === 'hidden';
    const size = outliving ? outlivingSize(body) : Infinity;
    const outlives = this.outliving + size <= OUTLIVING_BYTES;
    if (outlives) this.outliving += size;
    let response;
    try {
      response = await fetch('/_qm/request', {
        method: 'POST',
        headers: this.headers(session, bytes ? 'application/octet-stream' : 'application/json'),
        body,
        cache: 'no-store',
        keepalive: outlives,
      });
    } catch (error) {
      throw new HostError(`the Quillmark host cannot be reached: ${error.message}`);
    } finally {
      if (outlives) this.outliving -= size;
    }
    // 403: refused before anything ran, so asking again with a renewed page token is safe.
    if (response.status === 403 && !renewed && !keepalive) {
      const refusal = await replyError(response);
      const renewedSession = await this.renewSession(session).catch(() => null);
      if (!renewedSession) throw refusal;
      return this.post(message, { renewed: true, bytes, asText, onBytes });
    }
    return readReply(response, { asText, onBytes });
  }

  // The run's token, which only names the run here (see hostRunName).
  runSecret() {
    return this.credentials.run;
  }

  // Sends `file` (a Blob, such as a chosen file) to a one-use upload address the host answered:
  // the browser reads it from the disk as it sends it, so its bytes never enter the page, and the
  // host reads them as they arrive. Answers like a command; `signal` stops the sending.
  async upload(url, file, signal) {
    const session = await this.establish();
    let response;
    try {
      response = await fetch(url, {
        method: 'POST', headers: this.headers(session, 'application/octet-stream'), body: file, cache: 'no-store', signal,
      });
    } catch (error) {
      if (signal?.aborted) throw new HostError('The upload was stopped.', 'cancelled');
      throw new HostError(`the Quillmark host cannot be reached: ${error.message}`);
    }
    return readReply(response);
  }

  // A one-use download address the host answered, opened as a download: the browser fetches the
  // file into its download itself, so its bytes never enter the page. The host names the file.
  openDownload(url) {
    clickDownloadLink(url, '');
  }

  async request(message, bytes, { asText = false, onBytes, outlivesPage = false } = {}) {
    if (outlivesPage) return this.post(message, { keepalive: true });
    if (bytes || onBytes) return this.post(message, { bytes, onBytes });
    if (asText) return this.post(message, { asText });
    if (message.kind === 'shell') {
      if (message.op === 'label') return (await this.establish()).label;
      if (message.op === 'save_dialog') return this.chooseDownload(message);
      if (message.op === 'write_chosen_file') return this.writeDownload(message);
      if (message.op === 'intercept_close') this.interceptClose = Boolean(message.enabled);
    }
    const value = await this.post(message);
    if (message.kind === 'shell' && message.op === 'create') return this.openCreatedWindow(message, value);
    if (message.kind === 'shell' && message.op === 'open_link') {
      window.open(value.url, '_blank', 'noopener,noreferrer');
      return null;
    }
    return value;
  }

  openCreatedWindow(message, value) {
    const features = [];
    if (Number.isFinite(message.width)) features.push(`width=${Math.round(message.width)}`);
    if (Number.isFinite(message.height)) features.push(`height=${Math.round(message.height)}`);
    if (features.length) features.push('popup');
    const opened = window.open(value.url, '_blank', features.join(','));
    if (!opened) throw new HostError('The browser blocked the new window; allow pop-ups for this address and try again.', 'refused');
    return null;
  }

  // In a browser the "chosen file" is a download: the browser asks where to save it, or saves
  // it into its download folder. The handle only remembers the suggested name.
  chooseDownload(message) {
    const suggested = String(message.defaultPath ?? 'quillmark-export.json').split(/[\\/]/).pop();
    const handle = `download-${this.nextHandle++}`;
    this.chosenFiles.set(handle, suggested || 'quillmark-export.json');
    return handle;
  }

  writeDownload(message) {
    const name = this.chosenFiles.get(message.handle);
    if (!name) throw new HostError('The chosen file is no longer available. Choose it again.', 'not-found');
    this.chosenFiles.delete(message.handle);
    downloadText(name, String(message.text));
    return null;
  }

  // Resolves once the event stream is open, so that no event sent after that is missed.
  subscribe(onEvent) {
    this.listeners.push(onEvent);
    this.establish().catch(() => {});
    return this.ready;
  }

  deliver(message) {
    for (const listener of this.listeners) listener(message);
  }

  async streamLoop(resolveReady, rejectReady) {
    let session;
    try {
      session = await this.session;
    } catch (error) {
      rejectReady(error);
      return;
    }
    for (let attempt = 0; !this.closed; attempt += 1) {
      try {
        const response = await fetch('/_qm/events', {
          method: 'POST',
          headers: this.headers(session),
          body: '{}',
          cache: 'no-store',
        });
        if (response.status === 403 || response.status === 410) {
          // The host no longer knows this page (it was away for a long time): ask for its label
          // again; when even that is refused (another run of the host), this page has no host.
          const refusal = await replyError(response);
          session = await this.renewSession(session).catch(() => null);
          if (!session) {
            rejectReady(refusal);
            return;
          }
        } else if (!response.ok) {
          rejectReady(await replyError(response));
        } else {
          attempt = 0;
          await this.readStream(response.body, resolveReady);
        }
      } catch {
        // The host went away or the connection broke; try again below.
      }
      if (this.closed) return;
      const delay = RECONNECT_DELAYS_MS[Math.min(attempt, RECONNECT_DELAYS_MS.length - 1)];
      await new Promise((resolve) => setTimeout(resolve, delay));
    }
  }

  async readStream(body, resolveReady) {
    const reader = body.pipeThrough(new TextDecoderStream()).getReader();
    let buffer = '';
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      buffer += value;
      let end;
      while ((end = buffer.indexOf('\n\n')) >= 0) {
        const message = parseStreamBlock(buffer.slice(0, end));
        buffer = buffer.slice(end + 2);
        if (message) this.handleStreamMessage(message, resolveReady);
      }
    }
  }

  handleStreamMessage(message, resolveReady) {
    if (message.type === 'ready') {
      resolveReady();
    } else if (message.type === 'event') {
      this.deliver({ event: message.event, payload: message.payload, source: message.source });
    } else if (message.type === 'shell') {
      this.handleShellOp(message);
    }
  }

  // What a page can do about the host's window operations; a browser tab can be neither hidden
  // nor maximised by its own page, so those two change nothing.
  handleShellOp(message) {
    if (message.op === 'close') {
      this.closed = true;
      window.close();
      showClosedNotice();
    } else if (message.op === 'focus' || message.op === 'show') {
      window.focus();
    } else if (message.op === 'title') {
      document.title = String(message.title ?? '');
    }
  }

  // A browser does not tell a page whether it is being closed or reloaded, so leaving the page
  // is not a close request: a page that intercepts its close only gets the browser's own
  // "leave this page?" confirmation.
  beforeUnload(event) {
    if (!this.interceptClose || this.closed) return;
    event.preventDefault();
    event.returnValue = '';
  }

  release() {
    if (this.closed || !this.session) return;
    this.post({ kind: 'shell', op: 'release' }, { keepalive: true }).catch(() => {});
  }
}

// Null when this page was not opened from the host's address (no token): there is no host.
export function createTransport() {
  const credentials = takeCredentialsFromAddress() ?? credentialsFromStorage();
  if (!credentials) return null;
  const transport = new HttpTransport(credentials);
  transport.establish().catch((error) => console.error('Quillmark host session failed', error));
  return transport;
}
