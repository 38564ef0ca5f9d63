import assert from 'node:assert/strict';
import { test } from 'node:test';

import { appUpdatesCardBody, quillmarkUpdateIndicatorHtml } from '../../src/updates/update-card.js';
import {
  STARTUP_CHECK_DELAY_MS, TEXTS, afterCheck, afterCheckFailure, afterProgress, initialUpdateState, statusMessage, updateRequestId,
} from '../../src/updates/update-state.js';

test('a check answer sets availability, notes, date and the status line', () => {
  const cases = [
    [{ supported: true, available: true, notes: 'N', date: 'D' }, { available: true, message: TEXTS.ready, notes: 'N', date: 'D' }],
    [{ supported: true, available: false, notes: '', date: null }, { available: false, message: TEXTS.latest, notes: '', date: null }],
    [{ supported: false, available: true, notes: '' }, { available: false, message: TEXTS.disabled }],
    [{ supported: false, notes: 'Off here' }, { available: false, message: 'Off here' }],
    [{ supported: true, available: true, notes: 5 }, { available: true, notes: '' }],
  ];
  for (const [answer, expected] of cases) {
    const state = afterCheck(answer);
    for (const [key, value] of Object.entries(expected)) assert.equal(state[key], value, `${JSON.stringify(answer)} ${key}`);
  }
  assert.deepEqual(afterCheckFailure(new Error('Could not check for updates: x')),
    { message: TEXTS.checkFailed, error: 'Could not check for updates: x' });
});

test('progress adds chunks and shows a percentage only with a total, never above 100', () => {
  const cases = [
    [{ bytes: 0 }, { chunkLength: 50, contentLength: 200 }, 50, 'Downloading update · 25%'],
    [{ bytes: 190 }, { chunkLength: 50, contentLength: 200 }, 240, 'Downloading update · 100%'],
    [{ bytes: 10 }, { chunkLength: 5, contentLength: 0 }, 15, 'Downloading update…'],
    [{ bytes: 10 }, { chunkLength: -5 }, 10, 'Downloading update…'],
    [{ bytes: 10 }, { chunkLength: 'x', contentLength: 100 }, 10, 'Downloading update · 10%'],
    [{ bytes: 0 }, { contentLength: 3 }, 0, 'Downloading update · 0%'],
  ];
  for (const [state, payload, bytes, message] of cases) {
    const next = afterProgress({ ...initialUpdateState(), ...state }, payload);
    assert.equal(next.bytes, bytes, JSON.stringify(payload));
    assert.equal(next.message, message, JSON.stringify(payload));
  }
  assert.equal(statusMessage('PENDING'), TEXTS.downloading);
  assert.equal(statusMessage('DOWNLOADED'), TEXTS.verifying);
  assert.equal(statusMessage('DONE'), TEXTS.restarting);
  assert.equal(statusMessage('ERROR'), null);
  assert.match(updateRequestId(1234, () => 0.5), /^update-1234-i$/);
  assert.equal(STARTUP_CHECK_DELAY_MS, 5_000);
});

test('the card shows release notes as text and offers the install only when available', () => {
  const available = { ...initialUpdateState(), available: true, supported: true, notes: '<b>x</b>\nline', date: 'D' };
  const markup = String(appUpdatesCardBody(available));
  assert.ok(markup.includes('&lt;b&gt;x&lt;/b&gt;\nline'));
  assert.ok(markup.includes('<b>New update available</b>'));
  assert.ok(markup.includes('Released D'));
  assert.ok(markup.includes('data-action="installUpdate"'));
  const idle = String(appUpdatesCardBody({ ...initialUpdateState(), supported: false }));
  assert.ok(!idle.includes('installUpdate'));
  assert.match(idle, /id="quillmark-update-check" data-action="checkForUpdates" disabled/);
  assert.match(String(quillmarkUpdateIndicatorHtml(initialUpdateState())), / hidden>/);
  assert.doesNotMatch(String(quillmarkUpdateIndicatorHtml(available)), / hidden>/);
});
