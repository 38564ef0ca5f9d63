import test from 'node:test';
import assert from 'node:assert/strict';
import { CLIPBOARD_TYPE } from '../../src/chart-tools/engine/index.js';
import {
  CLIPBOARD_TEXTS, colourButtons, contextMenuItems, createDrawingClipboard, createStyleEdit, menuChoices, orderButtons, saveDrawingDefault,
} from '../../src/chart-tools/toolbar/index.js';

const line = { id: 'a', kind: 'trend-line', style: { color: '#2962ff', width: 1, lineStyle: 'solid' }, points: [{ time: 1, price: 2 }, { time: 3, price: 4 }], locked: true, hidden: false, orderId: 'o1' };

// A surface that records what it was asked to insert.
function fakeSurface(selection = []) {
  const inserted = [];
  return { inserted, floating: { selection: () => selection, insert: (records, where) => inserted.push({ records, where }) && records.map((_, i) => `n${i}`) } };
}

test('paste takes the system clipboard only as a valid payload, else the page clipboard, else says so', async () => {
  const empty = fakeSurface();
  const messages = [];
  const refusing = { readText: () => Promise.reject(new Error('NotAllowedError')), writeText: () => Promise.reject(new Error('no')) };
  const many = JSON.stringify({ type: CLIPBOARD_TYPE, drawings: Array.from({ length: 101 }, () => line) });
  const system = (text) => ({ readText: async () => text, writeText: async () => {} });
  // Nothing copied in this page yet: a refused read and a 101-drawing payload both end in the message.
  for (const clipboard of [refusing, system(many), system('not json')]) {
    assert.deepEqual(await createDrawingClipboard({ floating: empty.floating, system: clipboard, message: (t) => messages.push(t) }).paste(), []);
  }
  assert.deepEqual(messages, [CLIPBOARD_TEXTS.empty, CLIPBOARD_TEXTS.empty, CLIPBOARD_TEXTS.empty]);
  assert.equal(empty.inserted.length, 0, 'a refused paste adds nothing');

  // A copy fills the page clipboard; the copy carries no execution links.
  const source = fakeSurface([line]);
  const copied = createDrawingClipboard({ floating: source.floating, system: refusing, message: (t) => messages.push(t) });
  assert.equal(copied.copy(), true);
  assert.equal(messages.at(-1), CLIPBOARD_TEXTS.copied);
  for (const clipboard of [refusing, system(many)]) {
    const target = fakeSurface();
    await createDrawingClipboard({ floating: target.floating, system: clipboard, message: () => {} }).paste();
    assert.equal(target.inserted.length, 1, 'the page clipboard is used');
    assert.deepEqual(target.inserted[0].where, { offset: 24 });
    assert.equal(target.inserted[0].records[0].orderId, undefined);
  }

  // A valid system payload wins; its styles are normalised and its text capped.
  const huge = JSON.stringify({
    type: CLIPBOARD_TYPE,
    drawings: [{ kind: 'text', style: { color: '#000000', fontSize: 400, onload: 'x' }, text: 'x'.repeat(10 * 1024 * 1024), points: [{ time: 1, price: 1 }] }],
  });
  const target = fakeSurface();
  await createDrawingClipboard({ floating: target.floating, system: system(huge), message: () => {} }).paste({ x: 5, y: 6 });
  const [pasted] = target.inserted[0].records;
  assert.deepEqual(target.inserted[0].where, { at: { x: 5, y: 6 } });
  assert.equal(pasted.kind, 'text');
  assert.equal(pasted.text.length, 10_000);
  assert.equal(pasted.style.fontSize, 48);
  assert.equal(pasted.style.onload, undefined);
});

