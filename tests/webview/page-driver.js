// SPDX-License-Identifier: GPL-3.0-or-later
// Runs page scripts for the bridge tests. One JSON command per input line:
//   {"document": [scripts]}  starts a fresh document and runs the scripts in order
//   {"eval": script}         runs a script in the current document
// Output lines: {"posted": text} for every window.__post(text), {"report": value} for every
// report(value), {"error": text} for a script that threw, and {"done": true} once the command's
// script and every promise reaction it set off have run.
'use strict';
const vm = require('vm');
const readline = require('readline');

const emit = (value) => process.stdout.write(JSON.stringify(value) + '\n');
let page = null;

function run(script) {
  try {
    vm.runInContext(script, page);
  } catch (error) {
    emit({error: String(error)});
  }
}

const lines = readline.createInterface({input: process.stdin});
lines.on('line', (line) => {
  const command = JSON.parse(line);
  if (command.document) {
    const sandbox = {
      __post: (text) => emit({posted: text}),
      report: (value) => emit({report: JSON.parse(JSON.stringify(value))}),
    };
    sandbox.window = sandbox;
    page = vm.createContext(sandbox);
    command.document.forEach(run);
  } else {
    run(command.eval);
  }
  setImmediate(() => emit({done: true}));
});
