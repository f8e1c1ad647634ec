// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the editor page in headless Chromium with the stand-in bridge at the smallest, the default
// and the largest window size, each at scale 1 and 2, and checks what a user would see: no console
// error or failed load, every one of the 95 parameters with exactly one control inside its group's
// section, no scroll bars, no control cut off by its panel or lying over another, text contrast of at
// least 4.5:1, and no layout change while the meters run; and how things read: unused bands greyed
// out, the band colours apart from the gain-reduction colour, dB scales beside the meters and on the
// displays, frequencies written one way, no empty stretch in a panel, the sidechain lamp not looking
// like a button, long preset names cut with an ellipsis inside the preset menu. The preset bar's
// messages, short to the longest, keep to one line in their place and lie over no other part at every
// scale the size menu offers and every window size it offers there. Writes a screenshot of each case,
// and of the longest message at each scale.
//   node chromium-page-check.js --chromium PATH --page index.html --out FOLDER
'use strict';
const fs = require('fs');
const path = require('path');
const {pathToFileURL} = require('url');
const {launch, standInScript, option, openPage} = require('./devtools-pipe.js');
const {inspectPage, presetMessages, presetMessageProblems, inspectPresetMessages} = require('./page-inspection.js');

const sizes = [[1140, 560], [1280, 640], [3840, 2400]];
const scales = [1, 2];
// A preset name of the most bytes a name may have.
const longPresetName = 'Long Name '.repeat(26).slice(0, 254) + '!';

// Installed before the page: records what the canvases write (text and place in CSS pixels), so the
// checks can find the labels the displays draw.
function recordCanvasTexts() {
  const texts = new WeakMap();
  const fillText = CanvasRenderingContext2D.prototype.fillText;
  CanvasRenderingContext2D.prototype.fillText = function (text, x, y, ...rest) {
    const m = this.getTransform();
    const ratio = window.devicePixelRatio || 1;
    const list = texts.get(this.canvas) || [];
    list.push({text: String(text), x: (m.a * x + m.c * y + m.e) / ratio, y: (m.b * x + m.d * y + m.f) / ratio});
    texts.set(this.canvas, list);
    return fillText.call(this, text, x, y, ...rest);
  };
  window.__canvasTexts = {take: (canvas) => { const list = texts.get(canvas) || []; texts.delete(canvas); return list; }};
}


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
    inputMeterLeft: '.io-meters .meter-group:first-child .meter-level .meter-track', grMeterLeft: '.gr-group .meter-gr .meter-track',
    grReadout: '.gr-readout .readout-value',
    thresholdValue: '[data-param="100"] .value-text', saveButton: '.save-button', transport: '.status .transport', brand: '.brand'};
  for (const [name, selector] of Object.entries(named)) places.parts[name] = box(document.querySelector(selector));
  document.querySelector('.size-button').click();
  for (const item of document.querySelectorAll('.size-menu .menu-item')) {
    const text = item.querySelector('.menu-item-text').textContent;
    const scale = /^(\d+)%$/.exec(text);
    if (scale) places.parts[`scale${scale[1]}`] = box(item);
    if (text === 'Auto') places.parts.scaleAuto = box(item);
    const size = /^(\d+) × (\d+)$/.exec(text);
    if (size) places.parts[`window${size[1]}x${size[2]}`] = box(item);
  }
  document.querySelector('.size-button').click();
  return places;
}

