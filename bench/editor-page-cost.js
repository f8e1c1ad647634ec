// SPDX-License-Identifier: GPL-3.0-or-later
// What the open editor page costs in Chromium, the Windows browser's engine: the page's main-thread
// time per second (scripts, style, layout, painting tasks) while it polls the meters every frame with
// every display running, the polls per second it makes, and the CPU of all the browser's processes.
// The stand-in module answers the page functions with a moving signal, so this measures the page and
// the engine, not the module. Headless Chromium draws without a GPU, so its processes' CPU is higher
// than a browser with one would need.
//   node bench/editor-page-cost.js --chromium PATH --page index.html [--seconds 5]
'use strict';
const fs = require('fs');
const path = require('path');
const {pathToFileURL} = require('url');
const {launch, standInScript, openPage} = require('../tests/page/devtools-pipe.js');

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at >= 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
};

// CPU seconds (user + system) of a process and all its descendants, from /proc.
function treeCpuSeconds(rootPid) {
  const ticks = Number(require('child_process').execFileSync('getconf', ['CLK_TCK'], {encoding: 'utf8'}));
  const children = new Map();
  const cpu = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try { stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8'); } catch (error) { continue; }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const parent = Number(fields[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
    cpu.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / ticks);
  }
  let total = 0;
  const stack = [rootPid];
  while (stack.length) {
    const pid = stack.pop();
    total += cpu.get(pid) || 0;
    stack.push(...(children.get(pid) || []));
  }
  return total;
}

async function main() {
  const chromium = option('--chromium', 'chromium');
  const page = path.resolve(option('--page', 'build/release/VandrelKX.vst3/Contents/Resources/index.html'));
  const seconds = Number(option('--seconds', '5'));
  const browser = await launch(chromium);
  try {
    const send = browser.pageSend;
    await send('Page.enable');
    const script = standInScript(path.dirname(page), {}) +
      // Every display busy: Spectral, Multiband with six bands, Character, Auto Gain, the sidechain.
      'for (const [id, v] of [[400, 1], [500, 1], [501, 1], [300, 1], [503, 1], [112, 1]]) window.__standIn.setValue(id, v);\n';
    const opened = Date.now();
    const {ready} = await openPage(browser, pathToFileURL(page).href, script, 1280, 640, 1);
    if (!ready) throw new Error('the page did not start');
    const started = Date.now() - opened;
    await send('Performance.enable', {timeDomain: 'timeTicks'});
    await new Promise((r) => setTimeout(r, 1500));
    const metrics = async () => Object.fromEntries((await send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    const polls = async () => (await send('Runtime.evaluate', {expression: `__standIn.state.calls.filter((c) => c.name === 'getKxMeters').length`, returnByValue: true})).result.value;
    const [m0, p0, c0, t0] = [await metrics(), await polls(), treeCpuSeconds(browser.pid), process.hrtime.bigint()];
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const [m1, p1, c1, t1] = [await metrics(), await polls(), treeCpuSeconds(browser.pid), process.hrtime.bigint()];
    const wall = Number(t1 - t0) / 1e9;
    const perSecond = (name) => ((m1[name] - m0[name]) / wall) * 1000;
    console.log(`page start (navigate to started, stand-in module): ${started} ms`);
    console.log(`meter polls per second: ${((p1 - p0) / wall).toFixed(1)}`);
    console.log(`page main thread per second: ${perSecond('TaskDuration').toFixed(1)} ms ` +
      `(script ${perSecond('ScriptDuration').toFixed(1)} ms, style ${perSecond('RecalcStyleDuration').toFixed(1)} ms, ` +
      `layout ${perSecond('LayoutDuration').toFixed(1)} ms)`);
    console.log(`layouts per second: ${((m1.LayoutCount - m0.LayoutCount) / wall).toFixed(1)}`);
    console.log(`all browser processes: ${(((c1 - c0) / wall) * 100).toFixed(1)} % of one core (software drawing)`);
  } finally {
    await browser.close();
  }
}

main().catch((error) => { console.error(error.stack || error); process.exitCode = 1; });
