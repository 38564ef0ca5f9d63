// The desktop (WebKitGTK) transport: requests through the shell's script message handler, each
// carrying the run key that the shell injects into the top frame of its own pages only, and
// events that the shell delivers by calling window.__quillmarkDeliverEvent.
import { HostError } from './host-error.js';

const NO_ANSWER = 'The Quillmark desktop host did not answer.';

let shared;

function readReply(raw) {
  if (typeof raw !== 'string') throw new HostError(NO_ANSWER);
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
  const handler = scope.webkit?.messageHandlers?.quillmark;
  const key = scope.__quillmarkRunKey;
  if (!handler || typeof key !== 'string') return null;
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
    async request(message) {
      let raw;
      try {
        raw = await handler.postMessage(JSON.stringify({ key, message }));
      } catch (error) {
        throw new HostError(error?.message ?? error);
      }
      return readReply(raw);
    },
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
