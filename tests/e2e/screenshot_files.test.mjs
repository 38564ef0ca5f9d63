// Stored screenshots as files the host serves: a profile with fifty of them opens without reading one,
// shows them by their addresses, annotates one, saves, exports and imports them byte for byte, and the
// page never holds a stored image as data.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { deflateSync } from 'node:zlib';

import { chooseBackupFile } from './backup_card.mjs';
import { pollUntil } from './harness.mjs';
import { drawLevelAndClose } from './image_viewer.mjs';
import { journalEntry, readJson, startSeeded } from './profile_fixtures.mjs';

const COUNT = 50;

// A real PNG (so the browser decodes it) of `width` × `height` pixels, each image of its own colour and noise.
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes) => {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, data) => {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
};
function png(seed, width = 160, height = 90) {
  const rows = [];
  for (let y = 0; y < height; y += 1) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x += 1) {
      const noise = (x * 31 + y * 17 + seed * 101) % 23;
      row.set([(seed * 47 + noise) % 256, (seed * 89 + y) % 256, (seed * 13 + x) % 256], 1 + x * 3);
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0)),
  ]);
}

const images = Array.from({ length: COUNT }, (_, i) => png(i + 1));
const nameOf = (i) => `executed-${createHash('sha256').update(images[i]).digest('hex')}.png`;
const tradeId = (i) => `t${String(i).padStart(2, '0')}`;
const pathOf = (i) => `p1/${tradeId(i)}/${nameOf(i)}`;
const trades = images.map((_, i) => ({
  id: tradeId(i), pair: 'EURUSD', date: `2026-01-${String(31 - Math.floor(i / 2)).padStart(2, '0')}`, result: 'Win',
  linkedIds: [], charts: { executed: { img: `file:${pathOf(i)}`, note: `shot ${i}` } },
}));

const scratch = await mkdtemp(join(tmpdir(), 'quillmark-screenshot-files-'));
after(() => rm(scratch, { recursive: true, force: true }));

const waitForToast = (page, text) =>
  page.waitForFunction((wanted) => document.getElementById('toast')?.textContent === wanted, text);

// Whether any text the page holds (its markup and the profile's trades) carries a stored image as data:
// a piece of each image's base64 text is looked for, wherever it might sit in a longer text.
function holdsStoredImageAsData(page) {
  const pieces = images.map((bytes) => bytes.toString('base64').slice(64, 128));
  return page.evaluate((wanted) => {
    const texts = [document.documentElement.outerHTML, JSON.stringify(window.qm.profiles.profileState.trades)];
    return wanted.filter((piece) => texts.some((text) => text.includes(piece))).length;
  }, pieces);
}

