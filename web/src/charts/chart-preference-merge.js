// Pure pieces of the shared chart preferences: path edits and their differences, tool-preference
// encoding, and the merges of older per-profile and web-storage settings into the document.

export const PREFERENCES_KEY = 'quillmark_chart_preferences_v1';
export const LEGACY_TOOLS_KEY = 'quillmark.newTradeChart.v1';
export const APPEARANCE_KEY = 'quillmark.newTradeChartAppearance.v1';
export const TEMPLATES_KEY = 'quillmark.newTradeChartTemplates.v1';
export const CHART_TYPE_KEY = 'quillmark.newTradeChartType.v1';

const FORBIDDEN_SEGMENTS = ['__proto__', 'constructor', 'prototype'];
const INDICATOR_DEFAULT_MEMBERS = ['options', 'colors', 'width', 'plotStyles', 'referenceLevels', 'band'];

export const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const copy = (v) => (v === undefined ? undefined : structuredClone(v));
const own = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

/** JSON text with object keys sorted at every depth; missing reads as null. */
export function sortedJson(value) {
  if (value === undefined) return 'null';
  if (Array.isArray(value)) return `[${value.map(sortedJson).join(',')}]`;
  if (isPlainObject(value)) {
    const keys = Object.keys(value).filter((k) => value[k] !== undefined).sort();
    return `{${keys.map((k) => `${JSON.stringify(k)}:${sortedJson(value[k])}`).join(',')}}`;
  }
  return JSON.stringify(value) ?? 'null';
}

export const jsonEqual = (a, b) => sortedJson(a) === sortedJson(b);

/** Whether an edit's path may be sent at all (the host checks the rest). */
export const isSendablePath = (path) =>
  Array.isArray(path) && path.length > 0 && path.every((s) => typeof s === 'string' && !FORBIDDEN_SEGMENTS.includes(s));

/**
 * The edits that turn `before` into `after` at `path`: objects recurse into the union of their keys
 * (keys of `before` first), anything else is one edit; arrays are replaced whole.
 */
export function differences(before, after, path) {
  if (jsonEqual(before, after)) return [];
  if (isPlainObject(before) && isPlainObject(after)) {
    const keys = [...Object.keys(before), ...Object.keys(after).filter((k) => !own(before, k))];
    return keys.flatMap((k) => differences(before[k], after[k], [...path, k]));
  }
  if (after === undefined) return [{ path, remove: true }];
  return [{ path, value: copy(after) }];
}

/** The single-item edits of the favourites list that `changes` ({added, removed}) makes. */
export function favoriteEdits({ added, removed }) {
  const path = ['preferences', 'favorites'];
  return [...removed.map((kind) => ({ path, removeItem: kind })), ...added.map((kind) => ({ path, addItem: kind }))];
}

/** Template lists keyed by id; entries without a text id are dropped. */
export function templatesById(list) {
  const out = {};
  for (const entry of Array.isArray(list) ? list : []) {
    if (isPlainObject(entry) && typeof entry.id === 'string') out[entry.id] = copy(entry);
  }
  return out;
}

/** Tool preferences as the document stores them, so two versions can be compared member by member. */
export function encodeToolPreferences(prefs) {
  const p = isPlainObject(prefs) ? prefs : {};
  return {
    ...copy(p),
    defaults: isPlainObject(p.defaults) ? copy(p.defaults) : {},
    indicatorDefaults: isPlainObject(p.indicatorDefaults) ? copy(p.indicatorDefaults) : {},
    templates: Array.isArray(p.templates) ? templatesById(p.templates) : isPlainObject(p.templates) ? copy(p.templates) : {},
    favorites: Array.isArray(p.favorites) ? copy(p.favorites) : [],
    lastTools: isPlainObject(p.lastTools) ? copy(p.lastTools) : {},
    showFavorites: !!p.showFavorites,
    indicatorListCollapsed: !!p.indicatorListCollapsed,
  };
}

/** Stored tool preferences as the chart tools take them: templates as a list, every member present. */
export function decodeToolPreferences(stored) {
  const p = isPlainObject(stored) ? copy(stored) : {};
  return {
    ...p,
    defaults: isPlainObject(p.defaults) ? p.defaults : {},
    indicatorDefaults: isPlainObject(p.indicatorDefaults) ? p.indicatorDefaults : {},
    templates: isPlainObject(p.templates) ? Object.values(p.templates) : [],
    favorites: Array.isArray(p.favorites) ? p.favorites : [],
    lastTools: isPlainObject(p.lastTools) ? p.lastTools : {},
    showFavorites: !!p.showFavorites,
  };
}

/** Which favourites a change of tool preferences added and removed. */
export function favoriteChanges(before, after) {
  const b = Array.isArray(before) ? before : [];
  const a = Array.isArray(after) ? after : [];
  return { added: a.filter((k) => !b.includes(k)), removed: b.filter((k) => !a.includes(k)) };
}

/** The empty document a window seeds the store with. */
export function emptyDocument() {
  return {
    version: 1,
    revision: 0,
    preferences: { defaults: {}, indicatorDefaults: {}, templates: {}, favorites: [], lastTools: {}, showFavorites: false },
    appearance: {},
    chartTemplates: {},
    migratedProfiles: {},
  };
}

const templateSignature = (t) =>
  sortedJson([t.scope ?? '', t.name, t.style, t.appearance, t.options]);

