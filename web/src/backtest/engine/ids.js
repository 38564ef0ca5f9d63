// Identifiers of engine records: prefix, "_", the time in ms in base 36, "_", 6 random base-36 characters.

export function engineId(prefix, nowMs = Date.now(), random = Math.random) {
  let tail = '';
  for (let i = 0; i < 6; i += 1) tail += Math.floor(random() * 36).toString(36);
  return `${prefix}_${nowMs.toString(36)}_${tail}`;
}