test('a profile with fifty screenshots opens, shows, annotates, saves, exports and imports them byte for byte, never holding one as data', async () => {
  const { page, app } = await (async () => {
    const started = await startSeeded({
      'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'Main')], activeProfileId: 'p1' },
      'data/profiles/p1.json': { trades },
    }, async (folder) => {
      for (const [i, bytes] of images.entries()) {
        await mkdir(join(folder, 'screenshots', 'p1', tradeId(i)), { recursive: true });
        await writeFile(join(folder, 'screenshots', pathOf(i)), bytes);
      }
    });
    return { ...started, page: await started.open() };
  })();
  const requested = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname.startsWith('/_qm/image/')) requested.push(request.url());
  });

  // Open: every trade holds its image's address, and no image was read to get there.
  const held = await page.evaluate(() => window.qm.profiles.profileState.trades.map((t) => [t.charts.executed.img, t.charts.executed.persistedPath]));
  assert.deepEqual(held, images.map((_, i) => [`/_qm/image/${pathOf(i)}`, pathOf(i)]));
  assert.deepEqual(requested, [], 'opening the profile fetched no image');
  assert.equal(await holdsStoredImageAsData(page), 0);

  // Show: each address answers the stored bytes with their type, and each one decodes as the image it is.
  const shown = await page.evaluate(async (count) => {
    const out = [];
    for (const trade of window.qm.profiles.profileState.trades.slice(0, count)) {
      const src = trade.charts.executed.img;
      const answer = await fetch(src);
      const bytes = new Uint8Array(await answer.arrayBuffer());
      const image = new Image();
      image.src = src;
      await image.decode();
      out.push({ type: answer.headers.get('Content-Type'), bytes: Array.from(bytes), width: image.naturalWidth });
    }
    return out;
  }, COUNT);
  shown.forEach((s, i) => {
    assert.equal(s.type, 'image/png', `type of image ${i}`);
    assert.equal(s.width, 160, `image ${i} decoded`);
    assert.ok(Buffer.from(s.bytes).equals(images[i]), `bytes of image ${i}`);
  });

  // A stored image drawn on a canvas leaves it exportable (same origin: not tainted).
  const exported = await page.evaluate(async (src) => {
    const image = new Image();
    image.src = src;
    await image.decode();
    const canvas = Object.assign(document.createElement('canvas'), { width: image.naturalWidth, height: image.naturalHeight });
    canvas.getContext('2d').drawImage(image, 0, 0);
    return canvas.toDataURL('image/png').length > 100;
  }, `/_qm/image/${pathOf(3)}`);
  assert.equal(exported, true);

  // Edit: the first trade of the list in the editor shows its image by address; a line drawn on it is saved with it.
  const first = Number((await page.getAttribute('.trade-card', 'data-trade-id')).slice(1));
  await page.click('.trade-card');
  const thumbnail = '.slot[data-slot-id="executed"] img';
  await page.waitForFunction((selector) => document.querySelector(selector)?.naturalWidth === 160, thumbnail);
  assert.equal(await page.getAttribute(thumbnail, 'src'), `/_qm/image/${pathOf(first)}`);
  await page.click('button[data-action="openSlotViewer"][data-slot="executed"]');
  await page.waitForFunction(() => document.querySelector('.iv-canvas')?.width > 1 && document.querySelector('.iv-img')?.naturalWidth === 160);
  await drawLevelAndClose(page);
  await page.click('[data-action="saveTrade"]');
  await waitForToast(page, 'Trade saved! ✓');
  const documentPath = join(app, 'data/profiles/p1.json');
  const savedDoc = await pollUntil(async () => {
    const doc = await readJson(documentPath);
    return doc.trades[first]?.charts?.executed?.annotations?.length === 1 && doc;
  }, 'the saved trade with its line');
  assert.deepEqual(savedDoc.trades.map((t) => t.charts.executed.img), images.map((_, i) => `file:${pathOf(i)}`), 'the document keeps its references');
  for (const [i, bytes] of images.entries()) {
    assert.deepEqual(await readdir(join(app, 'screenshots', 'p1', tradeId(i))), [nameOf(i)], `one file for trade ${i}`);
    assert.ok((await readFile(join(app, 'screenshots', pathOf(i)))).equals(bytes), `file of trade ${i} unchanged`);
  }
  assert.equal(await holdsStoredImageAsData(page), 0, 'no stored image held as data after showing and saving');

  // Export: every image goes into the backup as its own bytes.
  await page.click('#tour-settings-btn');
  await page.waitForSelector('#backup-card');
  const download = page.waitForEvent('download');
  await page.click('#backup-export-button');
  const file = join(scratch, 'backup.json');
  await (await download).saveAs(file);
  const backup = JSON.parse(await readFile(file, 'utf8'));
  const backedUp = backup.profiles[0].trades;
  assert.equal(backedUp.length, COUNT);
  for (const [i, bytes] of images.entries()) {
    const trade = backedUp.find((t) => t.id === tradeId(i));
    assert.equal(trade.charts.executed.img, `data:image/png;base64,${bytes.toString('base64')}`, `backup image ${i}`);
  }
  assert.equal(backedUp.find((t) => t.id === tradeId(first)).charts.executed.annotations.length, 1);

  // Import: a new profile whose files are the same bytes, shown again by their addresses.
  await page.evaluate(() => {
    window.toasts = [];
    const el = document.getElementById('toast');
    new MutationObserver(() => window.toasts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
  });
  await chooseBackupFile(page, file);
  await page.click('#modal [data-action="confirmImport"]');
  await page.waitForFunction(() => window.toasts.some((t) => t.includes(' imported! ✓')));
  const entry = (await readJson(join(app, 'data/global.json'))).profiles.find((p) => p.name === 'Main (2)');
  assert.ok(entry, 'the imported profile');
  const imported = await readJson(join(app, 'data/profiles', `${entry.id}.json`));
  for (const [i, bytes] of images.entries()) {
    const trade = imported.trades.find((t) => t.id === tradeId(i));
    assert.equal(trade.charts.executed.img, `file:${entry.id}/${tradeId(i)}/${nameOf(i)}`, `imported reference ${i}`);
    assert.ok((await readFile(join(app, 'screenshots', entry.id, tradeId(i), nameOf(i)))).equals(bytes), `imported file ${i}`);
  }
  const back = await page.evaluate(async (src) => {
    const answer = await fetch(src);
    return Array.from(new Uint8Array(await answer.arrayBuffer()));
  }, `/_qm/image/${entry.id}/${tradeId(7)}/${nameOf(7)}`);
  assert.ok(Buffer.from(back).equals(images[7]), 'the imported image is served');
  assert.equal(await holdsStoredImageAsData(page), 0, 'no stored image held as data after the import');
  assert.deepEqual(page.pageErrors, []);
});

