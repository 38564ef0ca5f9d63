// The annotated gallery: images, stored paths and drawings move together through every change.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ANNOTATED_MAX_IMGS, addAnnotatedImage, backtestChartImageSource, hiddenSlotImage, aiImageCount, aiImageCostWarning, needsOverwriteConfirm, normalizeAnnotatedSlot,
  removeAnnotatedImage, removeSingleImage, replaceOldestAnnotatedImage, setSingleImage, slotAnnotations, withSlotAnnotations,
} from '../../src/journal/index.js';
import { chartImagesFromFilesForLoad } from '../../src/profiles/screenshots.js';
import { visualMemorySourceSignature } from '../../src/trades/index.js';

const img = (n) => `data:image/png;base64,${Buffer.from(`image-${n}`).toString('base64')}`;
const drawing = (n) => [{ type: 'text', x: 0.5, y: 0.5, text: `on image ${n}` }];

/** A gallery of images 0..4, each with its own drawing, the first two already stored. */
function fullGallery() {
  let slot = normalizeAnnotatedSlot({ note: 'n', aiInclude: true });
  for (let n = 0; n < ANNOTATED_MAX_IMGS; n += 1) {
    slot = addAnnotatedImage(slot, img(n)).slot;
    slot = withSlotAnnotations(slot, 'annotated', n, drawing(n));
  }
  slot.persistedPaths = ['p/t/annotated_0-a.png', 'p/t/annotated_1-b.png', null, null, null];
  return slot;
}

/** Each image of the gallery with the text of its drawing and its path. */
const pairs = (slot) => slot.imgs.map((src, i) => [src, slotAnnotations(slot, 'annotated', i)[0]?.text ?? null, slot.persistedPaths[i]]);

test('every image keeps its own drawing through removal, replace-when-full and the refused sixth image', () => {
  const start = fullGallery();
  assert.deepEqual(pairs(start).map((p) => p[1]), ['on image 0', 'on image 1', 'on image 2', 'on image 3', 'on image 4']);
  assert.equal(needsOverwriteConfirm('annotated', start), true);

  const refused = addAnnotatedImage(start, img(5));
  assert.equal(refused.added, false);
  assert.equal(refused.message, 'Maximum 5 images reached for this section');
  assert.deepEqual(pairs(refused.slot), pairs(start));

  const removed = removeAnnotatedImage(start, 0);
  assert.deepEqual(pairs(removed), [
    [img(1), 'on image 1', 'p/t/annotated_1-b.png'],
    [img(2), 'on image 2', null],
    [img(3), 'on image 3', null],
    [img(4), 'on image 4', null],
  ]);
  const added = addAnnotatedImage(removed, img(5));
  assert.equal(added.message, 'Screenshot added! ✓ (5/5)');
  assert.deepEqual(pairs(added.slot).at(-1), [img(5), null, null]);

  const replaced = replaceOldestAnnotatedImage(added.slot, img(6)).slot;
  assert.deepEqual(pairs(replaced), [
    [img(2), 'on image 2', null],
    [img(3), 'on image 3', null],
    [img(4), 'on image 4', null],
    [img(5), null, null],
    [img(6), null, null],
  ]);
  assert.deepEqual(pairs(start)[0], [img(0), 'on image 0', 'p/t/annotated_0-a.png'], 'the operations never change their input');
});

test('loading reads no image: every stored image stays with its path and its drawing, shown by its address', () => {
  const gallery = fullGallery();
  const stored = {
    ...gallery,
    imgs: ['file:p/t/a0.png', 'file:p/t/a1.png', 'file:p/t/a2.png', 'file:p/t/a3.png', 'file:p/t/a4.png'],
  };
  const trades = [{ id: 't', charts: { annotated: stored } }];
  chartImagesFromFilesForLoad(trades);
  assert.deepEqual(pairs(trades[0].charts.annotated), [0, 1, 2, 3, 4].map((i) => [`/_qm/image/p/t/a${i}.png`, `on image ${i}`, `p/t/a${i}.png`]));
});