test('the context menu: remove counts in the plural, Unlock only when all are locked, Hide and Remove off with a locked one', () => {
  const d = (id, locked = false) => ({ id, kind: 'trend-line', locked });
  const locked = (x) => x.locked;
  const labels = (items) => items.map((i) => `${i.label}${i.disabled ? ' (off)' : ''}`);
  const none = { selection: [], locked, scopes: {}, indicatorCount: 0, pasteReady: false };
  assert.deepEqual(labels(contextMenuItems({ ...none, unlockedCount: 2 })), ['Reset chart view', 'Paste (off)', 'Remove 2 drawings', 'Remove 0 indicators (off)', 'Settings']);
  assert.equal(contextMenuItems({ ...none, unlockedCount: 1 })[2].label, 'Remove 1 drawing');
  assert.equal(contextMenuItems({ ...none, unlockedCount: 0, indicatorCount: 1, scopes: { lockIndicators: true } })[3].disabled, true);
  const mixed = labels(contextMenuItems({ ...none, selection: [d('a'), d('b', true)] }));
  assert.deepEqual(mixed, ['Clone', 'Copy', 'Lock', 'Hide (off)', 'Remove (off)']);
  assert.equal(contextMenuItems({ ...none, selection: [d('b', true)] })[2].label, 'Unlock');
  const position = { id: 'p', kind: 'long-position', locked: false };
  assert.equal(contextMenuItems({ ...none, selection: [position], can: { limitOrder: true } })[0].label, 'Create limit order');
  // One unlocked drawing gets the Template choices: Save as…, Reset defaults and its scope's templates.
  const templates = [{ id: 't1', name: 'Thin' }, { id: 't2', name: 'Bold' }];
  const one = contextMenuItems({ ...none, selection: [d('a')], can: { drawingSettings: true }, templates });
  assert.deepEqual(one.slice(0, 4).map((i) => [i.id, i.label]), [
    ['template-save', 'Template: Save as…'], ['template-reset', 'Template: Reset defaults'], ['template-apply:t1', 'Template: Thin'], ['template-apply:t2', 'Template: Bold'],
  ]);
  for (const selection of [[d('b', true)], [d('a'), d('c')]]) {
    assert.ok(!contextMenuItems({ ...none, selection, can: { drawingSettings: true }, templates }).some((i) => i.id.startsWith('template-')), 'none for a locked one or two');
  }
});

test('quick toolbar colour buttons per kind', () => {
  assert.deepEqual(colourButtons({ kind: 'long-position', style: {} }).map(([, l]) => l), ['Label color', 'Profit background', 'Stop background']);
  assert.deepEqual(colourButtons({ kind: 'rectangle', style: { color: '#000000', backgroundColor: '#ffffff' } }), [['color', 'Drawing color'], ['backgroundColor', 'Fill color']]);
  assert.deepEqual(colourButtons({ kind: 'text', style: { color: '#000000', textColor: '#000000' } }), [['textColor', 'Text color']]);
});

test('quick toolbar menus: icon sizes up to 128, wide strokes up to 32, the current value always offered', () => {
  const values = (menu, kind, style) => menuChoices(menu, { kind, style }).map(([v]) => v);
  const cases = [
    ['text at 13', 'size', 'text', { fontSize: 13 }, [8, 10, 11, 12, 13, 14, 16, 18, 20, 22, 24, 28, 32, 40, 48]],
    ['icon', 'size', 'font-icon', { fontSize: 40 }, [8, 10, 11, 12, 14, 16, 18, 20, 22, 24, 28, 32, 40, 48, 64, 72, 96, 128]],
    ['trend line', 'width', 'trend-line', { width: 2 }, [1, 2, 3, 4]],
    ['brush at 5', 'width', 'brush', { width: 5 }, [1, 2, 3, 4, 5, 8, 12, 20, 32]],
    ['line style', 'lineStyle', 'trend-line', { lineStyle: 'solid' }, ['solid', 'dashed', 'dotted']],
  ];
  for (const [name, menu, kind, style, expected] of cases) assert.deepEqual(values(menu, kind, style), expected, name);
  assert.deepEqual(menuChoices('width', { kind: 'trend-line', style: { width: 3 } })[2], [3, '3px']);
});

test('simulated Market and Limit only for unlocked long and short positions over a host\'s chart', () => {
  const cases = [
    ['long, attached', 'long-position', false, true, ['market', 'limit']],
    ['short, attached', 'short-position', false, true, ['market', 'limit']],
    ['locked long', 'long-position', true, true, []],
    ['long on the journal chart', 'long-position', false, false, []],
    ['trend line, attached', 'trend-line', false, true, []],
  ];
  for (const [name, kind, locked, attached, types] of cases) assert.deepEqual(orderButtons({ kind }, { locked, attached }).map(([type]) => type), types, name);
  assert.deepEqual(orderButtons({ kind: 'long-position' }, { locked: false, attached: true }).map(([, label, title]) => [label, title]),
    [['Market', 'Place simulated market order'], ['Limit', 'Create simulated limit order']]);
});

