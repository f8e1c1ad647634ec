// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the editor page in headless Chromium with the stand-in bridge at the smallest, the default
// and the largest window size, each at scale 1 and 2, and checks what a user would see: no console
// error or failed load, every one of the 95 parameters with exactly one control inside its group's
// section, no scroll bars, no control cut off by its panel or lying over another, text contrast of at
// least 4.5:1, and no layout change while the meters run. Writes a screenshot of each case.
//   node chromium-page-check.js --chromium PATH --page index.html --out FOLDER
'use strict';
const fs = require('fs');
const path = require('path');
const {pathToFileURL} = require('url');
const {launch, standInScript, option, openPage} = require('./devtools-pipe.js');
const {inspectPage} = require('./page-inspection.js');

const sizes = [[1140, 560], [1280, 640], [3840, 2400]];
const scales = [1, 2];


// Runs in the page: the boxes of the controls and of the menu items the end-to-end test uses (the
// size menu is opened for that and closed again).
async function layoutPlaces() {
  const box = (e) => { const b = e.getBoundingClientRect(); return {x: b.left, y: b.top, width: b.width, height: b.height}; };
  const places = {params: {}, parts: {}};
  for (const c of document.querySelectorAll('[data-param]')) {
    const face = c.querySelector('.knob-face') || c;
    places.params[c.dataset.param] = box(face);
  }
  const named = {nextPreset: '.icon-button[aria-label="Next preset"]', presetName: '.preset-button', sizeButton: '.size-button',
    inputMeterLeft: '.io-meters .meter-group:first-child .meter:first-child .meter-track', grMeterLeft: '.gr-group .meter:first-child .meter-track'};
  for (const [name, selector] of Object.entries(named)) places.parts[name] = box(document.querySelector(selector));
  document.querySelector('.size-button').click();
  for (const item of document.querySelectorAll('.size-menu .menu-item')) {
    const text = item.querySelector('.menu-item-text').textContent;
    if (text === '150%') places.parts.scale150 = box(item);
  }
  document.querySelector('.size-button').click();
  return places;
}

async function checkCase(browser, url, script, [width, height], scale, outFolder, expectedIds) {
  const name = `${width}x${height}@${scale}`;
  const failures = [];
  const errors = [];
  const off = browser.on((m) => {
    if (m.sessionId !== browser.sessionId) return;
    if (m.method === 'Runtime.exceptionThrown') errors.push(m.params.exceptionDetails.exception
      ? m.params.exceptionDetails.exception.description : m.params.exceptionDetails.text);
    if (m.method === 'Runtime.consoleAPICalled' && (m.params.type === 'error' || m.params.type === 'assert'))
      errors.push(m.params.args.map((a) => a.value || a.description).join(' '));
    if (m.method === 'Log.entryAdded' && m.params.entry.level === 'error') errors.push(`${m.params.entry.text} ${m.params.entry.url || ''}`);
  });
  const send = browser.pageSend;
  const {identifier, ready} = await openPage(browser, url, script, width, height, scale);
  if (!ready) failures.push('the page did not finish starting');
  // Let the meters run for a moment, then look.
  await new Promise((r) => setTimeout(r, 700));
  const evaluate = async () => {
    const answer = await send('Runtime.evaluate', {expression: `(${inspectPage.toString()})()`, returnByValue: true});
    if (answer.exceptionDetails) throw new Error(`inspecting the page failed: ${answer.exceptionDetails.text}`);
    return answer.result.value;
  };
  const first = await evaluate();
  await new Promise((r) => setTimeout(r, 500));
  const second = await evaluate();

  const counts = new Map();
  for (const id of first.ids) counts.set(id, (counts.get(id) || 0) + 1);
  for (const id of expectedIds) if (counts.get(id) !== 1) failures.push(`parameter ${id} has ${counts.get(id) || 0} controls`);
  for (const id of counts.keys()) if (!expectedIds.includes(id)) failures.push(`control for unknown parameter ${id}`);
  for (const s of first.sections) if (s.group !== s.section) failures.push(`parameter ${s.id} (${s.group}) sits in the ${s.section} section`);
  if (first.scroll.width > first.scroll.clientWidth || first.scroll.height > first.scroll.clientHeight)
    failures.push(`the page scrolls: ${JSON.stringify(first.scroll)}`);
  failures.push(...first.problems);
  if (first.lowContrast.length) failures.push(`low contrast: ${first.lowContrast.join(', ')}`);
  if (first.layout !== second.layout) failures.push('the layout moved while the meters ran');
  if (!(second.meterCalls > first.meterCalls)) failures.push('the meters were not polled');
  failures.push(...errors.map((e) => `console: ${e}`));

  // At the default size, where the end-to-end test in WebKitGTK points and clicks: the centres of
  // the controls and of the parts it uses, in logical pixels.
  if (width === 1280 && height === 640 && scale === 1) {
    const places = await send('Runtime.evaluate', {expression: `(${layoutPlaces.toString()})()`, returnByValue: true, awaitPromise: true});
    fs.writeFileSync(path.join(outFolder, 'layout-1280x640.json'), JSON.stringify(places.result.value, null, 1) + '\n');
  }
  const shot = await send('Page.captureScreenshot', {format: 'png'});
  fs.writeFileSync(path.join(outFolder, `editor-${name}.png`), Buffer.from(shot.data, 'base64'));
  await send('Page.removeScriptToEvaluateOnNewDocument', {identifier});
  off();
  return {name, failures};
}

async function main() {
  const chromium = option('--chromium');
  const page = path.resolve(option('--page'));
  const outFolder = path.resolve(option('--out'));
  fs.mkdirSync(outFolder, {recursive: true});
  const table = require(path.join(path.dirname(page), 'js', 'parameter-table.js'));
  const expectedIds = table.parameters.map((p) => p.id);
  // The meters are frozen at one loud moment of the stand-in's signal, so the screenshots show the
  // same picture on every run.
  const script = standInScript(path.dirname(page), {meterTime: 0.02});

  const browser = await launch(chromium);
  let failed = 0;
  let passed = 0;
  try {
    await browser.pageSend('Page.enable');
    await browser.pageSend('Runtime.enable');
    await browser.pageSend('Log.enable');
    for (const size of sizes)
      for (const scale of scales) {
        const result = await checkCase(browser, pathToFileURL(page).href, script, size, scale, outFolder, expectedIds);
        if (result.failures.length) {
          ++failed;
          console.log(`not ok ${result.name}\n  ${result.failures.join('\n  ')}`);
        } else {
          ++passed;
          console.log(`ok ${result.name}`);
        }
      }
  } finally {
    await browser.close();
  }
  console.log(`screenshots in ${outFolder}`);
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed ? 1 : 0;
}

const deadline = setTimeout(() => { console.log('not ok: the check took longer than 150 s'); process.exit(1); }, 150000);
main().catch((error) => { console.log(`not ok: ${error.stack || error}`); process.exitCode = 1; }).finally(() => clearTimeout(deadline));