// Runs in the page: what needs the page to change for a moment (the filter switched on, another
// mode shown, the preset menu opened, a preset saved); everything is put back before it answers.
async function checkChanges(longName) {
  const problems = [];
  const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const near = (a, b, tolerance = 2) => Math.abs(a - b) <= tolerance;
  const {views} = VKX.editor;
  const module = window.__standIn;
  const accent = getComputedStyle(document.documentElement).getPropertyValue('--accent').trim();
  const arc = (id) => getComputedStyle(document.querySelector(`[data-param="${id}"] .knob-arc`)).stroke;
  const accentStroke = arc(100);
  if (!accent) problems.push('no accent colour');

  // The filter frequency greys out while the filter is off, and lights with it.
  const filterOn = (on) => module.setValue(113, on ? 0.5 : 0);
  filterOn(false);
  await frame();
  if (arc(114) === accentStroke) problems.push('the filter frequency is lit while the filter is off');
  filterOn(true);
  await frame();
  if (arc(114) !== accentStroke) problems.push('the filter frequency stays grey while the filter is on');
  filterOn(false);

  // The transfer curve labels both axes at every grid line and marks 0 dB in the top right corner.
  const curve = views.curve;
  curve.plateStale = true;
  curve.dirty = true;
  curve.redrawIfDirty();
  const texts = __canvasTexts.take(curve.plate);
  const size = Math.min(curve.width, curve.height);
  const ox = (curve.width - size) / 2;
  const oy = (curve.height - size) / 2;
  for (const db of [-48, -36, -24, -12]) {
    const at = VKX.curves.dbToPlot(db, size);
    if (!texts.some((t) => t.text === String(db) && near(t.x, ox + at) && t.y > oy + size * 0.85))
      problems.push(`the transfer curve has no input label ${db} under its grid line`);
    if (!texts.some((t) => t.text === String(db) && t.x < ox + size * 0.1 && near(t.y, oy + size - at, 6)))
      problems.push(`the transfer curve has no output label ${db}`);
  }
  if (!texts.some((t) => t.text === '0 dB' && t.x > ox + size * 0.8 && t.y < oy + size * 0.2))
    problems.push('the transfer curve has no 0 dB mark');

  // The Spectral display has a level scale on its left and a reduction scale on its right.
  views.selectMode('spectral');
  await frame();
  const spectral = views.spectral;
  spectral.labels = null;
  spectral.dirty = true;
  spectral.redrawIfDirty();
  const labels = __canvasTexts.take(spectral.labels.layer);
  const levelMarks = labels.filter((t) => /^-\d+ dB$/.test(t.text) && t.x < 10);
  const reductionMarks = labels.filter((t) => /^-\d+$/.test(t.text) && t.x > spectral.width - 10);
  if (levelMarks.length < 3 || !levelMarks.every((t) => near(t.y, spectral.height * (1 - (parseFloat(t.text) + 84) / 84))))
    problems.push(`the Spectral display has no level scale (${levelMarks.map((t) => t.text).join(', ')})`);
  if (reductionMarks.length < 3 || !reductionMarks.every((t) => near(t.y, spectral.height * -parseFloat(t.text) / 24)))
    problems.push('the Spectral display has no gain-reduction scale');
  // Its axis and its knobs write frequencies as the rest of the page does.
  const spectralFrequencies = labels.filter((t) => /^[\d.]+ ?k?(Hz)?$/.test(t.text) && t.y > spectral.height * 0.8)
    .map((t) => t.text).concat([...document.querySelectorAll('.page-spectral .ctl-value')]
      .filter((e) => /Hz$/.test(e.querySelector('.value-unit').textContent))
      .map((e) => `${e.querySelector('.value-text').textContent} ${e.querySelector('.value-unit').textContent}`));
  for (const text of spectralFrequencies)
    if (!/^(\d{1,3}|\d{1,2}\.\d|\d\.\d\d?) k?Hz$/.test(text)) problems.push(`the frequency "${text}" is written another way`);
  views.selectMode('multiband');
  await frame();

  // A long preset name is cut with an ellipsis inside the menu, and shows whole on hover.
  const presetButton = document.querySelector('.preset-button');
  presetButton.click();
  await frame();
  const menu = document.querySelector('.preset-menu').getBoundingClientRect();
  const item = [...document.querySelectorAll('.preset-menu .menu-item')].find((i) => i.title === longName);
  if (!item) problems.push('the long preset name is not in the menu, or has no full name on hover');
  else {
    const text = item.querySelector('.menu-item-text');
    if (!(text.scrollWidth > text.clientWidth) || getComputedStyle(text).textOverflow !== 'ellipsis')
      problems.push('the long preset name is not cut with an ellipsis');
    if (item.getBoundingClientRect().right > menu.right + 0.5) problems.push('the long preset name runs out of the menu');
  }
  if (menu.right > innerWidth + 0.5 || menu.bottom > innerHeight + 0.5) problems.push('the preset menu runs out of the window');
  document.dispatchEvent(new PointerEvent('pointerdown', {bubbles: true}));
  document.querySelector('.preset-menu').hidden = true;

  // The message after saving names what was saved, a long name included, keeps to its place and
  // reads whole for a name of a usual length (presetMessageProblems, defined in the page beforehand).
  const message = document.querySelector('.preset-message');
  for (const [name, whole] of [['Mine/Heavy Bus Glue', true], [longName, false]]) {
    document.querySelector('.save-button').click();
    document.querySelector('.save-name').value = name;
    document.querySelector('.save-form').requestSubmit();
    for (let i = 0; i < 50 && !message.textContent.includes(name); ++i) await frame();
    if (!message.textContent.includes(name)) problems.push(`no message after saving ${name.slice(0, 20)}`);
    else problems.push(...presetMessageProblems(message.textContent, whole));
  }
  return problems;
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
    if (places.exceptionDetails) failures.push(`measuring the places failed: ${places.exceptionDetails.exception.description}`);
    fs.writeFileSync(path.join(outFolder, 'layout-1280x640.json'), JSON.stringify(places.result.value, null, 1) + '\n');
  }
  const shot = await send('Page.captureScreenshot', {format: 'png'});
  fs.writeFileSync(path.join(outFolder, `editor-${name}.png`), Buffer.from(shot.data, 'base64'));
  await send('Runtime.evaluate', {expression: presetMessageProblems.toString()});
  const changes = await send('Runtime.evaluate', {expression: `(${checkChanges.toString()})(${JSON.stringify(longPresetName)})`,
    returnByValue: true, awaitPromise: true});
  if (changes.exceptionDetails) failures.push(`checking the page's changes failed: ${changes.exceptionDetails.exception.description}`);
  else failures.push(...changes.result.value);
  if (width === 1140 && scale === 1) {
    // The saved-preset message and the preset menu with the long name, for a look.
    await send('Runtime.evaluate', {expression: "document.querySelector('.preset-button').click()"});
    await new Promise((r) => setTimeout(r, 200));
    const menuShot = await send('Page.captureScreenshot', {format: 'png'});
    fs.writeFileSync(path.join(outFolder, `editor-${name}-presets.png`), Buffer.from(menuShot.data, 'base64'));
  }
  await send('Page.removeScriptToEvaluateOnNewDocument', {identifier});
  off();
  return {name, failures};
}