test('a quick toolbar change becomes the kind\'s default unless a settings window is open or nothing changed', async () => {
  // A surface's floating interface over a list of records, counting history steps.
  const fakeFloating = () => {
    let drawings = [{ id: 'a', kind: 'trend-line', points: [{ time: 1, price: 2 }], style: { color: '#2962ff', width: 1, lineStyle: 'solid' } }];
    const steps = [];
    return {
      steps,
      snapshot: () => ({ drawings: [...drawings], scopes: {} }),
      byId: (id) => drawings.find((d) => d.id === id) ?? null,
      show: (records) => {
        drawings = drawings.map((d) => records.find((r) => r.id === d.id) ?? d);
      },
      commit: (before) => steps.push(before),
    };
  };
  const cases = [
    ['width 3', [['width', 3]], false, [['trend-line', 3]]],
    ['colour, settings window open', [['color', '#f23645']], true, []],
    ['same width again', [['width', 1]], false, []],
    ['refused width', [['width', 'wide']], false, []],
  ];
  for (const [name, changes, open, saved] of cases) {
    const floating = fakeFloating();
    const defaults = [];
    const edit = createStyleEdit(floating, { settingsOpen: () => open, saveDefault: (kind, style) => defaults.push([kind, style.width]) });
    edit.begin();
    for (const [member, value] of changes) edit.preview('a', member, value);
    edit.commit('a');
    assert.equal(floating.steps.length, 1, `${name}: one history step`);
    assert.deepEqual(defaults, saved, name);
  }

  // The saved default is the style's appearance in the shared preferences; a refused save is told.
  let stored = { defaults: { rectangle: { color: '#000000' } }, favorites: [] };
  const preferences = { read: () => stored, save: async (before, after) => { stored = after; } };
  await saveDrawingDefault('trend-line', { color: '#f23645', width: 3, text: 'not appearance' }, { preferences });
  assert.deepEqual(stored.defaults, { rectangle: { color: '#000000' }, 'trend-line': { color: '#f23645', width: 3 } });
  const told = [];
  await saveDrawingDefault('trend-line', {}, { preferences: { read: () => stored, save: () => Promise.reject(new Error('disk')) }, failed: () => told.push('failed') });
  await saveDrawingDefault('trend-line', {}, { preferences: { read: () => null }, failed: () => told.push('unavailable') });
  assert.deepEqual(told, ['failed', 'unavailable']);
});

test('the limit-order draft of a position: risk over stop distance, capped by leverage; stored drafts appended', async () => {
  const { limitOrderFigures, saveLimitDraft } = await import('../../src/chart-tools/toolbar/index.js');
  const long = { kind: 'long-position', style: { stopLevel: 0.005, profitLevel: 0.01 }, points: [{ time: 1, price: 1.1 }, { time: 2, price: 1.1 }] };
  const cases = [
    ['25 % of 1,000 over 0.005', long, { side: 'Buy', entry: 1.1, quantity: 50_000 }],
    ['short, stop above', { ...long, kind: 'short-position' }, { side: 'Sell', stop: 1.105, target: 1.09 }],
    ['leverage caps the size', { ...long, style: { ...long.style, leverage: 1 } }, { quantity: 1000 / 1.1 }],
    ['money risk in lots', { ...long, style: { ...long.style, riskMode: 'money', riskAmount: 50, lotSize: 1000 } }, { quantity: 10 }],
    ['no stop level: 100 ticks', { ...long, style: {} }, { stop: 1.1 - 0.01 }],
  ];
  for (const [name, drawing, expected] of cases) {
    const figures = limitOrderFigures(drawing, { symbol: 'EURUSD', tick: 0.0001 });
    for (const [member, value] of Object.entries(expected)) assert.ok(Math.abs(figures[member] - value) < 1e-9 || figures[member] === value, `${name}: ${member} ${figures[member]}`);
  }
  const store = new Map();
  const storage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v) };
  assert.equal(saveLimitDraft(storage, { side: 'Buy' }, { id: 'x', now: new Date(0) }), null);
  assert.deepEqual(JSON.parse(store.get('quillmark.newTradeOrderDrafts.v1')), [{ type: 'limit', side: 'Buy', id: 'x', createdAt: '1970-01-01T00:00:00.000Z' }]);
  store.set('quillmark.newTradeOrderDrafts.v1', '{"not":"a list"}');
  assert.equal(saveLimitDraft(storage, { side: 'Buy' }), 'Could not save the order draft.');
});
