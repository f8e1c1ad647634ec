// SPDX-License-Identifier: GPL-3.0-or-later
// The size menu's window entries are window sizes on the screen: offered when their logical size at
// the scale in effect is allowed, ticked when they are the window's size, asking for the logical size.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const contract = require('./page-contract.js');
const {windowEntries} = require('../../Resources/js/window-sizes.js');

const limits = contract.uiSize;
// getUiSize's answer with a view open, at a scale and a logical size.
const report = (scale, width, height) => ({scale, width, height, minWidth: 1140, minHeight: 560,
  maxWidth: Math.min(Math.floor(3840 / scale + 1e-9), 3840), maxHeight: Math.min(Math.floor(2400 / scale + 1e-9), 2400),
  defaultWidth: 1280, defaultHeight: 640});
const label = (e) => `${e.width}x${e.height}`;

test('the entries offered, the one ticked and the default, at each scale and window size', () => {
  const cases = [
    // scale, logical size, entries offered, ticked, marked default
    [1, 1280, 640, ['1140x560', '1280x640', '1440x720', '1600x800', '1920x960', '2560x1280', '3840x1920'], ['1280x640'], ['1280x640']],
    // 3840 x 1920 on the screen is 2560 x 1280 at 150 %, which fits; 1140 x 560 would be below the minimum.
    [1.5, 1280, 640, ['1920x960', '2560x1280', '3840x1920'], ['1920x960'], ['1920x960']],
    [1.25, 1280, 640, ['1440x720', '1600x800', '1920x960', '2560x1280', '3840x1920'], ['1600x800'], ['1600x800']],
    [0.75, 1280, 640, ['1140x560', '1280x640', '1440x720', '1600x800', '1920x960', '2560x1280'], [], []],
    // A window the window manager made 1500 x 800: no entry is its size.
    [1, 1500, 800, ['1140x560', '1280x640', '1440x720', '1600x800', '1920x960', '2560x1280', '3840x1920'], [], ['1280x640']],
    [2, 1280, 640, ['2560x1280', '3840x1920'], ['2560x1280'], ['2560x1280']],
  ];
  for (const [scale, width, height, offered, ticked, isDefault] of cases) {
    const entries = windowEntries(report(scale, width, height), limits);
    const at = `scale ${scale}, ${width} x ${height}`;
    assert.deepEqual(entries.map(label), offered, at);
    assert.deepEqual(entries.filter((e) => e.checked).map(label), ticked, at);
    assert.deepEqual(entries.filter((e) => e.isDefault).map(label), isDefault, at);
  }
});

test('an entry asks for the logical size that gives its window size at the scale', () => {
  const at = (scale, width) => windowEntries(report(scale, 1280, 640), limits).find((e) => e.width === width);
  assert.deepEqual([at(1.5, 3840).logicalWidth, at(1.5, 3840).logicalHeight], [2560, 1280]);
  assert.deepEqual([at(1.25, 1440).logicalWidth, at(1.25, 1440).logicalHeight], [1152, 576]);
  assert.deepEqual([at(0.75, 1140).logicalWidth, at(0.75, 1140).logicalHeight], [1520, 747]);
});

test('before the module has answered, the contract\'s limits and scale 1 hold and nothing is ticked', () => {
  const entries = windowEntries({}, limits);
  assert.equal(entries.length, 7);
  assert.deepEqual(entries.filter((e) => e.checked), []);
  assert.deepEqual(entries.filter((e) => e.isDefault).map(label), ['1280x640']);
});
