import test from 'node:test';
import assert from 'node:assert/strict';
import { TOOL_GROUPS } from '../../src/chart-tools/engine/index.js';
import { magnetTitle, railModel, withFavoriteToggled, withLastTool } from '../../src/chart-tools/rail/index.js';
import { menuMarkup, railMarkup } from '../../src/chart-tools/rail/rail-markup.js';
import { REMOVE_ITEMS, removeDisabled, SCOPE_MENUS } from '../../src/chart-tools/rail/rail-state.js';

const idle = { tool: null, utility: null, magnet: 'off', keep: false, scopes: {}, canUndo: false, canRedo: false, zoomDepth: 0 };

test('group buttons show the last used tool, else the first with the group icon, pressed while a tool of theirs is active', () => {
  const prefs = { lastTools: { 'Trend tools': 'ray', Patterns: 'not-a-tool' } };
  const model = railModel({ ...idle, tool: 'fib-channel' }, prefs);
  const groups = Object.fromEntries(model.groups.map((g) => [g.group, g]));
  assert.deepEqual(model.groups.map((g) => g.group), Object.keys(TOOL_GROUPS));
  assert.deepEqual([groups['Trend tools'].tool, groups['Trend tools'].icon], ['ray', 'ray']);
  assert.deepEqual([groups['Gann and Fibonacci'].tool, groups['Gann and Fibonacci'].icon, groups['Gann and Fibonacci'].pressed], ['fib-retracement', 'fib-retracement', true]);
  assert.equal(groups.Patterns.tool, 'xabcd-pattern', 'an unknown last tool gives the first');
  assert.deepEqual([groups.Icons.tool, groups.Icons.icon], ['font-icon', 'face']);
  assert.equal(model.cursor.pressed, false);
  assert.equal(railModel(idle, {}).cursor.pressed, true, 'the cursor is pressed while no tool or utility is active');
  assert.equal(railModel({ ...idle, utility: 'measure' }, {}).cursor.pressed, false);
});

test('tool choice and favourites change copies of the preferences', () => {
  const prefs = { lastTools: { Icons: 'font-icon' }, favorites: ['ray'] };
  assert.deepEqual(withLastTool(prefs, 'fib-channel').lastTools, { Icons: 'font-icon', 'Gann and Fibonacci': 'fib-channel' });
  assert.equal(withLastTool(prefs, 'nothing'), prefs);
  assert.deepEqual(withFavoriteToggled(prefs, 'ray').favorites, []);
  assert.deepEqual(withFavoriteToggled(withFavoriteToggled(prefs, 'ray'), 'arc').favorites, ['arc']);
  assert.deepEqual(prefs, { lastTools: { Icons: 'font-icon' }, favorites: ['ray'] }, 'the original is unchanged');
});

test('the magnet title, held modifiers included', () => {
  const table = [
    ['off', null, 'Magnet: Off · hold Ctrl while drawing to temporarily reverse snapping'],
    ['weak', null, 'Magnet: Weak · hold Ctrl while drawing to temporarily reverse snapping'],
    ['off', 'strong', 'Temporary strong magnet · release Ctrl to restore'],
    ['strong', 'off', 'Magnet temporarily off · release modifier to restore'],
  ];
  for (const [mode, held, title] of table) assert.equal(magnetTitle(mode, held), title);
});

test('scope menus: ticks, Lock all, and Remove items disabled by their locks', () => {
  const lockAll = SCOPE_MENUS.lock[2];
  assert.equal(lockAll.ticked({ lockDrawings: true }), false);
  assert.equal(lockAll.ticked({ lockDrawings: true, lockIndicators: true }), true);
  assert.deepEqual(lockAll.next({ lockDrawings: true }), { lockDrawings: true, lockIndicators: true });
  assert.deepEqual(lockAll.next({ lockDrawings: true, lockIndicators: true }), { lockDrawings: false, lockIndicators: false });
  const disabled = (scopes) => REMOVE_ITEMS.map((item) => removeDisabled(item, scopes));
  assert.deepEqual(disabled({}), [false, false, false]);
  // Removing both stays open while one kind is unlocked: that kind goes, the locked one stays.
  assert.deepEqual(disabled({ lockDrawings: true }), [true, false, false]);
  assert.deepEqual(disabled({ lockIndicators: true }), [false, true, false]);
  assert.deepEqual(disabled({ lockDrawings: true, lockIndicators: true }), [true, true, true]);
  assert.equal(railModel({ ...idle, scopes: { hideIndicators: true } }, {}).hide, true, 'a menu is pressed while one of its scopes is on');
});

test('rail and menu markup: undo and zoom out, stars, headings and the glyph grid', () => {
  const rail = String(railMarkup(railModel({ ...idle, canUndo: true }, {})));
  assert.match(rail, /data-action="chartToolUndo"(?![^>]*disabled)/);
  assert.match(rail, /data-action="chartToolRedo"[^>]*disabled/);
  assert.ok(!rail.includes('chartToolZoomOut'), 'no Zoom out while the zoom stack is empty');
  assert.ok(String(railMarkup(railModel({ ...idle, zoomDepth: 1 }, {}))).includes('chartToolZoomOut'));
  const menu = String(menuMarkup('group:Trend tools', { state: idle, prefs: { favorites: ['ray'] } }));
  assert.match(menu, /aria-label="Favorite Ray"[^>]*>★/);
  assert.match(menu, /aria-label="Favorite Trend line"[^>]*>☆/);
  assert.ok(menu.indexOf('Channels') < menu.indexOf('Parallel channel'));
  const icons = String(menuMarkup('group:Icons', { state: idle, prefs: {} }));
  assert.equal(icons.match(/data-action="chartToolGlyph"/g).length, 12);
  assert.ok(icons.includes('aria-label="Place ★"'));
  const remove = String(menuMarkup('remove', { state: { ...idle, scopes: { lockDrawings: true } }, prefs: {} }));
  assert.match(remove, /disabled data-index="0"/);
  assert.match(remove, /"chartRailRemove"\s+data-index="1"/);
});