/**
 * Adds templates to `target` (an object by id): entries without a text id and name are skipped, and
 * so are copies of templates already present; a taken id gets a fresh one, and a name that another
 * template of the same scope has (ignoring case) is marked with the label.
 */
export function mergeTemplates(target, list, label, randomUUID) {
  for (const entry of Array.isArray(list) ? list : []) {
    if (!isPlainObject(entry) || typeof entry.id !== 'string' || typeof entry.name !== 'string') continue;
    const present = Object.values(target);
    const signature = templateSignature(entry);
    if (present.some((t) => isPlainObject(t) && templateSignature(t) === signature)) continue;
    const template = copy(entry);
    if (own(target, template.id)) template.id = randomUUID();
    const scope = template.scope ?? '';
    const taken = (name) =>
      present.some((t) => isPlainObject(t) && (t.scope ?? '') === scope && String(t.name).toLowerCase() === name.toLowerCase());
    if (taken(template.name)) {
      const marked = `${template.name} (${label})`;
      let name = marked;
      for (let counter = 2; taken(name); counter += 1) name = `${marked} ${counter}`;
      template.name = name;
    }
    target[template.id] = template;
  }
}

function parsedStorageValue(value) {
  if (typeof value !== 'string') return value;
  try {
    return JSON.parse(value);
  } catch {
    return undefined;
  }
}

/**
 * `value` without the members named like an object's prototype, at every depth (texts stored as
 * JSON included): a hand-made or hostile file may hold them, and no edit may name them.
 */
export function withoutPrototypeMembers(value) {
  if (typeof value === 'string') {
    const parsed = parsedStorageValue(value);
    return parsed !== null && typeof parsed === 'object' ? JSON.stringify(withoutPrototypeMembers(parsed)) : value;
  }
  if (Array.isArray(value)) return value.map(withoutPrototypeMembers);
  if (!isPlainObject(value)) return value;
  const kept = {};
  for (const [key, member] of Object.entries(value)) {
    if (!FORBIDDEN_SEGMENTS.includes(key)) kept[key] = withoutPrototypeMembers(member);
  }
  return kept;
}

/**
 * Merges older chart tools ({preferences, bySymbol, chartStorage}) into `target`, never replacing
 * what the target already holds; every template is kept (renamed with `label` when its name clashes).
 * Members named like an object's prototype are dropped from `tools` first.
 */
export function mergeLegacy(target, legacyTools, label, randomUUID) {
  const tools = withoutPrototypeMembers(legacyTools);
  if (!isPlainObject(tools)) return;
  const prefs = isPlainObject(tools.preferences) ? tools.preferences : {};
  const t = target.preferences;
  for (const member of ['defaults', 'indicatorDefaults', 'templates', 'lastTools']) {
    if (!isPlainObject(t[member])) t[member] = {};
  }
  if (!Array.isArray(t.favorites)) t.favorites = [];
  for (const member of ['defaults', 'indicatorDefaults']) {
    if (!isPlainObject(prefs[member])) continue;
    for (const [kind, style] of Object.entries(prefs[member])) {
      if (!own(t[member], kind)) t[member][kind] = copy(style);
    }
  }
  if (isPlainObject(tools.bySymbol)) {
    for (const entry of Object.values(tools.bySymbol)) {
      for (const indicator of Array.isArray(entry?.indicators) ? entry.indicators : []) {
        if (!isPlainObject(indicator) || typeof indicator.kind !== 'string' || own(t.indicatorDefaults, indicator.kind)) continue;
        const subset = {};
        for (const m of INDICATOR_DEFAULT_MEMBERS) if (own(indicator, m)) subset[m] = copy(indicator[m]);
        t.indicatorDefaults[indicator.kind] = subset;
      }
    }
  }
  mergeTemplates(t.templates, prefs.templates, label, randomUUID);
  const storage = isPlainObject(tools.chartStorage) ? tools.chartStorage : {};
  const appearance = parsedStorageValue(storage[APPEARANCE_KEY]);
  if (!isPlainObject(target.appearance)) target.appearance = {};
  if (!Object.keys(target.appearance).length && isPlainObject(appearance)) target.appearance = copy(appearance);
  if (!isPlainObject(target.chartTemplates)) target.chartTemplates = {};
  mergeTemplates(target.chartTemplates, parsedStorageValue(storage[TEMPLATES_KEY]), label, randomUUID);
  for (const kind of Array.isArray(prefs.favorites) ? prefs.favorites : []) {
    if (!t.favorites.includes(kind)) t.favorites.push(kind);
  }
  if (isPlainObject(prefs.lastTools)) {
    for (const [group, kind] of Object.entries(prefs.lastTools)) if (!own(t.lastTools, group)) t.lastTools[group] = kind;
  }
  if (prefs.showFavorites === true) t.showFavorites = true;
}

/** The web-storage settings of older versions, in the shape of a profile's chart tools. */
export function legacyStorageTools(storage) {
  const read = (key) => {
    try {
      return storage?.getItem(key) ?? null;
    } catch {
      return null;
    }
  };
  return {
    preferences: parsedStorageValue(read(LEGACY_TOOLS_KEY)) ?? {},
    chartStorage: { [APPEARANCE_KEY]: read(APPEARANCE_KEY), [TEMPLATES_KEY]: read(TEMPLATES_KEY) },
    chartType: read(CHART_TYPE_KEY),
  };
}
