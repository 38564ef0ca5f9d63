// Named registries of what features add to the page: each name is taken once, and asking for a
// name nobody registered is an error, never a silent no-op.

export function createRegistry(kind) {
  const entries = new Map();
  return {
    kind,
    register(name, value) {
      if (typeof name !== 'string' || !name) throw new Error(`a ${kind} needs a name`);
      if (entries.has(name)) throw new Error(`the ${kind} "${name}" is registered twice`);
      entries.set(name, value);
      return value;
    },
    has: (name) => entries.has(name),
    /** The entry, or undefined for a name that is simply not part of this build. */
    find: (name) => entries.get(name),
    /** The entry; throws for a name that nobody registered. */
    get(name) {
      if (!entries.has(name)) throw new Error(`no ${kind} "${name}" is registered`);
      return entries.get(name);
    },
    names: () => [...entries.keys()],
    entries: () => [...entries.entries()],
  };
}
