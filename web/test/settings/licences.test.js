import test from 'node:test';
import assert from 'node:assert/strict';
import {
  LICENCE_INVENTORY_PATH, LICENCE_TEXT_MISSING, createLicenceLoader, licenceRows, readLicenceInventory,
} from '../../src/settings/licences.js';

const pkg = (extra = {}) => ({ name: 'zlib', version: '1.3', license: 'Zlib', url: 'http://zlib.net/', documents: [{ file: 'copyright', text: 'Z' }], ...extra });

test('invalid inventories are refused with "Invalid license inventory"', () => {
  const cases = [
    null, 'text', [], [pkg()], {}, { packages: [] }, { packages: {} }, { packages: [null] },
    { packages: [pkg({ name: '' })] }, { packages: [pkg({ name: '  ' })] }, { packages: [pkg({ name: 7 })] },
    { packages: [pkg({ version: 3 })] }, { packages: [pkg({ documents: 'LICENSE' })] },
    { packages: [pkg({ documents: [{ file: 'LICENSE' }] })] }, { packages: [pkg(), 'x'] },
  ];
  for (const doc of cases) assert.deepEqual(readLicenceInventory(doc), { error: 'Invalid license inventory' }, JSON.stringify(doc));
});

test('valid inventories: missing optional fields read as empty, packages keep their order', () => {
  const read = readLicenceInventory({ scope: 'All', packages: [pkg(), { name: 'bare' }] });
  assert.equal(read.scope, 'All');
  assert.deepEqual(read.packages[1], { name: 'bare', version: '', license: '', url: '', documents: [] });
});

test('rows: the option label, documents joined by a rule, the notice for a package without texts', () => {
  const { packages } = readLicenceInventory({
    packages: [
      pkg({ documents: [{ file: 'LICENSE', text: 'MIT text' }, { file: 'NOTICE', text: '<b>notice</b>' }] }),
      pkg({ name: 'fancy-canvas', version: '2.1.0', license: 'MIT', documents: [] }),
    ],
  });
  const rows = licenceRows(packages);
  assert.equal(rows[0].option, 'zlib 1.3 · Zlib');
  assert.equal(rows[0].text, 'LICENSE\n\nMIT text\n\n──────────\n\nNOTICE\n\n<b>notice</b>');
  assert.equal(rows[1].text, LICENCE_TEXT_MISSING);
  assert.equal(rows[1].index, 1);
});

test('the loader fetches once per window and tries again after a failure', async () => {
  const asked = [];
  let answer = () => Promise.reject(new Error('404'));
  const load = createLicenceLoader((path) => {
    asked.push(path);
    return answer();
  });
  await assert.rejects(load(), { message: 'License file unavailable' });
  answer = async () => ({ packages: [] });
  await assert.rejects(load(), { message: 'Invalid license inventory' });
  answer = async () => ({ packages: [pkg()] });
  const [a, b] = await Promise.all([load(), load()]);
  assert.equal(a, b);
  await load();
  assert.deepEqual(asked, [LICENCE_INVENTORY_PATH, LICENCE_INVENTORY_PATH, LICENCE_INVENTORY_PATH]);
});
