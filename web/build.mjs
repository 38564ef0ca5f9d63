// Builds the web bundle: the page's scripts bundled by esbuild, the page, its styles, images and
// the icon font, each written gzip-compressed with a manifest that the host build embeds
// (cmake/embed_assets.cmake), each with the hash of its content the host serves as its ETag.
//
//   node build.mjs [--outdir DIR] [--release]
//
// Scripts are listed in `scripts` below (entry → served path); web/styles/ is served under
// styles/, web/assets/ under assets/, the icon font under vendor/tabler-icons/.
import { createHash } from 'node:crypto';
import { build } from 'esbuild';
import { mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { dirname, extname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync, constants as zlib } from 'node:zlib';

import { licenceInventoryAsset } from './tools/licence-inventory.mjs';

const webDir = dirname(fileURLToPath(import.meta.url));
const iconDir = join(webDir, 'node_modules', '@tabler', 'icons-webfont');

const mimeTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.svg': 'image/svg+xml; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
  '.map': 'application/json; charset=utf-8',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
};

function parseArgs(argv) {
  const options = { outdir: join(webDir, 'dist'), release: false };
  for (let i = 0; i < argv.length; i += 1) {
    if (argv[i] === '--outdir') options.outdir = resolve(argv[++i]);
    else if (argv[i] === '--release') options.release = true;
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  return options;
}

async function listFiles(dir) {
  const entries = await readdir(dir, { withFileTypes: true }).catch((error) => {
    if (error.code === 'ENOENT') return [];
    throw error;
  });
  const files = [];
  for (const entry of entries) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) files.push(...(await listFiles(path)));
    else files.push(path);
  }
  return files;
}

function mimeOf(path) {
  const mime = mimeTypes[extname(path)];
  if (!mime) throw new Error(`no MIME type known for ${path}; add it to build.mjs`);
  return mime;
}

// The icon font's stylesheet names five font formats; only the woff2 file is shipped, so its
// @font-face is rewritten to name that one file.
function iconStylesheet(css) {
  const fontFace = /@font-face\{[^}]*\}/;
  if (!fontFace.test(css)) throw new Error('the icon stylesheet has no @font-face rule');
  return css.replace(fontFace,
    '@font-face{font-family:"tabler-icons";font-style:normal;font-weight:400;' +
    'font-display:block;src:url("./fonts/tabler-icons.woff2") format("woff2")}');
}

// `format: 'iife'` for classic scripts (loaded without type="module"), 'esm' for modules.
const scripts = [
  { entry: 'src/app/startup-guard.js', path: 'startup-guard.js', format: 'iife' },
  { entry: 'src/main.js', path: 'app.js', format: 'esm' },
];

// The version every page shows is the project's own, from the top-level CMakeLists.txt the host is built from:
// one number for the program and its pages.
async function productVersion() {
  const cmake = await readFile(join(webDir, '..', 'CMakeLists.txt'), 'utf8');
  const found = /^project\(\s*quillmark\s+VERSION\s+(\d+\.\d+\.\d+)\b/m.exec(cmake);
  if (!found) throw new Error('CMakeLists.txt names no project VERSION');
  return found[1];
}

async function bundleScripts(release) {
  const outputs = [];
  const version = await productVersion();
  for (const script of scripts) {
    const result = await build({
      define: { QUILLMARK_VERSION: JSON.stringify(version) },
      entryPoints: [join(webDir, script.entry)],
      bundle: true,
      format: script.format,
      target: 'es2022',
      minify: release,
      sourcemap: false,
      write: false,
      outfile: `/${script.path}`,
      logLevel: 'warning',
      legalComments: 'none',
    });
    for (const file of result.outputFiles) outputs.push({ path: file.path.replace(/^\//, ''), bytes: file.contents });
  }
  return outputs;
}

async function collectOutputs(release) {
  const outputs = [];
  outputs.push({ path: 'index.html', bytes: await readFile(join(webDir, 'index.html')) });
  for (const file of await listFiles(join(webDir, 'styles'))) {
    outputs.push({ path: relative(webDir, file).split('\\').join('/'), bytes: await readFile(file) });
  }
  for (const file of await listFiles(join(webDir, 'assets'))) {
    outputs.push({ path: relative(webDir, file).split('\\').join('/'), bytes: await readFile(file) });
  }
  const css = await readFile(join(iconDir, 'tabler-icons.min.css'), 'utf8');
  outputs.push({ path: 'vendor/tabler-icons/tabler-icons.min.css', bytes: Buffer.from(iconStylesheet(css)) });
  outputs.push({
    path: 'vendor/tabler-icons/fonts/tabler-icons.woff2',
    bytes: await readFile(join(iconDir, 'fonts', 'tabler-icons.woff2')),
  });
  outputs.push(await licenceInventoryAsset(webDir));
  outputs.push(...(await bundleScripts(release)));
  return outputs;
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const outputs = await collectOutputs(options.release);
  const seen = new Set();
  for (const output of outputs) {
    if (seen.has(output.path)) throw new Error(`two outputs share the path ${output.path}`);
    seen.add(output.path);
  }
  await rm(options.outdir, { recursive: true, force: true });
  const manifest = [];
  for (const output of outputs.sort((a, b) => (a.path < b.path ? -1 : 1))) {
    const file = join(options.outdir, `${output.path}.gz`);
    await mkdir(dirname(file), { recursive: true });
    // node writes mtime 0 into the header, so equal inputs give equal bytes from build to build.
    const gzip = gzipSync(output.bytes, { level: zlib.Z_BEST_COMPRESSION });
    await writeFile(file, gzip);
    manifest.push({
      path: output.path,
      mime: mimeOf(output.path),
      file,
      // A validator of the content: the browser asks again with it and keeps its copy (and the
      // code it compiled from a script) when the answer is "not modified".
      etag: createHash('sha256').update(output.bytes).digest('hex').slice(0, 32),
    });
  }
  await writeFile(join(options.outdir, 'manifest.json'), `${JSON.stringify(manifest, null, 2)}\n`);
}

main().catch((error) => {
  console.error(`web build failed: ${error.message}`);
  process.exit(1);
});
