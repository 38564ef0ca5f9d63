import assert from 'node:assert/strict';
import { test } from 'node:test';

import { chartImagePart, tradeImageSections } from '../../src/coach/photo.js';

test('chart images of a trade reach a request whether held as data or stored and shown by address', () => {
  assert.deepEqual(chartImagePart('data:image/png;base64,QUJD'), { type: 'image', source: { media_type: 'image/png', data: 'QUJD' } });
  assert.deepEqual(chartImagePart('/_qm/image/p/t/executed-ab.jpg'), { type: 'image', source: { media_type: 'image/jpeg', url: '/_qm/image/p/t/executed-ab.jpg' } });
  assert.deepEqual(chartImagePart({ src: '/_qm/image/p/t/m5-cd.webp' }).source, { media_type: 'image/webp', url: '/_qm/image/p/t/m5-cd.webp' });
  for (const other of ['file:p/t/x.png', 'data:image/gif;base64,QUJD', '', null]) assert.equal(chartImagePart(other), null, String(other));

  const trade = { id: 't', charts: { executed: { img: '/_qm/image/p/t/executed-ab.png', note: 'entry' }, m5: { img: 'file:p/t/m5.png' } } };
  const sections = [{ id: 'executed', label: 'Chart where trade executed' }, { id: 'm5', label: '5 min chart' }];
  assert.deepEqual(tradeImageSections(trade, sections).map((s) => [s.id, s.images]), [['executed', ['/_qm/image/p/t/executed-ab.png']]]);
});
