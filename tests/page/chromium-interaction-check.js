// SPDX-License-Identifier: GPL-3.0-or-later
// The editor page under real mouse and key input in headless Chromium, against the stand-in module:
// a drag, a fine drag, a double-click, the wheel, a typed value, arrow keys and the crossover drag each
// reach the host as begin, perform..., end; keys the page does not use go to the host and keys typed
// into a field do not; host automation moves the control; a preset loads and shows as modified once a
// value changes; the scale menu, the update notice and the product link call their page functions.
// Writes a screenshot of the Spectral page at the end.
//   node chromium-interaction-check.js --chromium PATH --page index.html --out FOLDER
'use strict';
const fs = require('fs');
const path = require('path');
const {pathToFileURL} = require('url');
const {launch, standInScript, option, openPage} = require('./devtools-pipe.js');

async function main() {
  const chromium = option('--chromium');
  const page = path.resolve(option('--page'));
  const outFolder = path.resolve(option('--out'));
  fs.mkdirSync(outFolder, {recursive: true});
  const script = standInScript(path.dirname(page), {
    meterTime: 0.02,
    update: {available: true, version: '1.3.0.0', url: 'https://vandrelkx.example/download', notes: 'Faster meters.'},
  });

  const browser = await launch(chromium);
  const results = [];
  const errors = [];
  browser.on((m) => {
    if (m.method === 'Runtime.exceptionThrown') errors.push(m.params.exceptionDetails.text);
    if (m.method === 'Runtime.consoleAPICalled' && m.params.type === 'error') errors.push(m.params.args.map((a) => a.value).join(' '));
  });
  const send = browser.pageSend;
  const evaluate = async (expression) => {
    const answer = await send('Runtime.evaluate', {expression, returnByValue: true, awaitPromise: true});
    if (answer.exceptionDetails) throw new Error(`${expression}: ${answer.exceptionDetails.exception ? answer.exceptionDetails.exception.description : answer.exceptionDetails.text}`);
    return answer.result.value;
  };
  const pause = (ms = 80) => new Promise((r) => setTimeout(r, ms));
  const centre = (selector) => evaluate(`(() => { const e = document.querySelector(${JSON.stringify(selector)});
    if (!e) throw new Error('no ' + ${JSON.stringify(selector)}); const b = e.getBoundingClientRect();
    return {x: b.left + b.width / 2, y: b.top + b.height / 2, width: b.width}; })()`);
  const mouse = (type, x, y, more = {}) => send('Input.dispatchMouseEvent', Object.assign({type, x, y, button: 'left',
    buttons: type === 'mouseReleased' ? 0 : 1, clickCount: 1}, more));
  const click = async (selector) => {
    const {x, y} = await centre(selector);
    await mouse('mousePressed', x, y);
    await mouse('mouseReleased', x, y);
    await pause();
  };
  const key = async (code, keyText, vk, more = {}) => {
    await send('Input.dispatchKeyEvent', Object.assign({type: 'rawKeyDown', code, key: keyText, windowsVirtualKeyCode: vk}, more));
    if (more.text) await send('Input.dispatchKeyEvent', {type: 'char', code, key: keyText, text: more.text});
    await send('Input.dispatchKeyEvent', {type: 'keyUp', code, key: keyText, windowsVirtualKeyCode: vk});
    await pause();
  };
  const state = () => evaluate(`({edits: __standIn.state.hostEdits.slice(), calls: __standIn.state.calls.filter((c) => c.name !== 'getKxMeters')})`);
  const value = (id) => evaluate(`__standIn.value(${id})`);
  const editsSince = async (mark) => (await state()).edits.slice(mark);
  const callsOf = async (name) => (await state()).calls.filter((c) => c.name === name).map((c) => c.args);
  const text = (selector) => evaluate(`document.querySelector(${JSON.stringify(selector)}).textContent`);
  const check = (name, ok, detail) => results.push({name, ok: !!ok, detail});
  // The edits of one gesture: begin, at least one perform, end, all for one id.
  const isGesture = (edits, id) => edits.length >= 3 && edits[0][0] === 'begin' && edits[edits.length - 1][0] === 'end' &&
    edits.slice(1, -1).every((e) => e[0] === 'perform') && edits.every((e) => e[1] === id);

  try {
    await send('Page.enable');
    await send('Runtime.enable');
    const {ready} = await openPage(browser, pathToFileURL(page).href, script, 1280, 640, 1);
    check('the page starts', ready);
    const face = (id) => `[data-param="${id}"] .knob-face`;

    // A vertical drag of 44 pixels on the threshold: a fifth of the range, as one gesture.
    let mark = (await state()).edits.length;
    let at = await centre(face(100));
    await mouse('mousePressed', at.x, at.y);
    for (let dy = 11; dy <= 44; dy += 11) await mouse('mouseMoved', at.x, at.y - dy);
    await mouse('mouseReleased', at.x, at.y - 44);
    await pause();
    let edits = await editsSince(mark);
    check('a drag is one gesture', isGesture(edits, 100), JSON.stringify(edits));
    check('a drag moves the value by its distance', Math.abs((await value(100)) - 0.9) < 1e-9, await value(100));
    check('the knob shows the controller text', (await text('[data-param="100"] .value-text')) === '-6.0', await text('[data-param="100"] .value-text'));
    const sets = (await callsOf('setParamNormalized')).filter((a) => a[0] === 100).length;
    check('every perform is matched by setParamNormalized', sets === edits.length - 2, `${sets} sets, ${edits.length - 2} performs`);

    // Double-click: back to the default.
    mark = (await state()).edits.length;
    await mouse('mousePressed', at.x, at.y, {clickCount: 1});
    await mouse('mouseReleased', at.x, at.y, {clickCount: 1});
    await mouse('mousePressed', at.x, at.y, {clickCount: 2});
    await mouse('mouseReleased', at.x, at.y, {clickCount: 2});
    await pause();
    edits = await editsSince(mark);
    check('a double-click resets to the default in one gesture', isGesture(edits, 100) && (await value(100)) === 0.7, JSON.stringify(edits));

    // Shift: 22 pixels is a hundredth of the range.
    await mouse('mousePressed', at.x, at.y, {modifiers: 8});
    await mouse('mouseMoved', at.x, at.y - 11, {modifiers: 8});
    await mouse('mouseMoved', at.x, at.y - 22, {modifiers: 8});
    await mouse('mouseReleased', at.x, at.y - 22, {modifiers: 8});
    await pause();
    check('a drag with Shift is ten times finer', Math.abs((await value(100)) - 0.71) < 1e-9, await value(100));

    // The wheel on the ratio: two notches, one gesture that ends after a quiet spell.
    mark = (await state()).edits.length;
    at = await centre(face(101));
    const ratioBefore = await value(101);
    await send('Input.dispatchMouseEvent', {type: 'mouseWheel', x: at.x, y: at.y, deltaX: 0, deltaY: -100});
    await send('Input.dispatchMouseEvent', {type: 'mouseWheel', x: at.x, y: at.y, deltaX: 0, deltaY: -100});
    await pause(700);
    edits = await editsSince(mark);
    check('a wheel burst is one gesture', isGesture(edits, 101) && edits.length === 4, JSON.stringify(edits));
    check('a wheel notch moves a fiftieth', Math.abs((await value(101)) - ratioBefore - 0.04) < 1e-9);

    // A typed value: the keys stay in the field, the value arrives as one gesture.
    mark = (await state()).edits.length;
    const forwardsBefore = (await callsOf('forwardKeyToHost')).length;
    await click('[data-param="102"] .value-text');
    check('a click on the value opens the field', await evaluate(`document.activeElement.classList.contains('value-edit')`));
    for (const [code, ch, vk] of [['Digit2', '2', 50], ['Digit5', '5', 53], ['Space', ' ', 32], ['KeyM', 'm', 77], ['KeyS', 's', 83]])
      await key(code, ch, vk, {text: ch});
    await key('Enter', 'Enter', 13);
    edits = await editsSince(mark);
    const attack = await value(102);
    check('a typed value is one gesture', isGesture(edits, 102), JSON.stringify(edits));
    check('a typed value is read in its unit', Math.abs(attack - Math.log(25 / 0.05) / Math.log(5000)) < 1e-12, attack);
    check('keys typed into a field stay in the page', (await callsOf('forwardKeyToHost')).length === forwardsBefore);

    // A frequency shown in kHz opens in kHz, and a bare number typed over it is kHz too.
    const filterFreq = (hz) => Math.log(hz / 20) / Math.log(1000);
    await evaluate(`__standIn.setValue(114, ${filterFreq(14350)})`);
    await pause();
    await click('[data-param="114"] .value-text');
    const opened = await evaluate(`document.activeElement.value`);
    check('a frequency field opens as the knob shows it', opened === '14.35 kHz', opened);
    await evaluate(`document.activeElement.select()`);
    for (const [code, ch, vk] of [['Digit1', '1', 49], ['Digit5', '5', 53]]) await key(code, ch, vk, {text: ch});
    await key('Enter', 'Enter', 13);
    const typedHz = 20 * Math.pow(1000, await value(114));
    check('a bare number typed over kHz is kHz', Math.abs(typedHz - 15000) < 0.01, typedHz);

    // Arrow keys on the focused knob are the page's; space elsewhere goes to the host.
    await evaluate(`document.querySelector('${face(100)}').focus()`);
    const before = await value(100);
    await key('ArrowUp', 'ArrowUp', 38);
    check('an arrow key steps the focused control', Math.abs((await value(100)) - before - 0.01) < 1e-9);
    await evaluate('document.activeElement.blur()');
    await key('Space', ' ', 32, {text: ' '});
    const forwarded = await callsOf('forwardKeyToHost');
    check('a key the page does not use goes to the host, press and release',
      JSON.stringify(forwarded.slice(-2)) === JSON.stringify([[1, 32, 0, 0, 0, 0], [0, 32, 0, 0, 0, 0]]), JSON.stringify(forwarded));
    check('the arrow key was not forwarded', !forwarded.some((a) => a[1] === 38));

    // Host automation moves the control.
    await evaluate('__standIn.setValue(100, 0.25)');
    await pause();
    check('host automation moves the knob', (await evaluate(`document.querySelector('${face(100)}').getAttribute('aria-valuetext')`)) === '-45.0 dB');

    // A crossover dragged to the right along the axis.
    mark = (await state()).edits.length;
    const xover = await centre('[data-param="2025"]');
    const axisWidth = await evaluate(`document.querySelector('.xover-axis').clientWidth`);
    const crossoverBefore = await value(2025);
    await mouse('mousePressed', xover.x, xover.y);
    await mouse('mouseMoved', xover.x + axisWidth * 0.05, xover.y);
    await mouse('mouseMoved', xover.x + axisWidth * 0.1, xover.y);
    await mouse('mouseReleased', xover.x + axisWidth * 0.1, xover.y);
    await pause();
    edits = await editsSince(mark);
    check('a crossover drag is one gesture', isGesture(edits, 2025), JSON.stringify(edits));
    check('a crossover follows the pointer along the axis', Math.abs((await value(2025)) - crossoverBefore - 0.1) < 0.005);

    // Presets: load one from the menu, then change a value.
    await click('.preset-button');
    await click('.preset-menu .menu-item:nth-of-type(2)');
    const loads = await callsOf('loadPresetByName');
    check('a preset chosen in the menu is loaded by its store name', JSON.stringify(loads) === JSON.stringify([['Drums/Punchy Snare']]), JSON.stringify(loads));
    await pause(150);
    check('the loaded preset changes the controls', (await evaluate(`document.querySelector('[data-param="106"] [aria-checked="true"]').textContent`)) === 'Punch');
    check('the preset name shows', (await text('.preset-name')) === 'Punchy Snare');
    check('a fresh preset is not modified', await evaluate(`document.querySelector('.preset-modified').hidden`));
    await evaluate(`document.querySelector('${face(104)}').focus()`);
    await key('ArrowUp', 'ArrowUp', 38);
    check('a changed value marks the preset modified', !(await evaluate(`document.querySelector('.preset-modified').hidden`)));
    await click('.icon-button[aria-label="Next preset"]');
    check('the next preset follows in the list', JSON.stringify((await callsOf('loadPresetByName')).slice(-1)) === JSON.stringify([['Drums/Room Smash']]));

    // Save as: the name typed into the field (its keys stay in the page), then delete with a second click.
    await click('.save-button');
    check('save as opens its field', await evaluate(`document.activeElement.classList.contains('save-name')`));
    await send('Input.insertText', {text: 'Drums / My Snare'});
    await key('Enter', 'Enter', 13, {text: '\r'});
    await pause(150);
    check('save as saves under the typed name', JSON.stringify(await callsOf('savePresetByName')) === JSON.stringify([['Drums/My Snare']]),
      JSON.stringify(await callsOf('savePresetByName')));
    check('the saved preset is the loaded one', (await text('.preset-name')) === 'My Snare');
    await click('.delete-button');
    check('a first click on delete only asks', (await callsOf('deletePresetByName')).length === 0 && (await text('.delete-button.danger')) === 'Really delete?');
    await click('.delete-button');
    await pause(150);
    check('a second click deletes the loaded preset', JSON.stringify(await callsOf('deletePresetByName')) === JSON.stringify([['Drums/My Snare']]));
    check('after deleting, no preset is loaded', (await text('.preset-name')) === 'No preset');

    // Saved with a Return, the focus goes back to "Save as…"; but a click elsewhere while the module
    // is still answering keeps the focus where it went, and Space then goes to the host instead of
    // opening the form again.
    await click('.save-button');
    await send('Input.insertText', {text: 'Late Answer'});
    await key('Enter', 'Enter', 13, {text: '\r'});
    await pause(150);
    check('after a save the focus is back on save as', await evaluate(`document.activeElement.classList.contains('save-button')`));
    await click('.save-button');
    await send('Input.insertText', {text: 'Late Answer'});
    await evaluate(`__standIn.holdAnswers('getLoadedPreset')`);
    await key('Enter', 'Enter', 13, {text: '\r'});
    await click('.brand');
    await evaluate(`__standIn.giveHeldAnswers()`);
    await pause(150);
    const forwardsBeforeSpace = (await callsOf('forwardKeyToHost')).length;
    await key('Space', ' ', 32, {text: ' '});
    check('a click elsewhere during a save keeps the focus there',
      (await evaluate(`document.querySelector('.save-form').hidden`)) &&
      (await callsOf('forwardKeyToHost')).length === forwardsBeforeSpace + 2,
      `form hidden ${await evaluate(`document.querySelector('.save-form').hidden`)}, focus on ${await evaluate(`document.activeElement.className`)}`);
    await click('.delete-button');
    await click('.delete-button');
    await pause(150);

    // The scale menu opens with what the page knows and is filled again once the module answers: an
    // entry pressed before that answer and released after it is still chosen.
    const entry = `document.querySelector('.size-menu .menu-item[title="125%"]')`;
    await evaluate(`__standIn.holdAnswers('getUiSize')`);
    await click('.size-button');
    at = await centre('.size-menu .menu-item[title="125%"]');
    await mouse('mousePressed', at.x, at.y);
    await evaluate(`window.__pressed = ${entry}; __standIn.giveHeldAnswers()`);
    await pause(150);
    const kept = await evaluate(`window.__pressed === ${entry}`);
    await mouse('mouseReleased', at.x, at.y);
    await pause(150);
    check('an entry held while the menu is filled again is chosen',
      JSON.stringify((await callsOf('setUiScale')).slice(-1)) === JSON.stringify([[1.25]]),
      `${JSON.stringify((await callsOf('setUiScale')).slice(-1))} (the pressed entry kept: ${kept})`);

    // The scale menu.
    await click('.size-button');
    await evaluate(`[...document.querySelectorAll('.size-menu .menu-item')].find((e) => e.textContent.startsWith('150%')).click()`);
    await pause(150);
    check('the scale menu sets the scale', JSON.stringify((await callsOf('setUiScale')).slice(-1)) === JSON.stringify([[1.5]]));
    check('the menu button shows the new scale', (await text('.size-button')) === '150%', await text('.size-button'));

    // The window sizes of the size menu, sizes on the screen: each entry, chosen in turn, asks for the
    // logical size that gives it at the scale in effect (150 %), and the largest window the module
    // allows (3840 wide here) is among them.
    const chosen = await evaluate(`(async () => {
      const sizes = [];
      for (let i = 0; ; i++) {
        document.querySelector('.size-button').click();
        const items = [...document.querySelectorAll('.size-menu .menu-item')].filter((e) => /^\\d+ × \\d+/.test(e.textContent));
        if (i === items.length) { document.querySelector('.size-button').click(); return sizes; }
        sizes.push(items[i].textContent.match(/^(\\d+) × (\\d+)/).slice(1).map(Number));
        items[i].click();
        await new Promise((r) => setTimeout(r, 50));
      }
    })()`);
    const asked = (await callsOf('setWindowSize')).slice(-chosen.length);
    const logical = chosen.map(([w, hgt]) => [Math.round(w / 1.5), Math.round(hgt / 1.5)]);
    check('each window size of the size menu asks for its own size', chosen.length > 0 && JSON.stringify(asked) === JSON.stringify(logical),
      `${JSON.stringify(chosen)} asked ${JSON.stringify(asked)}`);
    check('the size menu offers the largest window allowed', chosen.some(([w, hgt]) => w === 3840 && hgt === 1920), JSON.stringify(chosen));

    // The update notice and the product link.
    check('the update notice shows the new version', (await text('.update-notice strong')).includes('1.3.0.0'));
    await evaluate(`[...document.querySelectorAll('.update-notice button')].find((b) => b.textContent === 'Skip this version').click()`);
    await pause();
    check('skipping the version tells the module and hides the notice',
      JSON.stringify(await callsOf('skipUpdateVersion')) === JSON.stringify([['1.3.0.0']]) && (await evaluate(`document.querySelector('.update-notice').hidden`)));
    await click('.product-link');
    check('the product link opens through the module', JSON.stringify(await callsOf('openExternalUrl')) === JSON.stringify([['https://vandrelkx.example/']]));

    // The Spectral page with its mode on, Character and Auto Gain on, for the screenshot. Each click
    // flips its switch (the last preset may have turned some on already).
    let flips = true;
    for (const id of [400, 300, 503]) {
      for (;;) {
        const was = await value(id);
        await click(`[data-param="${id}"]`);
        if ((await value(id)) !== 1 - was) flips = false;
        if ((await value(id)) === 1 || !flips) break;
      }
    }
    check('a click flips a switch', flips);
    await click('#tab-spectral');
    await pause(400);
    check('the Spectral page shows when its tab is chosen', await evaluate(`!document.querySelector('#page-spectral').hidden && document.querySelector('#page-multiband').hidden`));
    const shot = await send('Page.captureScreenshot', {format: 'png'});
    fs.writeFileSync(path.join(outFolder, 'editor-1280x640-spectral.png'), Buffer.from(shot.data, 'base64'));
    check('no console error', errors.length === 0, errors.join(' | '));
  } finally {
    await browser.close();
  }
  for (const r of results) console.log(`${r.ok ? 'ok' : 'not ok'} ${r.name}${r.ok || r.detail === undefined ? '' : `: ${r.detail}`}`);
  const failed = results.filter((r) => !r.ok).length;
  console.log(`${results.length - failed} passed, ${failed} failed`);
  process.exitCode = failed ? 1 : 0;
}

const deadline = setTimeout(() => { console.log('not ok: the check took longer than 120 s'); process.exit(1); }, 120000);
main().catch((error) => { console.log(`not ok: ${error.stack || error}`); process.exitCode = 1; }).finally(() => clearTimeout(deadline));