// Pastes `bytes` (a PNG narrower than the compression width, so the slot keeps them as they are) through
// the page's own paste handling.
const paste = (page, bytes) => page.evaluate((list) => {
  const data = new DataTransfer();
  data.items.add(new File([new Uint8Array(list)], 'shot.png', { type: 'image/png' }));
  document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
}, Array.from(bytes));

test('a pasted screenshot is held as a Blob and saved as its bytes; a failed write fails the save and loses nothing', async () => {
  const pasted = png(77);
  const name = `executed-${createHash('sha256').update(pasted).digest('hex')}.png`;
  const { app, open } = await startSeeded({
    'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'Main')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades: [{ id: 't1', pair: 'EURUSD', date: '2026-01-05', result: 'Win', linkedIds: [], charts: {} }] },
  });
  const page = await open();
  // Every command request: its type, and whether its body (when the browser shows it: not a Blob's) holds
  // the image's base64 text.
  const piece = pasted.toString('base64').slice(64, 128);
  const sent = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname !== '/_qm/request') return;
    const body = request.postDataBuffer() ?? Buffer.alloc(0);
    sent.push({ type: request.headers()['content-type'], asText: body.toString('latin1').includes(piece) });
  });
  await page.click('.trade-card');
  await page.click('[data-action="activateZone"][data-slot="executed"]');
  await paste(page, pasted);
  const thumbnail = '.slot[data-slot-id="executed"] img';
  await page.waitForFunction((selector) => document.querySelector(selector)?.naturalWidth === 160, thumbnail);
  assert.match(await page.getAttribute(thumbnail, 'src'), /^blob:/, 'the new image is shown from its Blob');

  // The trade's folder cannot be made (a file holds its name): the save fails, says so, and keeps the image.
  const folder = join(app, 'screenshots', 'p1', 't1');
  await mkdir(join(app, 'screenshots', 'p1'), { recursive: true });
  await writeFile(folder, 'in the way');
  await page.click('[data-action="saveTrade"]');
  await waitForToast(page, 'Trade was not saved. Your editor and draft were kept.');
  assert.deepEqual((await readJson(join(app, 'data/profiles/p1.json'))).trades[0].charts, {}, 'nothing half saved');
  assert.match(await page.getAttribute(thumbnail, 'src'), /^blob:/, 'the editor still shows the image');

  // Once the folder can be made, the same save stores the pasted bytes as they are.
  await rm(folder);
  sent.length = 0;
  await page.click('[data-action="saveTrade"]');
  await waitForToast(page, 'Trade saved! ✓');
  const doc = await readJson(join(app, 'data/profiles/p1.json'));
  assert.equal(doc.trades[0].charts.executed.img, `file:p1/t1/${name}`);
  assert.ok((await readFile(join(folder, name))).equals(pasted), 'the stored file holds the pasted bytes');
  assert.equal(sent.filter((s) => s.type === 'application/octet-stream').length, 1, 'one request carried the image as bytes');
  assert.deepEqual(sent.filter((s) => s.asText), [], 'no request carried it as base64');

  // The saved trade shows it by its stored address; the page holds it neither as data nor as a Blob.
  const shown = await page.evaluate(() => {
    const trade = window.qm.profiles.profileState.trades[0];
    return { src: trade.charts.executed.img, held: window.qm.lib.isHeldImage(trade.charts.executed.img) };
  });
  assert.deepEqual(shown, { src: `/_qm/image/p1/t1/${name}`, held: false });
  const holds = await page.evaluate((wanted) => [document.documentElement.outerHTML, JSON.stringify(window.qm.profiles.profileState.trades)]
    .some((text) => text.includes(wanted) || text.includes('blob:')), piece);
  assert.equal(holds, false, 'no data URL or Blob address of the stored image stays in the page');
  assert.deepEqual(page.pageErrors, []);
});
