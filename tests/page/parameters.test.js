// SPDX-License-Identifier: GPL-3.0-or-later
// The page's edits reach the module as the host expects them: every gesture is bracketed by beginEdit
// and endEdit, each new value goes to setParamNormalized and performEdit, nothing is sent for a value
// that did not change, and changes the module announces reach the page's store.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {parameters} = require('./page-contract.js');
const {createBridge} = require('../../Resources/js/bridge.js');
const {ParameterStore, ParameterEditor, WheelGestures, loadParameterValues} = require('../../Resources/js/parameters.js');
const standIn = require('./stand-in-bridge.js');

function fixture() {
  const win = {};
  const module = standIn.install(win, standIn.createModule(parameters));
  const store = new ParameterStore();
  win.notifyParameterChange = (object) => store.applyObject(object, 'module');
  const bridge = createBridge(win);
  const editor = new ParameterEditor(bridge, store);
  const settle = () => new Promise((resolve) => setTimeout(resolve, 5));
  const calls = (...names) => module.state.calls.filter((c) => names.includes(c.name)).map((c) => [c.name, ...c.args]);
  return {win, module, store, bridge, editor, settle, calls};
}

test('a drag is one gesture: begin, then set and perform for every new value, then end', async () => {
  const {editor, module, settle, calls} = fixture();
  editor.begin(100);
  editor.perform(100, 0.71);
  editor.perform(100, 0.71);  // no change: nothing sent
  editor.perform(100, 0.73);
  editor.begin(100);          // a second begin inside the gesture is not sent
  editor.end(100);
  editor.end(100);            // nor a second end
  await settle();
  assert.deepEqual(calls('beginEdit', 'setParamNormalized', 'performEdit', 'endEdit'), [
    ['beginEdit', 100],
    ['setParamNormalized', 100, 0.71], ['performEdit', 100, 0.71],
    ['setParamNormalized', 100, 0.73], ['performEdit', 100, 0.73],
    ['endEdit', 100],
  ]);
  assert.deepEqual(module.state.hostEdits, [['begin', 100], ['perform', 100, 0.71], ['perform', 100, 0.73], ['end', 100]]);
  assert.equal(module.value(100), 0.73);
});

test('a click, a typed value or a key is a whole gesture; a value already set sends nothing', async () => {
  const {editor, settle, calls} = fixture();
  assert.equal(editor.edit(106, 0.7), true);   // a list value snaps to its entry: 2/3
  assert.equal(editor.edit(106, 2 / 3), false);
  assert.equal(editor.edit(111, 1), false);    // Stereo Link is on already
  assert.equal(editor.edit(2001, 0.5), false); // no such parameter
  assert.equal(editor.perform(100, 0.5), false, 'a value outside a gesture is refused');
  await settle();
  assert.deepEqual(calls('beginEdit', 'setParamNormalized', 'performEdit', 'endEdit'), [
    ['beginEdit', 106], ['setParamNormalized', 106, 2 / 3], ['performEdit', 106, 2 / 3], ['endEdit', 106],
  ]);
});

test('a wheel burst is one gesture that ends after a quiet spell, or when the page ends them all', async () => {
  const {editor, module, settle} = fixture();
  const wheel = new WheelGestures(editor, 20);
  wheel.step(101, 0.5);
  wheel.step(101, 0.52);
  wheel.step(102, 0.7);
  await settle();
  assert.deepEqual(module.state.hostEdits.map((e) => e[0] + e[1]), ['begin101', 'perform101', 'perform101', 'begin102', 'perform102']);
  wheel.finishAll();
  await settle();
  assert.deepEqual(module.state.hostEdits.slice(5), [['end', 101], ['end', 102]]);
  wheel.step(103, 0.1);
  await new Promise((resolve) => setTimeout(resolve, 60));
  assert.deepEqual(module.state.hostEdits.slice(-1), [['end', 103]]);
});

test('the page subscribes to every parameter before it reads their values', async () => {
  const {module, store, bridge, settle} = fixture();
  module.setValue(100, 0.25);
  module.setValue(2129, 1);
  assert.equal(await loadParameterValues(bridge, store), 2);
  const names = module.state.calls.map((c) => c.name);
  assert.equal(names.filter((n) => n === 'subscribeParameter').length, 95);
  assert.ok(names.lastIndexOf('subscribeParameter') < names.indexOf('getParameterObjects'));
  assert.equal(store.get(100), 0.25);
  assert.equal(store.get(2129), 1);
  // From now on the host's automation moves the page's values.
  module.setValue(101, 0.9);
  await settle();
  assert.equal(store.get(101), 0.9);
  assert.equal(store.text(101), '14.82');  // 20 ^ 0.9
});

test('the store takes only well-formed parameter objects', () => {
  const store = new ParameterStore();
  const seen = [];
  store.onChange(100, (n, source) => seen.push([n, source]));
  const cases = [null, 5, {}, {info: {id: 100}}, {info: {id: 100}, normalized: 'x'}, {info: {id: 100}, normalized: NaN},
    {info: {id: 2001}, normalized: 0.5}, {info: {id: 100}, normalized: 0.7}];
  for (const object of cases) assert.equal(store.applyObject(object, 'module'), false, JSON.stringify(object));
  assert.equal(store.applyObject({info: {id: 100}, normalized: 1.5}, 'module'), true);
  assert.deepEqual(seen, [[1, 'module']]);
  assert.equal(store.applyObjects(null), 0);
  assert.equal(store.applyObjects([null, {info: {id: 101}, normalized: 0}]), 1);
});
