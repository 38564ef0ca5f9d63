import test from 'node:test';
import assert from 'node:assert/strict';
import { applyPathEdit } from '../../src/lib/path-edits.js';

const cases = [
  ['set creates the objects on the way', { x: 1 }, { path: ['a', 'b'], value: 2 }, { x: 1, a: { b: 2 } }],
  ['remove deletes the member', { a: { b: 2, c: 3 } }, { path: ['a', 'b'], remove: true }, { a: { c: 3 } }],
  ['addItem appends', { f: ['a'] }, { path: ['f'], addItem: 'b' }, { f: ['a', 'b'] }],
  ['addItem of a held value keeps the list', { f: ['a', 'b'] }, { path: ['f'], addItem: 'a' }, { f: ['a', 'b'] }],
  ['addItem starts a missing list', {}, { path: ['p', 'f'], addItem: 'a' }, { p: { f: ['a'] } }],
  ['addItem replaces a member that is not a list', { f: 'a' }, { path: ['f'], addItem: 'a' }, { f: ['a'] }],
  ['removeItem takes every equal value', { f: ['a', { k: 1 }, 'a'] }, { path: ['f'], removeItem: 'a' }, { f: [{ k: 1 }] }],
  ['removeItem compares whole values', { f: [{ k: 1 }, { k: 2 }] }, { path: ['f'], removeItem: { k: 1 } }, { f: [{ k: 2 }] }],
  ['removeItem of a missing list adds nothing', { x: 1 }, { path: ['f'], removeItem: 'a' }, { x: 1 }],
  ['removeItem leaves a member that is not a list', { f: 'a' }, { path: ['f'], removeItem: 'a' }, { f: 'a' }],
  ['putEntry replaces the entry of its id in place', { f: [{ id: 'a', n: 1 }, { id: 'b' }] }, { path: ['f'], putEntry: { id: 'a', n: 9 } }, { f: [{ id: 'a', n: 9 }, { id: 'b' }] }],
  ['putEntry appends a new id', { f: [{ id: 'a' }] }, { path: ['f'], putEntry: { id: 'b' } }, { f: [{ id: 'a' }, { id: 'b' }] }],
  ['putEntry drops later entries of its id', { f: [{ id: 'a' }, 'x', { id: 'a', n: 2 }] }, { path: ['f'], putEntry: { id: 'a', n: 3 } }, { f: [{ id: 'a', n: 3 }, 'x'] }],
  ['putEntry replaces a member that is not a list', { f: { id: 'a' } }, { path: ['f'], putEntry: { id: 'a' } }, { f: [{ id: 'a' }] }],
  ['removeEntry takes every entry of the id', { f: [{ id: 'a' }, { id: 'b' }, { id: 'a', n: 1 }] }, { path: ['f'], removeEntry: 'a' }, { f: [{ id: 'b' }] }],
  ['removeEntry leaves other values', { f: ['a', { id: 1 }, { id: 'b' }] }, { path: ['f'], removeEntry: 'a' }, { f: ['a', { id: 1 }, { id: 'b' }] }],
  ['removeEntry of a missing list adds nothing', { x: 1 }, { path: ['f'], removeEntry: 'a' }, { x: 1 }],
];

for (const [name, before, edit, after] of cases) {
  test(`path edit: ${name}`, () => {
    const doc = structuredClone(before);
    applyPathEdit(doc, edit);
    assert.deepEqual(doc, after);
  });
}
