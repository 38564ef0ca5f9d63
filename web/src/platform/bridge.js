// The page bridge: the only page code that talks to the host. Commands, events between windows
// and the shell's window services, over whichever transport this page's host provides.
import { HostError } from './host-error.js';
import { createTransport as createHttpTransport } from './transport-http.js';

export { downloadText } from './transport-http.js';
import { createTransport as createWebkitTransport } from './transport-webkit.js';

export { ERROR_CODES, errorCode, HostError } from './host-error.js';

// Delivered by the host to a window that intercepts its own close (see onCloseRequested).
export const CLOSE_REQUESTED_EVENT = 'quillmark://close-requested';
const NO_HOST = 'The Quillmark host is not available in this page.';

// The desktop shell gives its own pages a run key; a page served over HTTP has none.
const usesWebkit = typeof window !== 'undefined' && typeof window.__quillmarkRunKey === 'string';
let transport;
const listeners = new Map(); // event name → Set of {handler}
const closeHandlers = new Set();
let subscription = null;
let connection = null; // resolves with this window's label once the host has answered
let knownLabel = '';
const leaveHandlers = new Set();

// The page goes (a close, a reload, the browser closing): each handler sends what still waits, at
// once (`invokeAsPageLeaves`). Registered before the transport exists, so that it runs before the
// transport lets the page's window go.
function pageLeaves() {
  for (const handler of [...leaveHandlers]) {
    try {
      handler();
    } catch (error) {
      console.error('a handler of the page going failed', error);
    }
  }
}
if (typeof window !== 'undefined') window.addEventListener('pagehide', pageLeaves);

function host() {
  if (transport === undefined) transport = usesWebkit ? createWebkitTransport() : createHttpTransport();
  if (!transport) throw new HostError(NO_HOST, 'not-found');
  return transport;
}

// `options` go to the transport: `asText` (the reply value's text, unparsed) or `onBytes` (hears a
// bytes reply as it arrives, see invokeBytesAsTheyArrive).
function send(message, bytes, options = undefined) {
  try {
    return Promise.resolve(bytes === undefined && options === undefined ? host().request(message) : host().request(message, bytes, options));
  } catch (error) {
    return Promise.reject(error);
  }
}

function shell(op, params = {}) {
  return send({ kind: 'shell', op, ...params });
}

function deliver(message) {
  if (message.event === CLOSE_REQUESTED_EVENT) {
    runCloseHandlers();
    return;
  }
  for (const entry of [...(listeners.get(message.event) ?? [])]) {
    try {
      entry.handler({ event: message.event, payload: message.payload, source: message.source });
    } catch (error) {
      console.error(`listener of ${message.event} failed`, error);
    }
  }
}

function subscribed() {
  subscription ??= Promise.resolve().then(() => host().subscribe(deliver));
  return subscription;
}

// Handlers run in registration order and may be async; one that calls event.preventDefault()
// keeps the window open. Otherwise the window closes without asking its handlers again.
async function runCloseHandlers() {
  let prevented = false;
  const event = {
    preventDefault() {
      prevented = true;
    },
    get defaultPrevented() {
      return prevented;
    },
  };
  for (const entry of [...closeHandlers]) {
    try {
      await entry.handler(event);
    } catch (error) {
      console.error('close handler failed', error);
    }
  }
  if (prevented) return;
  try {
    await shell('intercept_close', { enabled: false });
    await shell('close', { label: await whenConnected() });
  } catch (error) {
    console.error('closing the window failed', error);
  }
}

// True when this page can reach the host (opened by the host, not as a plain file or address).
export function hasHost() {
  try {
    host();
    return true;
  } catch {
    return false;
  }
}

// True when the host's shell gives this page real windows (the desktop application); a browser
// tab cannot open, focus or close windows of its own.
export const hasNativeWindows = () => usesWebkit;

// Calls a host command; resolves with its reply value, rejects with a HostError: the host's
// exact text as its message (and what it reads as) and the kind of failure as its `code`.
export function invoke(cmd, args = {}) {
  return send({ kind: 'invoke', cmd, args });
}

