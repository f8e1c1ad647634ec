// SPDX-License-Identifier: GPL-3.0-or-later
// The arithmetic of the control gestures: vertical drag (Shift ten times finer), arrow and Page keys,
// the wheel; lists and switches move by whole entries.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {parameters} = require('./page-contract.js');
const controls = require('../../Resources/js/controls.js');

const p = (id) => parameters.find((q) => q.id === id);
const close = (a, b) => Math.abs(a - b) < 1e-12;

test('a drag moves the value by the distance, ten times finer with Shift, within 0..1', () => {
  assert.ok(close(controls.dragValue(0.5, 22, false, 220), 0.6));
  assert.ok(close(controls.dragValue(0.5, 22, true, 220), 0.51));
  assert.ok(close(controls.dragValue(0.5, -110, false, 220), 0));
  assert.equal(controls.dragValue(0.9, 1000, false, 220), 1);
  assert.equal(controls.dragValue(0.1, -1000, true, 220), 0);
});

test('keys step a range by a hundredth, Shift a thousandth, Page a tenth; Home and End go to the ends', () => {
  const threshold = p(100);
  const cases = [
    ['ArrowUp', false, 0.51], ['ArrowRight', false, 0.51], ['ArrowDown', false, 0.49], ['ArrowLeft', true, 0.499],
    ['PageUp', false, 0.6], ['PageDown', false, 0.4], ['Home', false, 0], ['End', false, 1],
  ];
  for (const [key, shift, expected] of cases) assert.ok(close(controls.keyStepValue(threshold, 0.5, key, shift), expected), key);
  assert.equal(controls.keyStepValue(threshold, 0.5, 'KeyA', false), null);
  assert.equal(controls.keyStepValue(threshold, 0.995, 'ArrowUp', false), 1);
});

test('lists and switches step by one entry and stop at the ends', () => {
  const style = p(106);
  assert.equal(controls.keyStepValue(style, 1 / 3, 'ArrowUp', false), 2 / 3);
  assert.equal(controls.keyStepValue(style, 1, 'ArrowUp', false), 1);
  assert.equal(controls.keyStepValue(style, 0, 'ArrowDown', false), 0);
  assert.equal(controls.keyStepValue(style, 1 / 3, 'PageDown', true), 0);
  assert.equal(controls.keyStepValue(p(111), 0, 'ArrowRight', false), 1);
  assert.equal(controls.wheelValue(style, 0, -100, false), 1 / 3);
  assert.equal(controls.wheelValue(style, 0, 0, false), 0);
});

test('a wheel notch moves a range by a fiftieth, Shift by a five-hundredth; a fling is capped', () => {
  assert.ok(close(controls.wheelValue(p(100), 0.5, -100, false), 0.52));
  assert.ok(close(controls.wheelValue(p(100), 0.5, 100, true), 0.498));
  assert.ok(close(controls.wheelValue(p(100), 0.5, -5000, false), 0.56));
  assert.equal(controls.isBipolar(p(115)), true);
  assert.equal(controls.isBipolar(p(100)), false);
});
