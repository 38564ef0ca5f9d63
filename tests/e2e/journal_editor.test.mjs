// The trade editor and the journal list on the trader's path: drops on a full gallery, the keyboard focus
// through chip picks, the way back to where the trader left, the crash draft's offer.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { journalEntry, startSeeded } from './profile_fixtures.mjs';

const PIXEL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

const trade = (id, date, extra = {}) => ({
  id, pair: 'EURUSD', date, day: 'Monday', result: 'Win', direction: 'Long', linkedIds: [], charts: {}, ...extra,
});

async function journalWith(trades, more = {}) {
  const { open, app, host } = await startSeeded({
    'data/global.json': { onboardingSeen: true, profiles: [journalEntry('p1', 'One')], activeProfileId: 'p1' },
    'data/profiles/p1.json': { trades, ...more },
  });
  return { page: await open(), app, host };
}

async function openInEditor(page, id) {
  await page.click(`.trade-card[data-trade-id="${id}"]`);
  await page.waitForSelector(`.trade-editor[data-trade-id="${id}"]`);
}

// Drops a one-colour PNG on the element `selector` names, as a file dragged from the desktop.
const dropImageOn = (page, selector) => page.evaluate(async (target) => {
  const canvas = Object.assign(document.createElement('canvas'), { width: 4, height: 4 });
  canvas.getContext('2d').fillRect(0, 0, 4, 4);
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  const data = new DataTransfer();
  data.items.add(new File([blob], 'dropped.png', { type: 'image/png' }));
  document.querySelector(target).dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
}, selector);

test('an image dropped on a full five-image gallery asks to replace the oldest, as a paste does', async () => {
  const gallery = { imgs: [1, 2, 3, 4, 5].map(() => PIXEL), note: '', aiInclude: false };
  const { page } = await journalWith([trade('t1', '2026-03-02', { charts: { annotated: gallery } })]);
  await openInEditor(page, 't1');
  await dropImageOn(page, '.slot[data-slot-id="annotated"] .gallery');
  await page.waitForSelector('#modal h3:has-text("Screenshot already here (all slots full)")');
  await page.click('#modal [data-action="confirmImageOverwrite"]');
  await page.waitForFunction(() => {
    const shown = [...document.querySelectorAll('.slot[data-slot-id="annotated"] .gallery img')].map((img) => img.getAttribute('src'));
    return shown.length === 5 && shown.at(-1) !== shown[0];
  });
});
