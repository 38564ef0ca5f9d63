// The desktop (WebKitGTK) transport: requests through the shell's script message handler, each
// carrying the run key that the shell injects into the top frame of its own pages only, and
// events that the shell delivers by calling window.__quillmarkDeliverEvent.
const NOT_CONNECTED = 'This page is not connected to the Quillmark desktop host.';
const NO_ANSWER = 'The Quillmark desktop host did not answer.';

let shared = null;

function readReply(raw) {
  if (typeof raw !== 'string') throw NO_ANSWER;
  let reply;
  try {
    reply = JSON.parse(raw);
  } catch {
    throw NO_ANSWER;
  }
  if (reply?.ok === true) return reply.value;
  if (reply?.ok === false) throw String(reply.error);
  throw NO_ANSWER;
}

export function connectWebkitTransport(scope) {
  const handler = scope.webkit?.messageHandlers?.quillmark;
  const key = scope.__quillmarkRunKey;
  const subscribers = new Set();

  // The shell calls this with one JSON text {event, payload, source} per event.
  Object.defineProperty(scope, '__quillmarkDeliverEvent', {
    value(text) {
      let event;
      try {
        event = JSON.parse(text);
      } catch {
        return;
      }
      for (const onEvent of [...subscribers]) {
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
      if (!handler || typeof key !== 'string') throw NOT_CONNECTED;
      let raw;
      try {
        raw = await handler.postMessage(JSON.stringify({ key, message }));
      } catch (error) {
        throw String(error?.message ?? error);
      }
      return readReply(raw);
    },
    subscribe(onEvent) {
      subscribers.add(onEvent);
      return () => subscribers.delete(onEvent);
    },
  };
}

// One connection per page: the delivery hook is defined once and cannot be replaced.
export function createTransport(scope = globalThis) {
  shared ??= connectWebkitTransport(scope);
  return shared;
}