// The preset bar's messages at every scale of the size menu, in the default window and in every
// window entry the menu offers at that scale, the page laid out as the view lays it out: in device
// pixels below scale 1, in logical pixels zoomed by the scale above it. One page, resized in turn;
// a screenshot of the longest message in the default window at each scale.
async function checkMessages(browser, url, script, outFolder, limits, windowEntries) {
  const failures = [];
  const send = browser.pageSend;
  const {identifier, ready} = await openPage(browser, url, script, limits.defaultWidth, limits.defaultHeight, 1);
  if (!ready) failures.push('the page did not finish starting');
  const inspect = `(() => { ${presetMessageProblems.toString()}\n return (${inspectPresetMessages.toString()})(` +
    `${JSON.stringify(presetMessages)}); })()`;
  for (const scale of limits.scalePresets) {
    const sizes = [[limits.defaultWidth, limits.defaultHeight]].concat(windowEntries({scale}, limits)
      .filter((e) => e.logicalWidth !== limits.defaultWidth || e.logicalHeight !== limits.defaultHeight)
      .map((e) => [e.logicalWidth, e.logicalHeight]));
    for (const [width, height] of sizes) {
      const below = scale < 1;
      const page = below ? [Math.round(width * scale), Math.round(height * scale)] : [width, height];
      await send('Emulation.setDeviceMetricsOverride', {width: page[0], height: page[1], deviceScaleFactor: below ? 1 : scale, mobile: false});
      // The page has its new size once 1rem follows the window.
      const fitted = `innerWidth === ${page[0]} && Math.abs(parseFloat(getComputedStyle(document.documentElement).fontSize) -` +
        ' Math.min(innerWidth / 128, innerHeight / 64)) < 0.01';
      let sized = false;
      for (let i = 0; i < 100 && !sized; ++i) {
        sized = (await send('Runtime.evaluate', {expression: fitted, returnByValue: true})).result.value === true;
        if (!sized) await new Promise((r) => setTimeout(r, 20));
      }
      const at = `at ${Math.round(scale * 100)} % in a window of ${width} x ${height}`;
      if (!sized) { failures.push(`the page did not take its size ${at}`); continue; }
      const answer = await send('Runtime.evaluate', {expression: inspect, returnByValue: true});
      if (answer.exceptionDetails) failures.push(`inspecting the messages failed ${at}: ${answer.exceptionDetails.exception.description}`);
      else failures.push(...answer.result.value.map((p) => `${p} ${at}`));
      if (width === limits.defaultWidth && height === limits.defaultHeight) {
        const shot = await send('Page.captureScreenshot', {format: 'png'});
        fs.writeFileSync(path.join(outFolder, `editor-message-${Math.round(scale * 100)}.png`), Buffer.from(shot.data, 'base64'));
      }
    }
  }
  await send('Page.removeScriptToEvaluateOnNewDocument', {identifier});
  return {name: 'preset messages at every scale and window size', failures};
}

