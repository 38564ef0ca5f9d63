import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  comparableTrade, holdStoredImages, rebaseMessage, rebasedEditorTrade, tradeWithoutStoredFiles, withStoredImagesAsData,
} from '../../src/journal/editor-rebase.js';

const PNG = 'data:image/png;base64,AAAA';
const base = {
  id: 't1', pair: 'EURUSD', emotion: 'calm', lessons: 'old', result: 'Win',
  charts: { executed: { img: PNG, persistedPath: 'p1/t1/executed-a.png', note: '' }, htf: { img: null, note: '' } },
};

test('the stored trade taken in under the editor: the trader\'s changed fields stay, the others come from disk', () => {
  const cases = [
    {
      name: 'another window changed the lessons, the trader the emotion',
      edited: { ...base, emotion: 'fearful' },
      stored: { ...base, lessons: 'saved elsewhere' },
      expect: { emotion: 'fearful', lessons: 'saved elsewhere' }, kept: ['Emotion during trade'], taken: ['Lessons learned'],
    },
    {
      name: 'both changed the same field: the trader\'s stays',
      edited: { ...base, lessons: 'mine' },
      stored: { ...base, lessons: 'theirs' },
      expect: { lessons: 'mine' }, kept: ['Lessons learned'], taken: [],
    },
    {
      name: 'a chart slot is a field: a note typed here, an image stored there',
      edited: { ...base, charts: { ...base.charts, executed: { ...base.charts.executed, note: 'typed' } } },
      stored: { ...base, charts: { ...base.charts, htf: { img: 'file:p1/t1/htf-b.png', persistedPath: 'p1/t1/htf-b.png', note: '' } } },
      expect: {}, kept: ['Executed chart'], taken: ['htf chart'],
      charts: { executed: 'typed', htf: 'p1/t1/htf-b.png' },
    },
    {
      name: 'an image read back from its file is the same image',
      edited: base,
      stored: { ...base, charts: { ...base.charts, executed: { img: 'file:p1/t1/executed-a.png', persistedPath: 'p1/t1/executed-a.png', note: '' } } },
      expect: {}, kept: [], taken: [],
    },
  ];
  for (const c of cases) {
    const result = rebasedEditorTrade({ opened: base, edited: c.edited, stored: c.stored, sectionLabels: { executed: 'Executed' } });
    for (const [field, value] of Object.entries(c.expect)) assert.equal(result.trade[field], value, `${c.name}: ${field}`);
    assert.deepEqual(result.kept, c.kept, c.name);
    assert.deepEqual(result.taken, c.taken, c.name);
    if (c.charts) {
      assert.equal(result.trade.charts.executed.note, c.charts.executed, c.name);
      assert.equal(result.trade.charts.htf.persistedPath, c.charts.htf, c.name);
    }
  }
});

test('a restored draft (no opened trade) keeps every field it holds that differs', () => {
  const result = rebasedEditorTrade({ opened: null, edited: { ...base, emotion: 'x' }, stored: { ...base, lessons: 'y' } });
  assert.deepEqual(result.kept.sort(), ['Emotion during trade', 'Lessons learned']);
  assert.equal(result.trade.lessons, 'old');
});

test('the message names what was kept and what was taken', () => {
  assert.equal(rebaseMessage({ kept: ['Emotion during trade'], taken: ['Lessons learned'] }),
    'Kept your unsaved Emotion during trade; took the saved Lessons learned.');
  assert.equal(rebaseMessage({ kept: [], taken: ['Lessons learned'] }), null);
  assert.equal(rebaseMessage({ kept: ['Result'], taken: [] }), 'Kept your unsaved Result over the saved trade.');
});

