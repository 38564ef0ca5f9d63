// Rejections from the host: the host's exact text plus the stable code of its kind, so that
// pages tell kinds apart by code and show the text as it is.

/** The kinds the host names; a rejection without a known kind is 'failed'. */
export const ERROR_CODES = Object.freeze([
  'failed', 'conflict', 'busy', 'cancelled', 'not-found', 'invalid-args', 'io', 'refused', 'stale', 'unreachable', 'damaged',
]);

/** A rejected call: `message` is the host's text, `code` one of ERROR_CODES. Reads as its text. */
export class HostError extends Error {
  constructor(text, code = 'failed') {
    super(String(text));
    this.name = 'HostError';
    this.code = ERROR_CODES.includes(code) ? code : 'failed';
  }

  toString() {
    return this.message;
  }
}

/** The code of a rejection, or null for anything that is not a host rejection. */
export function errorCode(error) {
  return error instanceof HostError ? error.code : null;
}
