// A turn of the event loop for long work done in pieces: resolves in a task of its own, after
// what is already waiting (input, timers, replies). A posted message is used rather than a 0 ms
// timer, which a hidden window may hold back for a second or more.

/** Resolves once the event loop has taken its next task. */
export function nextTurn() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}
