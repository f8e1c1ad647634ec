// SPDX-License-Identifier: GPL-3.0-or-later
// The page's tests stand on the contract the build writes: the stand-in module answers exactly the
// page functions the module binds, and a name the module does not have is a fault of the page.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const contract = require('./page-contract.js');
const {createBridge} = require('../../Resources/js/bridge.js');
const standIn = require('./stand-in-bridge.js');

test('the stand-in module answers the functions the module binds, no more and no fewer', () => {
  const module = standIn.createModule(contract.parameters);
  assert.deepEqual(Object.keys(module.functions).sort(), Object.keys(contract.functions).sort());
  for (const [name, bound] of Object.entries(contract.functions)) assert.equal(bound, name);
});

test('a page function missing from the contract is refused at once, one the module left out answers nothing', async () => {
  const bridge = createBridge({});
  assert.throws(() => bridge.call(contract.functions.getKxMeterz), TypeError);
  assert.equal(await bridge.call(contract.functions.getKxMeters), undefined);
});