// Calls `handler()` when the page goes (`pagehide`: a close, a reload, the browser closing), before
// the page's window is let go; it must send what still waits at once, with `invokeAsPageLeaves`,
// since nothing the page awaits afterwards comes back. Answers a function that stops calling it.
export function onPageLeaves(handler) {
  const entry = () => handler();
  leaveHandlers.add(entry);
  return () => leaveHandlers.delete(entry);
}

// Calls a host command by a request that outlives the page (the page is going): it reaches the
// host even when the page is gone before the reply, which no one may then hear.
export function invokeAsPageLeaves(cmd, args = {}) {
  return send({ kind: 'invoke', cmd, args }, undefined, { outlivesPage: true });
}

// A name of this run of the host that gives nothing of its secret away: the first 16 hex digits of
// the SHA-256 of the run's token. Resolves with null without a host.
export async function hostRunName() {
  if (!hasHost()) return null;
  const secret = new TextEncoder().encode(host().runSecret());
  const digest = new Uint8Array(await globalThis.crypto.subtle.digest('SHA-256', secret));
  return Array.from(digest.subarray(0, 8), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

// Calls a host command like invoke, resolving with the text of its reply value as the host wrote it,
// unparsed: a large document the page may never need costs no parse.
export function invokeForText(cmd, args = {}) {
  return send({ kind: 'invoke', cmd, args }, undefined, { asText: true });
}

// Calls a host command that answers bytes, letting `onBytes(bytes)` work on them while the rest
// is on its way: it hears the reply's bytes so far (a Uint8Array, aligned to eight, the same bytes
// and more at each call), good during its call only. Resolves with the whole reply (over the same
// memory, so what `onBytes` rewrote in place stays rewritten); rejects like invoke, and with a
// HostError when the reply is not bytes. A transport that cannot read a reply as it comes lets
// `onBytes` hear it once, whole.
export async function invokeBytesAsTheyArrive(cmd, args, onBytes) {
  let heard = -1;
  const reply = await send({ kind: 'invoke', cmd, args }, undefined, {
    onBytes: (bytes) => {
      heard = bytes.byteLength;
      onBytes(bytes);
    },
  });
  if (!(reply instanceof Uint8Array)) throw new HostError('The Quillmark host sent a reply it cannot read.', 'failed');
  if (heard !== reply.byteLength) onBytes(reply);
  return reply;
}

// Calls a host command that takes bytes (a Uint8Array, an image, or a Blob such as a chosen file)
// beside its arguments: the bytes travel as they are, never as base64 inside the JSON text.
export function invokeWithBytes(cmd, args, bytes) {
  if (!(bytes instanceof Uint8Array) && !(bytes instanceof Blob)) {
    return Promise.reject(new TypeError('invokeWithBytes takes a Uint8Array or a Blob'));
  }
  return send({ kind: 'invoke', cmd, args }, bytes);
}

// In a browser tab: calls a host command that answers a one-use download address ({url}) and
// opens it as a download; the browser takes the file from the host, so its bytes never enter the
// page. Resolves with null once the download is started.
export async function invokeAsDownload(cmd, args) {
  const transport = host();
  if (!transport.openDownload) throw new HostError('Downloads are offered only in a browser tab.', 'refused');
  const { url } = await invoke(cmd, args);
  transport.openDownload(url);
  return null;
}

// In a browser tab: calls a host command that answers a one-use upload address ({url}) and sends
// `file` (a Blob) there; the browser streams it from the disk and the host reads it as it arrives,
// so its bytes never enter the page. Resolves with the upload's answer; `signal` stops the sending.
export async function invokeAsUpload(cmd, args, file, { signal } = {}) {
  const transport = host();
  if (!transport.upload) throw new HostError('Uploads are offered only in a browser tab.', 'refused');
  const { url } = await invoke(cmd, args);
  return transport.upload(url, file, signal);
}

// Calls `handler({event, payload, source})` for every `event` sent to this window; resolves
// once events are being received, with a function that stops listening.
export async function listen(event, handler) {
  const entry = { handler };
  if (!listeners.has(event)) listeners.set(event, new Set());
  listeners.get(event).add(entry);
  try {
    await subscribed();
  } catch (error) {
    listeners.get(event).delete(entry);
    throw error;
  }
  return () => listeners.get(event)?.delete(entry);
}

// Sends an event to every window of the application, this one included.
export function emit(event, payload = null) {
  return shell('emit', { event, payload, target: null });
}

// Sends an event to the window labelled `label` only.
export function emitTo(label, event, payload = null) {
  return shell('emit', { event, payload, target: label });
}

// Resolves with this window's label once the host has answered this page; rejects with the
// host's text when it cannot be reached.
export function whenConnected() {
  connection ??= shell('label').then(
    (label) => {
      knownLabel = label;
      return label;
    },
    (error) => {
      connection = null;
      throw error;
    },
  );
  return connection;
}

// This window's label, as the host assigned it; the empty text until the host has answered
// (any awaited bridge call, or whenConnected(), makes it known).
export function currentWindowLabel() {
  return knownLabel;
}

export function listWindows() {
  return shell('list');
}

// Opens the application page in a new window labelled `label`; `query` is the page's query
// string without "?".
export function createWindow(label, { query = '', title = null, width = null, height = null } = {}) {
  return shell('create', { label, query, title, width, height });
}

export function closeWindow(label) {
  return shell('close', { label });
}

export function showWindow(label) {
  return shell('show', { label });
}

export function hideWindow(label) {
  return shell('hide', { label });
}

export function focusWindow(label) {
  return shell('focus', { label });
}

export function maximizeWindow(label) {
  return shell('maximize', { label });
}

export function unminimizeWindow(label) {
  return shell('unminimize', { label });
}

/** The label of the window `openChartsWindow` opens: a host window, never one of the page's. */
export const CHARTS_WINDOW_LABEL = 'charts';

// Opens the `charts` window on the outside charting page the host names (desktop only); that page
// gets no bridge and no events.
export function openChartsWindow(title) {
  return shell('open_charts', { title });
}

export function setWindowTitle(label, title) {
  return shell('title', { label, title });
}

// Intercepts this window's own close requests: `handler(event)` runs for each and may call
// event.preventDefault() (it may be async). Resolves with a function that removes the handler.
export async function onCloseRequested(handler) {
  const entry = { handler };
  closeHandlers.add(entry);
  try {
    await subscribed();
    if (closeHandlers.size === 1) await shell('intercept_close', { enabled: true });
  } catch (error) {
    closeHandlers.delete(entry);
    throw error;
  }
  return async () => {
    if (closeHandlers.delete(entry) && closeHandlers.size === 0) {
      await shell('intercept_close', { enabled: false });
    }
  };
}

// Asks the user where to save a file; resolves with a one-use handle for writeChosenFile, or
// null when the user cancelled. `options`: {defaultPath, filters: [{name, extensions}]}.
export function saveDialog(options = {}) {
  return shell('save_dialog', options);
}

// Asks the user which file to open; resolves with a one-use handle for a host command that reads
// the file itself, or null when the user cancelled. `options`: {title, filters: [{name, extensions}]}.
export function openDialog(options = {}) {
  return shell('open_dialog', options);
}

// True when the page runs in a browser tab rather than the desktop shell: a chosen file is then a
// download (the browser decides where it lands; the page cannot tell whether it finished), and
// leaving the tab is not a close request the page could intercept.
export const runsInBrowser = () => !usesWebkit;

export function writeChosenFile(handle, text) {
  return shell('write_chosen_file', { handle, text });
}

// Opens a mailto:, tel:, http: or https: address in the system browser.
export function openLink(url) {
  return shell('open_link', { url });
}

// The label is asked for first, so it is known before the reply of any later call arrives.
if (hasHost()) whenConnected().catch((error) => console.error('Quillmark host not reachable', error));

// The one global of this module: test suites and inline handlers reach the bridge through it.
if (typeof window !== 'undefined') {
  window.quillmarkBridge = Object.freeze({
    invoke, invokeBytesAsTheyArrive, invokeWithBytes, listen, emit, emitTo, currentWindowLabel, whenConnected, hasHost, listWindows, createWindow,
    closeWindow, showWindow, hideWindow, focusWindow, maximizeWindow, unminimizeWindow, openChartsWindow, setWindowTitle,
    onCloseRequested, saveDialog, openDialog, writeChosenFile, openLink, CLOSE_REQUESTED_EVENT,
  });
}