async function main() {
  const chromium = option('--chromium');
  const page = path.resolve(option('--page'));
  const outFolder = path.resolve(option('--out'));
  fs.mkdirSync(outFolder, {recursive: true});
  const table = require(path.join(path.dirname(page), 'js', 'contract.js'));
  const {windowEntries} = require(path.join(path.dirname(page), 'js', 'window-sizes.js'));
  const expectedIds = table.parameters.map((p) => p.id);
  // The meters are frozen at one loud moment of the stand-in's signal, so the screenshots show the
  // same picture on every run.
  const script = `(${recordCanvasTexts.toString()})();\n` +
    standInScript(path.dirname(page), {meterTime: 0.02, morePresets: [longPresetName]});

  const browser = await launch(chromium);
  let failed = 0;
  let passed = 0;
  const report = (result) => {
    if (result.failures.length) {
      ++failed;
      console.log(`not ok ${result.name}\n  ${result.failures.join('\n  ')}`);
    } else {
      ++passed;
      console.log(`ok ${result.name}`);
    }
  };
  try {
    await browser.pageSend('Page.enable');
    await browser.pageSend('Runtime.enable');
    await browser.pageSend('Log.enable');
    for (const size of sizes)
      for (const scale of scales) report(await checkCase(browser, pathToFileURL(page).href, script, size, scale, outFolder, expectedIds));
    report(await checkMessages(browser, pathToFileURL(page).href, script, outFolder, table.uiSize, windowEntries));
  } finally {
    await browser.close();
  }
  console.log(`screenshots in ${outFolder}`);
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed ? 1 : 0;
}

const deadline = setTimeout(() => { console.log('not ok: the check took longer than 150 s'); process.exit(1); }, 150000);
main().catch((error) => { console.log(`not ok: ${error.stack || error}`); process.exitCode = 1; }).finally(() => clearTimeout(deadline));