test('a trade not stored keeps its images as data without their removed files; a bare file reference leaves', () => {
  const trade = {
    id: 't1',
    entryEvidence: { image: 'file:p1/t1/entry_evidence-c.png', persistedPath: 'p1/t1/entry_evidence-c.png' },
    charts: {
      executed: base.charts.executed,
      htf: { img: 'file:p1/t1/htf-b.png', persistedPath: 'p1/t1/htf-b.png', note: 'n' },
      annotated: { imgs: [PNG, 'file:p1/t1/annotated_1-d.png'], persistedPaths: ['p1/t1/annotated_0-a.png', 'p1/t1/annotated_1-d.png'], annotationsByImage: [[{ type: 'line' }], []], note: '' },
    },
  };
  const next = tradeWithoutStoredFiles(trade);
  assert.deepEqual(next.charts.executed, { img: PNG, note: '' });
  assert.deepEqual(next.charts.htf, { img: null, note: 'n' });
  assert.deepEqual(next.charts.annotated.imgs, [PNG]);
  assert.deepEqual(next.charts.annotated.persistedPaths, [null]);
  assert.deepEqual(next.charts.annotated.annotationsByImage, [[{ type: 'line' }]]);
  assert.equal(next.entryEvidence.image, null);
  assert.ok(!comparableTrade(next).includes('p1/t1/'), 'no reference to the removed folder is left');
  assert.ok(trade.charts.executed.persistedPath, 'the input is not changed');
});

test('a trade kept after a deletion elsewhere keeps the stored images the page can still read, as data to store anew', async () => {
  const held = { '/_qm/image/p/t/a.png': { mime: 'image/png', data: 'QUFB' }, '/_qm/image/p/t/e.jpg': { mime: 'image/jpeg', data: 'RUVF' } };
  const read = async (src) => {
    if (!held[src]) throw new Error('gone');
    return held[src];
  };
  const trade = {
    id: 't',
    entryEvidence: { image: '/_qm/image/p/t/e.jpg', persistedPath: 'p/t/e.jpg' },
    charts: {
      m1: { img: '/_qm/image/p/t/a.png', persistedPath: 'p/t/a.png' },
      m5: { img: '/_qm/image/p/t/gone.png', persistedPath: 'p/t/gone.png' },
      annotated: { imgs: ['/_qm/image/p/t/gone.png', '/_qm/image/p/t/a.png', 'data:image/png;base64,TkVX'], persistedPaths: ['p/t/gone.png', 'p/t/a.png', null], annotationsByImage: [[], [{ t: 1 }], []] },
    },
  };
  const kept = tradeWithoutStoredFiles(await withStoredImagesAsData(trade, read));
  assert.equal(kept.entryEvidence.image, 'data:image/jpeg;base64,RUVF');
  assert.equal(kept.charts.m1.img, 'data:image/png;base64,QUFB');
  assert.equal(kept.charts.m1.persistedPath, undefined);
  assert.equal(kept.charts.m5.img, null, 'an image that can no longer be read leaves');
  assert.deepEqual(kept.charts.annotated.imgs, ['data:image/png;base64,QUFB', 'data:image/png;base64,TkVX']);
  assert.deepEqual(kept.charts.annotated.annotationsByImage, [[{ t: 1 }], []], 'drawings stay with their images');
  assert.equal(trade.charts.m1.img, '/_qm/image/p/t/a.png', 'the input is left alone');
});

test('an opened trade keeps its stored images after their files are gone: they were read when the editor opened', async () => {
  let filesThere = true;
  const fetched = [];
  const fetchImage = async (src) => {
    fetched.push(src);
    if (!filesThere) throw new Error('gone');
    return new Blob([src.endsWith('.png') ? 'PNG' : 'JPG']);
  };
  const trade = {
    id: 't',
    entryEvidence: { image: '/_qm/image/p/t/e.jpg', persistedPath: 'p/t/e.jpg' },
    charts: { m1: { img: '/_qm/image/p/t/a.png', persistedPath: 'p/t/a.png' }, m5: { img: 'data:image/png;base64,TkVX' } },
  };
  const read = holdStoredImages(trade, fetchImage);
  assert.deepEqual(fetched, ['/_qm/image/p/t/a.png', '/_qm/image/p/t/e.jpg'], 'read when opened, data left alone');
  filesThere = false; // another window deletes the trade and its folder
  const kept = tradeWithoutStoredFiles(await withStoredImagesAsData(trade, read));
  assert.equal(kept.charts.m1.img, 'data:image/png;base64,UE5H');
  assert.equal(kept.entryEvidence.image, 'data:image/jpeg;base64,SlBH');
  assert.equal(kept.charts.m5.img, 'data:image/png;base64,TkVX');
});
