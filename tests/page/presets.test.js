// SPDX-License-Identifier: GPL-3.0-or-later
// The preset list: the store's listing becomes the names the store takes back, stepping wraps
// around, and "modified" means a value differs from the one recorded at load or save.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const presets = require('../../Resources/js/presets.js');

const listing = [
  {category: 'Custom', presets: ['My Kick', 'Vox']},
  {category: 'Bass', presets: ['Round']},
  {category: 'Custom', presets: ['Folder One']},  // a category folder that happens to be called Custom
  {category: 'Empty', presets: []},
  {category: 7, presets: ['x']},
  null,
  {category: 'Drums', presets: ['Punchy Snare', '', 3]},
];

test('the listing gives the store names: bare for the uncategorised group, category/name otherwise', () => {
  const groups = presets.readPresetList(listing);
  assert.deepEqual(groups.map((g) => [g.category, g.presets.map((p) => p.storeName)]), [
    ['Custom', ['My Kick', 'Vox']],
    ['Bass', ['Bass/Round']],
    ['Custom', ['Custom/Folder One']],
    ['Drums', ['Drums/Punchy Snare']],
  ]);
  // Without uncategorised presets the first group is a folder.
  assert.deepEqual(presets.flatten(presets.readPresetList([{category: 'Bass', presets: ['Round']}])), ['Bass/Round']);
  for (const answer of [null, {}, 'x', []]) assert.deepEqual(presets.readPresetList(answer), []);
});

test('stepping through the presets wraps at both ends and starts from either end without a preset', () => {
  const groups = presets.readPresetList(listing);
  const cases = [
    ['My Kick', 1, 'Vox'], ['Vox', 1, 'Bass/Round'], ['Drums/Punchy Snare', 1, 'My Kick'],
    ['My Kick', -1, 'Drums/Punchy Snare'], [null, 1, 'My Kick'], [null, -1, 'Drums/Punchy Snare'], ['Gone', 1, 'My Kick'],
  ];
  for (const [from, delta, to] of cases) assert.equal(presets.neighbour(groups, from, delta), to, `${from} ${delta}`);
  assert.equal(presets.neighbour([], 'My Kick', 1), null);
});

test('the loaded preset is modified when a recorded value differs from the current one', () => {
  assert.equal(presets.readLoadedPreset(null), null);
  assert.equal(presets.readLoadedPreset({name: ''}), null);
  const loaded = presets.readLoadedPreset({name: 'Drums/Punchy Snare', values: {100: 0.5, 101: 0.25, x: 1, 102: 'no'}});
  assert.deepEqual([...loaded.values], [[100, 0.5], [101, 0.25]]);
  const now = new Map([[100, 0.5], [101, 0.25]]);
  assert.equal(presets.isModified(loaded, (id) => now.get(id)), false);
  now.set(101, 0.25 + 1e-9);  // a value the host rounded
  assert.equal(presets.isModified(loaded, (id) => now.get(id)), false);
  now.set(101, 0.3);
  assert.equal(presets.isModified(loaded, (id) => now.get(id)), true);
  assert.equal(presets.isModified(null, () => 0), false);
  assert.deepEqual(presets.splitName('Drums/Punchy Snare'), {category: 'Drums', name: 'Punchy Snare'});
  assert.deepEqual(presets.splitName('My Kick'), {category: 'Custom', name: 'My Kick'});
});

test('a name typed to save as is trimmed, and names the store would refuse are caught first', () => {
  const cases = [
    [' My Kick ', 'My Kick'], ['Drums / Big Snare', 'Drums/Big Snare'], ['.hidden', '.hidden'],
    ['', null], ['   ', null], ['a/', null], ['/a', null], ['a//b', null], ['..', null], ['a/../b', null],
    ['a\\b', null], ['C:/x', null], ['a/b/c', null],
  ];
  for (const [text, name] of cases) assert.equal(presets.cleanSaveName(text), name, JSON.stringify(text));
});
