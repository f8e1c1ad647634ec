// SPDX-License-Identifier: GPL-3.0-or-later
// The page's contract with the module as the build wrote it (js/contract.js of the bundle), for the
// page's tests in Node.js. CTest gives its path; by hand, the release build's is taken.
'use strict';
const path = require('node:path');

module.exports = require(process.env.VKX_PAGE_CONTRACT ||
  path.join(__dirname, '..', '..', 'build', 'release', 'module', 'contract.js'));
