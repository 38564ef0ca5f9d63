// Writes the licence inventory the settings page's viewer shows: every npm package the page
// bundles (the runtime dependencies of web/package.json and theirs, with their licence files from
// web/node_modules) and every system library the host links (the Debian copyright file of the
// package that installs it).
//
//   node tools/licence-inventory.mjs [--out FILE]      (default: standard output)
//
// web/build.mjs ships it with `outputs.push(await licenceInventoryAsset(webDir));`.
import { execFile } from 'node:child_process';
import { access, readdir, readFile, writeFile } from 'node:fs/promises';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const LICENCE_ASSET_PATH = 'assets/THIRD_PARTY_LICENSES.json';
export const INVENTORY_SCOPE =
  'Packages bundled into the Quillmark pages and system libraries linked by the Quillmark host.';

// Each linked library by a file that only its runtime package installs (a dpkg-query -S pattern),
// with the package name used when dpkg cannot be asked.
export const SYSTEM_LIBRARIES = [
  { name: 'nlohmann-json', file: '*/nlohmann/json.hpp', package: 'nlohmann-json3-dev' },
  { name: 'libcurl', file: '*/libcurl.so.4', package: 'libcurl4' },
  { name: 'cpp-httplib', file: '*/libcpp-httplib.so.*', package: 'libcpp-httplib-dev' },
  { name: 'liblzma', file: '*/liblzma.so.5', package: 'liblzma5' },
  { name: 'libsodium', file: '*/libsodium.so.*', package: 'libsodium23' },
  { name: 'zlib', file: '*/libz.so.1', package: 'zlib1g' },
  { name: 'libsecret', file: '*/libsecret-1.so.0', package: 'libsecret-1-0' },
  { name: 'GTK', file: '*/libgtk-3.so.0', package: 'libgtk-3-0' },
  { name: 'WebKitGTK', file: '*/libwebkit2gtk-4.1.so.0', package: 'libwebkit2gtk-4.1-0' },
];

const LICENCE_FILE = /^(licen[cs]e|copying|notice|copyright)([.-].*)?$/i;

async function readJson(path) {
  return JSON.parse(await readFile(path, 'utf8'));
}

const exists = (path) => access(path).then(() => true, () => false);

// Node's lookup: <folder>/node_modules/<name> for the package's folder and each folder above it, up to web/.
async function packageDir(name, fromDir, webDir) {
  for (let dir = fromDir; dir.startsWith(webDir); dir = dirname(dir)) {
    const candidate = join(dir, 'node_modules', name);
    if (basename(dir) !== 'node_modules' && (await exists(join(candidate, 'package.json')))) return candidate;
    if (dir === webDir) break;
  }
  throw new Error(`licence inventory: ${name} is not installed in ${join(webDir, 'node_modules')}`);
}

const licenceOf = (manifest) =>
  typeof manifest.license === 'string' ? manifest.license : manifest.license?.type || '';

function urlOf(manifest) {
  const repo = typeof manifest.repository === 'string' ? manifest.repository : manifest.repository?.url;
  return manifest.homepage || (repo ? repo.replace(/^git\+/, '') : '');
}

async function licenceDocuments(dir) {
  const names = (await readdir(dir)).filter((n) => LICENCE_FILE.test(n)).sort();
  return Promise.all(names.map(async (file) => ({ file, text: await readFile(join(dir, file), 'utf8') })));
}

/** The bundled npm packages: web/package.json's dependencies and, depth first, theirs. */
export async function npmLicencePackages(webDir) {
  const root = await readJson(join(webDir, 'package.json'));
  const seen = new Set();
  const packages = [];
  async function visit(name, fromDir) {
    const dir = await packageDir(name, fromDir, webDir);
    if (seen.has(dir)) return;
    seen.add(dir);
    const manifest = await readJson(join(dir, 'package.json'));
    packages.push({
      name: manifest.name,
      version: manifest.version || '',
      license: licenceOf(manifest) || 'Not declared (see the licence text)',
      url: urlOf(manifest),
      documents: await licenceDocuments(dir),
    });
    for (const dep of Object.keys(manifest.dependencies || {})) await visit(dep, dir);
  }
  for (const name of Object.keys(root.dependencies || {})) await visit(name, webDir);
  return packages;
}

