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

const sizes = [[1140, 560], [1280, 640], [3840, 2400]];
const scales = [1, 2];


// Runs in the page: the facts the checks need, gathered in one pass.
function inspectPage() {
  const visible = (element) => {
    if (element.closest('[hidden]')) return false;
    const style = getComputedStyle(element);
    const box = element.getBoundingClientRect();
    return style.visibility !== 'hidden' && style.display !== 'none' && box.width > 0 && box.height > 0;
  };
  const rect = (element) => {
    const b = element.getBoundingClientRect();
    return {left: b.left, top: b.top, right: b.right, bottom: b.bottom};
  };
  const parse = (color) => {
    const m = /rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)/.exec(color);
    return m ? [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])] : [0, 0, 0, 0];
  };
  const luminance = ([r, g, b]) => {
    const channel = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  // The colour behind an element: the backgrounds of it and its ancestors, blended from the page up.
  const background = (element) => {
    const layers = [];
    for (let e = element; e; e = e.parentElement) {
      const c = parse(getComputedStyle(e).backgroundColor);
      if (c[3] > 0) layers.push(c);
      if (c[3] >= 1) break;
    }
    let out = [0, 0, 0];
    for (const c of layers.reverse()) out = out.map((v, i) => v * (1 - c[3]) + c[i] * c[3]);
    return out;
  };

  const controls = [...document.querySelectorAll('[data-param]')];
  const ids = controls.map((c) => Number(c.dataset.param));
  const sections = controls.map((c) => {
    const section = c.parentElement.closest('[data-group]');
    return {id: Number(c.dataset.param), group: c.dataset.group, section: section ? section.dataset.group : null};
  });
  const shown = controls.filter(visible);

  const problems = [];
  // Each shown control lies inside its panel and inside the window.
  for (const c of shown) {
    const panel = c.closest('.panel');
    const r = rect(c);
    const p = panel ? rect(panel) : {left: 0, top: 0, right: innerWidth, bottom: innerHeight};
    if (r.left < p.left - 0.5 || r.top < p.top - 0.5 || r.right > p.right + 0.5 || r.bottom > p.bottom + 0.5)
      problems.push(`control ${c.dataset.param} reaches outside its panel`);
    if (r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) problems.push(`control ${c.dataset.param} is cut off by the window`);
  }
  // No two shown controls overlap (crossover handles share the axis with nothing else).
  for (let i = 0; i < shown.length; ++i)
    for (let j = i + 1; j < shown.length; ++j) {
      const a = rect(shown[i]);
      const b = rect(shown[j]);
      const overlapX = Math.min(a.right, b.right) - Math.max(a.left, b.left);
      const overlapY = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      if (overlapX > 1 && overlapY > 1 && !(shown[i].classList.contains('xover') && shown[j].classList.contains('xover')))
        problems.push(`controls ${shown[i].dataset.param} and ${shown[j].dataset.param} overlap`);
    }
  // Labels and values are not cut short.
  for (const e of document.querySelectorAll('.ctl-label, .value-text, .seg, .switch-text, .tab, .panel-title, .readout-value, .band-header span'))
    if (visible(e) && !e.classList.contains('visually-hidden') && e.scrollWidth > e.clientWidth + 1)
      problems.push(`text "${e.textContent}" is cut short`);
  // Panels hold their content.
  for (const panel of document.querySelectorAll('.panel, .mode-page, .panel-body'))
    if (visible(panel) && (panel.scrollHeight > panel.clientHeight + 1 || panel.scrollWidth > panel.clientWidth + 1))
      problems.push(`${panel.className} overflows (${panel.scrollWidth}x${panel.scrollHeight} in ${panel.clientWidth}x${panel.clientHeight})`);
  // Text contrast.
  const lowContrast = [];
  for (const e of document.querySelectorAll('body *')) {
    const text = [...e.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join('').trim();
    if (!text || !visible(e)) continue;
    const fg = parse(getComputedStyle(e).color);
    const bg = background(e);
    const blended = fg.slice(0, 3).map((v, i) => v * fg[3] + bg[i] * (1 - fg[3]));
    const [l1, l2] = [luminance(blended), luminance(bg)].sort((x, y) => y - x);
    const ratio = (l1 + 0.05) / (l2 + 0.05);
    if (ratio < 4.5) lowContrast.push(`"${text.slice(0, 30)}" ${ratio.toFixed(2)}:1`);
  }
  const root = document.documentElement;
  return {
    ids, sections, problems, lowContrast,
    scroll: {width: root.scrollWidth, height: root.scrollHeight, clientWidth: root.clientWidth, clientHeight: root.clientHeight},
    layout: controls.map((c) => JSON.stringify(rect(c))).join('|') +
      [...document.querySelectorAll('.panel, .meter, .readout')].map((e) => JSON.stringify(rect(e))).join('|'),
    ready: root.dataset.ready === 'true',
    meterCalls: window.__standIn.state.calls.filter((c) => c.name === 'getKxMeters').length,
  };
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
  const table = require(path.join(path.dirname(page), 'js', 'contract.js'));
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