test('older and damaged galleries are read into parallel lists', () => {
  const cases = [
    {
      name: 'a single image of an older version',
      slot: { img: img(0), persistedPath: 'p/t/x.png', annotations: drawing(0), note: 'old' },
      want: [[img(0), 'on image 0', 'p/t/x.png']],
    },
    {
      name: 'lists shorter than the images',
      slot: { imgs: [img(0), img(1)], persistedPaths: ['p/t/x.png'], annotationsByImage: [] },
      want: [[img(0), null, 'p/t/x.png'], [img(1), null, null]],
    },
    {
      name: 'an empty entry among the images',
      slot: { imgs: [img(0), null, img(2)], persistedPaths: [null, 'p/t/gone.png', 'p/t/2.png'], annotationsByImage: [drawing(0), drawing(1), drawing(2)] },
      want: [[img(0), 'on image 0', null], [img(2), 'on image 2', 'p/t/2.png']],
    },
  ];
  for (const c of cases) {
    const slot = normalizeAnnotatedSlot(c.slot);
    assert.deepEqual(pairs(slot), c.want, c.name);
    assert.equal('img' in slot, false, c.name);
  }
});

test('removing the last gallery image turns AI inclusion off; single slots drop path and drawings with their image', () => {
  const one = addAnnotatedImage(normalizeAnnotatedSlot({ aiInclude: true }), img(0)).slot;
  assert.equal(removeAnnotatedImage(one, 0).aiInclude, false);

  const single = { img: img(0), persistedPath: 'p/t/e.png', annotations: drawing(0), note: 'keep', aiInclude: true };
  assert.equal(needsOverwriteConfirm('executed', single), true);
  assert.deepEqual(setSingleImage(single, img(1)), { img: img(1), annotations: [], note: 'keep', aiInclude: true, source: 'manual' });
  assert.deepEqual(removeSingleImage(single), { img: null, annotations: [], note: 'keep', aiInclude: false });
});

test('images for AI: included slots plus the executed chart of each linked trade', () => {
  const trade = {
    id: 'a',
    linkedIds: ['b', 'c'],
    charts: {
      executed: { img: img(0), aiInclude: true },
      annotated: { imgs: [img(1), img(2)], aiInclude: true },
      h1: { img: img(3), aiInclude: false },
    },
  };
  const trades = [trade, { id: 'b', charts: { executed: { img: img(4) } } }, { id: 'c', charts: { executed: { img: null } } }];
  assert.equal(aiImageCount(trade, trades), 4);
  assert.equal(aiImageCostWarning(4), '4 images are set to be included in AI analysis. More images = higher API cost per analysis. Uncheck ones you don\'t need.');
  assert.equal(aiImageCostWarning(1), '');
});

test('the source of a simulated trade\'s executed image, and the generated OHLC image that is never shown', () => {
  const cases = [
    [{ source: 'manual', note: 'Automatically rendered from this profile' }, 'manual'],
    [{ note: 'AUTOMATICALLY CAPTURED simulated execution chart with entry and exit markers.' }, 'auto-backtest-capture'],
    [{ note: 'automatically rendered from this profile\'s OHLC' }, 'generated-ohlc'],
    [{ note: 'My own chart' }, 'manual'],
    [null, 'manual'],
  ];
  for (const [slot, expected] of cases) assert.equal(backtestChartImageSource(slot), expected, JSON.stringify(slot));
  const generated = { img: 'data:image/png;base64,AA', note: 'Automatically rendered from this profile' };
  assert.equal(hiddenSlotImage({ simulation: {} }, 'executed', generated), true);
  assert.equal(hiddenSlotImage({}, 'executed', generated), false);
  assert.equal(hiddenSlotImage({ simulation: {} }, 'entry', generated), false);
});

test('the chart-sources signature follows every drawing, on a single image and on each gallery image, and a gallery without drawings signs as before', () => {
  const line = [{ type: 'hline', y: 0.5 }];
  const trade = (charts) => ({ id: 't', charts });
  const gallery = (drawings) => ({ imgs: ['a', 'b'], note: '', aiInclude: true, persistedPaths: [null, null], annotationsByImage: drawings });
  const rows = [
    ['a drawing on the second gallery image', gallery([[], []]), gallery([[], line])],
    ['a drawing moved between gallery images', gallery([line, []]), gallery([[], line])],
    ['a drawing on the single image', { img: 'a', note: '', annotations: [] }, { img: 'a', note: '', annotations: line }],
  ];
  for (const [what, before, after] of rows) {
    assert.notEqual(visualMemorySourceSignature(trade({ s: before })), visualMemorySourceSignature(trade({ s: after })), what);
  }
  // Signatures stored before gallery drawings were signed read a gallery's drawings as null.
  const unsigned = { ...gallery([[], []]), annotationsByImage: undefined };
  assert.equal(visualMemorySourceSignature(trade({ annotated: gallery([[], []]) })), visualMemorySourceSignature(trade({ annotated: unsigned })));
});
