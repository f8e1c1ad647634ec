// SPDX-License-Identifier: GPL-3.0-or-later
// Starts Debian's Chromium headless and speaks the DevTools protocol with it over its debugging pipe
// (file descriptors 3 and 4, one JSON message per NUL-terminated chunk), so no WebSocket client is
// needed. Every command has a deadline, and close() always ends the browser. Also the page checks'
// shared steps: the stand-in module's start script and opening the page with it.
'use strict';
const {spawn} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

function chromiumArguments(userDataDir) {
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--hide-scrollbars', '--mute-audio', '--remote-debugging-pipe',
    `--user-data-dir=${userDataDir}`,
  ];
  // Chromium's sandbox refuses to start as root; users never run it so, and keep the sandbox.
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  return args;
}

async function launch(executable, {commandTimeoutMs = 30000} = {}) {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vkx-page-chromium-'));
  const child = spawn(executable, [...chromiumArguments(userDataDir), 'about:blank'],
    {stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe']});
  const toBrowser = child.stdio[3];
  const fromBrowser = child.stdio[4];
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr = (stderr + chunk).slice(-4000); });

  let nextId = 1;
  const pending = new Map();
  const listeners = [];
  let buffer = Buffer.alloc(0);
  let exited = false;
  fromBrowser.on('data', (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    let end;
    while ((end = buffer.indexOf(0)) >= 0) {
      const message = JSON.parse(buffer.subarray(0, end).toString('utf8'));
      buffer = buffer.subarray(end + 1);
      if (message.id !== undefined && pending.has(message.id)) {
        const {resolve, reject, timer} = pending.get(message.id);
        clearTimeout(timer);
        pending.delete(message.id);
        if (message.error) reject(new Error(`${message.error.message} (${message.error.code})`));
        else resolve(message.result);
      } else if (message.method) {
        for (const listener of listeners) listener(message);
      }
    }
  });
  // A check that gives up (its deadline calls process.exit) still ends its browser.
  const killOnExit = () => { if (!exited) child.kill('SIGKILL'); };
  process.on('exit', killOnExit);
  child.on('exit', () => {
    exited = true;
    process.off('exit', killOnExit);
    for (const {reject, timer} of pending.values()) { clearTimeout(timer); reject(new Error(`chromium exited: ${stderr}`)); }
    pending.clear();
  });

  function send(method, params = {}, sessionId) {
    if (exited) return Promise.reject(new Error(`chromium is not running: ${stderr}`));
    const id = nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        pending.delete(id);
        reject(new Error(`${method} had no answer within ${commandTimeoutMs} ms`));
      }, commandTimeoutMs);
      pending.set(id, {resolve, reject, timer});
      const message = {id, method, params};
      if (sessionId) message.sessionId = sessionId;
      toBrowser.write(JSON.stringify(message) + '\0');
    });
  }

  function on(listener) {
    listeners.push(listener);
    return () => listeners.splice(listeners.indexOf(listener), 1);
  }

  // Waits for the first event for which accept(message) holds.
  function waitFor(accept, timeoutMs, what) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => { off(); reject(new Error(`no ${what} within ${timeoutMs} ms`)); }, timeoutMs);
      const off = on((message) => {
        if (accept(message)) { clearTimeout(timer); off(); resolve(message); }
      });
    });
  }

  const gone = new Promise((resolve) => child.on('exit', resolve));
  async function close() {
    if (!exited) {
      try { await Promise.race([send('Browser.close'), new Promise((r) => setTimeout(r, 3000))]); } catch (error) { /* ends below */ }
      if (!exited) child.kill('SIGKILL');
      await Promise.race([gone, new Promise((r) => setTimeout(r, 3000))]);
    }
    // The browser's last helper processes may still be writing there for a moment.
    for (let attempt = 0; attempt < 20; ++attempt) {
      try { fs.rmSync(userDataDir, {recursive: true, force: true}); break; } catch (error) { await new Promise((r) => setTimeout(r, 100)); }
    }
  }

  // The first page target, attached with a session of its own.
  const {targetInfos} = await send('Target.getTargets');
  let page = targetInfos.find((t) => t.type === 'page');
  if (!page) page = {targetId: (await send('Target.createTarget', {url: 'about:blank'})).targetId};
  const {sessionId} = await send('Target.attachToTarget', {targetId: page.targetId, flatten: true});
  return {send, on, waitFor, close, sessionId, pid: child.pid, pageSend: (method, params) => send(method, params, sessionId)};
}

function option(name) {
  const at = process.argv.indexOf(name);
  if (at < 0 || at + 1 >= process.argv.length) throw new Error(`missing ${name}`);
  return process.argv[at + 1];
}

// The script that runs in every new document before the page: the page's contract, the stand-in
// module (tests/page/stand-in-bridge.js) with the given options, and its stubs.
function standInScript(pageFolder, options) {
  const table = fs.readFileSync(path.join(pageFolder, 'js', 'contract.js'), 'utf8');
  const standIn = fs.readFileSync(path.join(__dirname, 'stand-in-bridge.js'), 'utf8');
  return `${table}\n${standIn}\n` +
    `window.__standIn = VKXStandIn.install(window, VKXStandIn.createModule(VKX.contract.parameters, ${JSON.stringify(options)}));\n`;
}

// Opens the page at a size and scale with the stand-in installed, and waits until it has started.
async function openPage(browser, url, script, width, height, scale) {
  const send = browser.pageSend;
  await send('Emulation.setDeviceMetricsOverride', {width, height, deviceScaleFactor: scale, mobile: false});
  const {identifier} = await send('Page.addScriptToEvaluateOnNewDocument', {source: script});
  const loaded = browser.waitFor((m) => m.sessionId === browser.sessionId && m.method === 'Page.loadEventFired', 20000, 'load event');
  await send('Page.navigate', {url});
  await loaded;
  const answer = await send('Runtime.evaluate', {expression: 'VKX.editor.ready.then(() => true)', awaitPromise: true, returnByValue: true});
  return {identifier, ready: !!answer.result && answer.result.value === true};
}

module.exports = {launch, chromiumArguments, option, standInScript, openPage};
