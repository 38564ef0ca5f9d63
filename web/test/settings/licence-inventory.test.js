// The generator run against this checkout's node_modules and this machine's Debian packages.
import test from 'node:test';
import assert from 'node:assert/strict';
import { access } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  SYSTEM_LIBRARIES, buildLicenceInventory, debianLicence, licenceInventoryAsset, systemLicencePackages,
} from '../../tools/licence-inventory.mjs';
import { licenceRows, readLicenceInventory } from '../../src/settings/licences.js';

const webDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const built = buildLicenceInventory(webDir);

test('the bundled npm packages appear with their licence texts', async () => {
  const { inventory } = await built;
  const byName = new Map(inventory.packages.map((p) => [p.name, p]));
  for (const name of ['lightweight-charts', '@tabler/icons-webfont', 'fancy-canvas', '@tabler/icons']) {
    assert.ok(byName.has(name), `${name} is listed`);
  }
  const charts = byName.get('lightweight-charts');
  assert.equal(charts.license, 'Apache-2.0');
  assert.match(charts.documents[0].text, /Apache License/);
  assert.match(byName.get('@tabler/icons-webfont').documents[0].text, /MIT License|Permission is hereby granted/);
  assert.ok(!byName.has('esbuild') && !byName.has('playwright-core'), 'build-time packages are not bundled');
});

for (const lib of SYSTEM_LIBRARIES) {
  test(`system library ${lib.name} appears with its Debian copyright text`, async (t) => {
    const { inventory, missing } = await built;
    const gone = missing.find((m) => m.name === lib.name);
    if (gone) {
      try {
        await access(gone.path);
      } catch {
        t.skip(`${gone.path} is not installed on this machine`);
        return;
      }
      assert.fail(`${gone.path} exists but was not read`);
    }
    const entry = inventory.packages.find((p) => p.name === lib.name);
    assert.ok(entry, `${lib.name} is listed`);
    assert.ok(entry.documents.length === 1 && entry.documents[0].text.trim().length > 100, 'its copyright text is there');
    assert.match(entry.documents[0].file, /^\/usr\/share\/doc\/[^/]+\/copyright$/);
    assert.ok(entry.version, 'the installed version is named');
    assert.ok(entry.license, 'a licence is named');
  });
}

test('the asset is an inventory the viewer reads', async () => {
  const asset = await licenceInventoryAsset(webDir);
  assert.equal(asset.path, 'assets/THIRD_PARTY_LICENSES.json');
  const read = readLicenceInventory(JSON.parse(asset.bytes.toString('utf8')));
  assert.ok(!read.error);
  const rows = licenceRows(read.packages);
  assert.ok(rows.every((r) => r.text.length > 0 && r.option.startsWith(r.name)));
});

test('the Debian licence is the one of the Files: * paragraph', () => {
  const copyright = [
    'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\nUpstream-Name: x\nSource: https://x.example/',
    'Files: debian/*\nCopyright: someone\nLicense: GPL-2+',
    'Files: *\nCopyright: 2020 X\nLicense: Expat\n Permission is hereby granted',
    'License: GPL-2+\n text',
  ].join('\n\n');
  assert.equal(debianLicence(copyright), 'Expat');
  assert.equal(debianLicence('Files: src/*\nLicense: MIT\n'), 'MIT');
  assert.equal(debianLicence('free text, no fields'), '');
});

test('a library whose copyright file is absent is reported, not listed', async () => {
  const { packages, missing } = await systemLicencePackages({ docRoot: '/nonexistent-doc-root' });
  assert.deepEqual(packages, []);
  assert.deepEqual(missing.map((m) => m.name), SYSTEM_LIBRARIES.map((l) => l.name));
  assert.ok(missing.every((m) => m.path.startsWith('/nonexistent-doc-root/') && m.path.endsWith('/copyright')));
});
