// A test reporter for run.mjs: the time each test file took, as JSON {file: milliseconds}, so
// the next run can start the longest files first.
export default async function* durations(source) {
  const wrapper = new Map(); // file → the runner's own entry for the whole file
  const summed = new Map(); // file → its top-level tests added up
  for await (const event of source) {
    if (event.type !== 'test:pass' && event.type !== 'test:fail') continue;
    const { file, name, nesting, details } = event.data;
    if (!file || nesting !== 0 || typeof details?.duration_ms !== 'number') continue;
    if (name === file) wrapper.set(file, details.duration_ms);
    else summed.set(file, (summed.get(file) ?? 0) + details.duration_ms);
  }
  const files = new Set([...wrapper.keys(), ...summed.keys()]);
  yield `${JSON.stringify(Object.fromEntries([...files].map((file) => [file, Math.round(wrapper.get(file) ?? summed.get(file))])))}\n`;
}
