// The licence viewer's data: the inventory document written at build time
// (assets/THIRD_PARTY_LICENSES.json), checked, turned into the selection list's rows and the text
// each row shows, and loaded once per window.
export const LICENCE_INVENTORY_PATH = 'assets/THIRD_PARTY_LICENSES.json';
export const LICENCE_FILE_UNAVAILABLE = 'License file unavailable';
export const LICENCE_INVENTORY_INVALID = 'Invalid license inventory';
export const LICENCE_LOAD_FAILED_TEXT = 'Could not load the bundled licenses. Please reopen Settings and try again.';
export const LICENCE_TEXT_MISSING =
  'The cached package declares this license but did not include a separate license text. Upstream notice verification is pending.';
export const LICENCE_DOCUMENT_SEPARATOR = `\n\n${'─'.repeat(10)}\n\n`;

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isText = (v) => typeof v === 'string';
const optionalText = (v) => v === undefined || v === null || isText(v);

function readDocument(doc) {
  if (!isPlainObject(doc) || !isText(doc.file) || !isText(doc.text)) return null;
  return { file: doc.file, text: doc.text };
}

function readPackage(pkg) {
  if (!isPlainObject(pkg) || !isText(pkg.name) || !pkg.name.trim()) return null;
  if (![pkg.version, pkg.license, pkg.url].every(optionalText)) return null;
  if (!(pkg.documents === undefined || Array.isArray(pkg.documents))) return null;
  const documents = (pkg.documents || []).map(readDocument);
  if (documents.includes(null)) return null;
  return { name: pkg.name, version: pkg.version || '', license: pkg.license || '', url: pkg.url || '', documents };
}

/**
 * The inventory's packages, each {name, version, license, url, documents}, or {error} for a
 * document that is not an object with a non-empty `packages` list of well-formed entries.
 */
export function readLicenceInventory(doc) {
  if (!isPlainObject(doc) || !Array.isArray(doc.packages) || doc.packages.length === 0) {
    return { error: LICENCE_INVENTORY_INVALID };
  }
  const packages = doc.packages.map(readPackage);
  if (packages.includes(null)) return { error: LICENCE_INVENTORY_INVALID };
  return { scope: isText(doc.scope) ? doc.scope : '', packages };
}

/** The selection list's entry: name, a blank, version, " · " and licence. */
export const licenceOptionLabel = (pkg) => `${pkg.name} ${pkg.version} · ${pkg.license}`;

/** The pre-formatted block: each document's file name, an empty line and its text, documents set apart by a rule. */
export function licenceText(pkg) {
  if (!pkg.documents.length) return LICENCE_TEXT_MISSING;
  return pkg.documents.map((d) => `${d.file}\n\n${d.text}`).join(LICENCE_DOCUMENT_SEPARATOR);
}

/** The rows the viewer shows, in inventory order: {index, name, version, license, option, text}. */
export const licenceRows = (packages) =>
  packages.map((pkg, index) => ({
    index,
    name: pkg.name,
    version: pkg.version,
    license: pkg.license,
    option: licenceOptionLabel(pkg),
    text: licenceText(pkg),
  }));

/**
 * A loader that fetches the inventory once per window: `fetchJson()` answers the parsed document
 * (or rejects). A failed fetch rejects with "License file unavailable", a bad document with
 * "Invalid license inventory"; failures are not kept, so the next opening tries again.
 */
export function createLicenceLoader(fetchJson) {
  let pending = null;
  return function loadLicences() {
    if (!pending) {
      pending = (async () => {
        let doc;
        try {
          doc = await fetchJson(LICENCE_INVENTORY_PATH);
        } catch {
          throw new Error(LICENCE_FILE_UNAVAILABLE);
        }
        const read = readLicenceInventory(doc);
        if (read.error) throw new Error(read.error);
        return licenceRows(read.packages);
      })();
      pending.catch(() => {
        pending = null;
      });
    }
    return pending;
  };
}
