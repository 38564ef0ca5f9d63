// The desktop (WebKitGTK) transport. This build's desktop backend has not supplied its transport
// yet, so every request is refused with a clear text; the desktop backend replaces this file.
const NOT_BUILT = 'The desktop bridge is not part of this build; run Quillmark with --browser.';

export function createTransport() {
  return {
    request() {
      return Promise.reject(NOT_BUILT);
    },
    subscribe() {
      return Promise.reject(NOT_BUILT);
    },
  };
}
