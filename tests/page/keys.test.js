// SPDX-License-Identifier: GPL-3.0-or-later
// Keys the page does not use reach the host as forwardKeyToHost's [down, vk, extended, repeat, alt,
// ctrl]; keys typed into a field, Tab, and keys a focused control handled stay in the page.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const contract = require('./page-contract.js');
const keys = require('../../Resources/js/keys.js');

test('physical keys map to their virtual-key codes, with the extended ones marked', () => {
  const cases = [
    ['KeyA', 65], ['KeyZ', 90], ['Digit0', 48], ['Digit9', 57], ['Numpad5', 101], ['F1', 112], ['F10', 121], ['F24', 135],
    ['Space', 32], ['Enter', 13], ['Escape', 27], ['ArrowLeft', 37], ['Delete', 46], ['Comma', 188], ['Slash', 191],
    ['F25', 0], ['Fn', 0], ['', 0], ['KeyAB', 0],
  ];
  for (const [code, vk] of cases) assert.equal(keys.virtualKey(code), vk, code);
  const event = (code, more) => Object.assign({code, repeat: false, altKey: false, ctrlKey: false}, more);
  assert.deepEqual(keys.hostKeyArguments(event('Space'), true), [1, 32, 0, 0, 0, 0]);
  assert.deepEqual(keys.hostKeyArguments(event('Space', {repeat: true}), true), [1, 32, 0, 1, 0, 0]);
  assert.deepEqual(keys.hostKeyArguments(event('ArrowUp'), false), [0, 38, 1, 0, 0, 0]);
  assert.deepEqual(keys.hostKeyArguments(event('KeyF', {altKey: true, ctrlKey: true}), true), [1, 70, 0, 0, 1, 1]);
  assert.deepEqual(keys.hostKeyArguments(event('ControlRight', {ctrlKey: true}), true), [1, 17, 1, 0, 0, 1]);
  assert.equal(keys.hostKeyArguments(event('Unidentified'), true), null);
});

// Targets that answer closest() as the DOM would for the element's kind.
const target = (...matches) => ({closest: (selector) => (selector.split(',').some((s) => matches.includes(s.trim())) ? {} : null)});
const key = (code, more) => Object.assign({code, key: code, defaultPrevented: false, repeat: false, altKey: false, ctrlKey: false}, more);

test('keys typed into fields, Tab and keys a control used stay in the page; the rest go to the host', () => {
  const stays = [
    [key('KeyA'), target('input')], [key('Space'), target('textarea')], [key('ArrowDown'), target('select')],
    [key('Tab'), target()], [key('ArrowUp', {defaultPrevented: true}), target()],
    [key('Space'), target('button')], [key('Enter'), target('[role="switch"]')],
  ];
  for (const [event, t] of stays) assert.equal(keys.keyStaysInPage(event, t), true, event.code);
  const goes = [[key('Space'), target()], [key('KeyA'), target('button')], [key('ArrowUp'), target()], [key('F5'), null]];
  for (const [event, t] of goes) assert.equal(keys.keyStaysInPage(event, t), false, event.code);
});

test('a release is forwarded only for a press that was', () => {
  const sent = [];
  // The bridge's call(name, ...arguments): the module receives the arguments as one array.
  const forwarder = new keys.HostKeyForwarder({call: (name, ...args) => sent.push([name, args])});
  assert.equal(forwarder.keyDown(key('Space'), target()), true);
  assert.equal(forwarder.keyDown(key('KeyA'), target('input')), false);
  assert.equal(forwarder.keyUp(key('KeyA')), false);
  assert.equal(forwarder.keyUp(key('Space')), true);
  assert.equal(forwarder.keyUp(key('Space')), false);
  assert.deepEqual(sent, [['forwardKeyToHost', [1, 32, 0, 0, 0, 0]], ['forwardKeyToHost', [0, 32, 0, 0, 0, 0]]]);
});
