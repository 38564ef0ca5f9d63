import test from 'node:test';
import assert from 'node:assert/strict';
import { DEFAULT_SECTIONS, deepCopy } from '../../src/lib/index.js';
import {
  SECTION_LOCKED_TEXT, SECTION_NAME_MISSING_TEXT, addSection, defaultSections, deleteSection, moveSection,
  newSectionId, renameSection, sectionRows,
} from '../../src/settings/sections.js';

const defaults = () => deepCopy(DEFAULT_SECTIONS);
const ids = (list) => list.map((s) => s.id);

test('rows: locked sections cannot move or be deleted, and nothing moves above them', () => {
  const rows = sectionRows(defaults());
  const pick = (i) => [rows[i].id, rows[i].locked, rows[i].canMoveUp, rows[i].canMoveDown, rows[i].canDelete];
  assert.deepEqual(pick(0), ['executed', true, false, false, false]);
  assert.deepEqual(pick(1), ['annotated', true, false, false, false]);
  assert.deepEqual(pick(2), ['m1', false, false, true, true]);
  assert.deepEqual(pick(rows.length - 1), ['mo1', false, true, false, true]);
  assert.equal(rows[1].recommended, true);
});

test('moves: swaps with the neighbour unless either is locked or there is none', () => {
  const cases = [
    [2, 1, ['executed', 'annotated', 'm3', 'm1']],
    [3, -1, ['executed', 'annotated', 'm3', 'm1']],
    [2, -1, null],
    [1, 1, null],
    [0, -1, null],
    [14, 1, null],
    [99, 1, null],
  ];
  for (const [index, dir, expected] of cases) {
    const moved = moveSection(defaults(), index, dir);
    assert.deepEqual(moved && ids(moved).slice(0, 4), expected, `${index} ${dir}`);
  }
});

test('moves and renames address rows of the normalised list the card shows', () => {
  // Stored out of order: the card shows executed, annotated first, so row 2 is m5.
  const stored = [{ id: 'm5', label: '5 min chart' }, { id: 'annotated', label: 'x' }, { id: 'executed', label: 'y' }];
  assert.equal(renameSection(stored, 2, ' Five ')[2].label, 'Five');
  assert.deepEqual(ids(moveSection([...stored, { id: 'h1', label: 'h' }], 3, -1)), ['executed', 'annotated', 'h1', 'm5']);
});

test('renames: trimmed; blanks keep the old label; locked sections refuse', () => {
  const cases = [
    [2, '  One minute ', 'One minute'],
    [2, '   ', null],
    [2, '', null],
    [0, 'Executed!', null],
    [1, 'Annotated!', null],
    [40, 'x', null],
  ];
  for (const [index, label, expected] of cases) {
    const renamed = renameSection(defaults(), index, label);
    assert.equal(renamed && renamed[index].label, expected, JSON.stringify([index, label]));
  }
});

test('delete remembers label and index; reset brings the section back and keeps the memory', () => {
  const removed = deleteSection(defaults(), { old: { label: 'Old', index: 5 } }, 2);
  assert.equal(removed.toast, 'Section removed');
  assert.ok(!ids(removed.sections).includes('m1'));
  assert.deepEqual(removed.removedSectionLabels, { old: { label: 'Old', index: 5 }, m1: { label: '1 min chart', index: 2 } });
  const reset = defaultSections();
  assert.deepEqual(reset.find((s) => s.id === 'm1'), { id: 'm1', label: '1 min chart', timeframe: '1', recommended: false });
  assert.deepEqual(ids(reset), ids(DEFAULT_SECTIONS));
  reset[2].label = 'changed';
  assert.equal(DEFAULT_SECTIONS[2].label, '1 min chart', 'the reset copy is not the defaults themselves');
  assert.deepEqual(deleteSection(defaults(), {}, 0), { error: SECTION_LOCKED_TEXT });
  assert.deepEqual(deleteSection(defaults(), {}, 1), { error: SECTION_LOCKED_TEXT });
  assert.equal(deleteSection(defaults(), {}, 99), null);
});

test('add: a blank name is refused; a name becomes a custom section without a timeframe', () => {
  assert.deepEqual(addSection(defaults(), '  '), { error: SECTION_NAME_MISSING_TEXT });
  const random = () => 35 / 36;
  const added = addSection(defaults(), ' 30 sec chart ', { now: 36 ** 3, random });
  assert.equal(added.toast, 'Section added!');
  assert.deepEqual(added.sections.at(-1), { id: 'custom_1000zzzz', label: '30 sec chart', recommended: false });
  assert.match(newSectionId(), /^custom_[0-9a-z]+$/);
});