async function dpkgQuery(args) {
  try {
    const { stdout } = await run('dpkg-query', args, { maxBuffer: 1 << 20 });
    return stdout;
  } catch {
    return '';
  }
}

// "pkg:arch, other: /path" lines → the package names of the first line.
async function owningPackage(pattern) {
  const line = (await dpkgQuery(['-S', pattern])).split('\n').find((l) => /^[^\s:][^:]*(:[^\s:]+)?(, [^:]+)*: \//.test(l));
  if (!line) return null;
  return line.slice(0, line.indexOf(': /')).split(', ')[0].replace(/:.*$/, '');
}

/** The licence a Debian machine-readable copyright file gives its `Files: *` paragraph (else its first `License:`). */
export function debianLicence(copyright) {
  const paragraphs = copyright.split(/\n\s*\n/);
  const field = (para, name) => para.match(new RegExp(`^${name}:[ \\t]*(.*)$`, 'mi'))?.[1].trim() || '';
  const main = paragraphs.find((p) => field(p, 'Files').split(/\s+/)[0] === '*');
  return (main && field(main, 'License')) || field(copyright, 'License');
}

const debianSource = (copyright) => copyright.split(/\n\s*\n/)[0].match(/^Source:[ \t]*(\S+)/m)?.[1] || '';

/**
 * The linked system libraries with their Debian copyright files. Libraries whose copyright file
 * is absent are answered in `missing` ({name, package, path}) instead.
 */
export async function systemLicencePackages({ docRoot = '/usr/share/doc' } = {}) {
  const packages = [];
  const missing = [];
  for (const lib of SYSTEM_LIBRARIES) {
    const pkg = (await owningPackage(lib.file)) || lib.package;
    const path = join(docRoot, pkg, 'copyright');
    let text;
    try {
      text = await readFile(path, 'utf8');
    } catch {
      missing.push({ name: lib.name, package: pkg, path });
      continue;
    }
    packages.push({
      name: lib.name,
      version: (await dpkgQuery(['-W', '-f=${Version}', pkg])).trim(),
      license: debianLicence(text) || 'See the copyright notice',
      url: debianSource(text),
      documents: [{ file: path, text }],
    });
  }
  return { packages, missing };
}

/** {inventory, missing}: the document the viewer reads and the system libraries left out. */
export async function buildLicenceInventory(webDir, options = {}) {
  const npm = await npmLicencePackages(webDir);
  const system = await systemLicencePackages(options);
  return { inventory: { scope: INVENTORY_SCOPE, packages: [...npm, ...system.packages] }, missing: system.missing };
}

/** The bundle's asset {path, bytes}; left-out system libraries are reported on standard error. */
export async function licenceInventoryAsset(webDir, options = {}) {
  const { inventory, missing } = await buildLicenceInventory(webDir, options);
  for (const m of missing) console.warn(`licence inventory: no copyright file for ${m.name} (${m.path})`);
  return { path: LICENCE_ASSET_PATH, bytes: Buffer.from(`${JSON.stringify(inventory, null, 1)}\n`) };
}

async function main(argv) {
  const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
  const out = argv[0] === '--out' ? argv[1] : null;
  if (argv.length && (!out || argv.length !== 2)) throw new Error('usage: licence-inventory.mjs [--out FILE]');
  const { bytes } = await licenceInventoryAsset(webDir);
  if (out) await writeFile(out, bytes);
  else process.stdout.write(bytes);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  main(process.argv.slice(2)).catch((error) => {
    console.error(`licence inventory failed: ${error.message}`);
    process.exit(1);
  });
}
