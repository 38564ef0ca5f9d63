// A command's reply kept as the text the host wrote, for a large value (a stored document) that the
// page may never need parsed.
import { HostError } from './host-error.js';

// Every success envelope the host writes begins so and ends with the brace that closes it.
const SUCCESS_HEAD = '{"ok":true,"value":';

/** The text of the value of the reply `text`; a refusal throws its HostError, anything else `noAnswer`. */
export function replyValueText(text, noAnswer) {
  if (text.startsWith(SUCCESS_HEAD) && text.endsWith('}')) return text.slice(SUCCESS_HEAD.length, -1);
  let reply;
  try {
    reply = JSON.parse(text);
  } catch {
    throw new HostError(noAnswer);
  }
  if (reply?.ok === false) throw new HostError(reply.error, reply.code);
  throw new HostError(noAnswer);
}
