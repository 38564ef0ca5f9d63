// The store's flat documents in memory for the AI tests: `answer(cmd, args)` answers the host's
// store commands as the host does (patch_json applies path edits and answers the document), and
// answers `undefined` for every other command.
import { applyPathEdit } from '../../src/lib/path-edits.js';

export function memoryStore(docs = new Map()) {
  const commands = {
    read_json: (args) => (docs.has(args.key) ? structuredClone(docs.get(args.key)) : null),
    write_json: (args) => docs.set(args.key, structuredClone(args.value)) && null,
    delete_json: (args) => docs.delete(args.key) && null,
    patch_json: (args) => {
      const doc = docs.get(args.key) ?? {};
      for (const edit of args.updates) applyPathEdit(doc, edit);
      docs.set(args.key, doc);
      return structuredClone(doc);
    },
  };
  return { docs, answer: (cmd, args) => commands[cmd]?.(args) };
}
