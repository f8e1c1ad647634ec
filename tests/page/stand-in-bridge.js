// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the module behind the editor page, for the page's tests in Node.js and in Chromium.
// It answers every page function the page uses with the results the module gives (parameter objects,
// meters, sizes, presets, update status), records every call, and reaches the page the way the module
// does: each function is a window.<name> stub that posts a JSON call through window.external.invoke
// and returns a promise, resolved later through window._rpc; parameter changes arrive through the
// page's global notifyParameterChange before the promise of the change resolves.
(function (root) {
  'use strict';

  // The module's names, ids, meter members and size limits, as the build wrote them for the page.
  const contract = (root.VKX && root.VKX.contract) || require('./page-contract.js');
  const {ids, uiSize: limits} = contract;
  const {keys: k, spectralBands, multibandBands, floorDb} = contract.meters;

  const clamp01 = (n) => (n > 1 ? 1 : n >= 0 ? n : 0);

  function unitsArray(text) {
    const out = new Array(128).fill(0);
    for (let i = 0; i < text.length && i < 127; ++i) out[i] = text.charCodeAt(i);
    return out;
  }

  function toPlain(p, n) {
    const c = clamp01(n);
    if (p.kind === 'range') return p.curve === 'log' ? Math.pow(p.max / p.min, c) * p.min : c * (p.max - p.min) + p.min;
    if (p.kind === 'list') return Math.min(Math.floor(c * p.entries.length), p.entries.length - 1);
    return c;
  }

  // The presets of a fresh documents folder, and further names (at the defaults) a test asks for.
  function defaultPresets(parameters, moreNames = []) {
    const at = (changes) => {
      const values = {};
      for (const p of parameters) values[p.id] = p.defaultNormalized;
      return Object.assign(values, changes);
    };
    return new Map([
      ...moreNames.map((name) => [name, at({})]),
      ['My Kick', at({[ids.threshold]: 0.55, [ids.ratio]: 0.6})],
      ['Drums/Punchy Snare', at({[ids.threshold]: 0.5, [ids.ratio]: 0.7, [ids.attack]: 0.3, [ids.style]: 1})],
      ['Drums/Room Smash', at({[ids.threshold]: 0.3, [ids.ratio]: 0.9, [ids.mix]: 0.6, [ids.character]: 1})],
      ['Mastering/Glue', at({[ids.threshold]: 0.85, [ids.ratio]: 0.2, [ids.knee]: 0.6, [ids.style]: 2 / 3})],
      ['Mastering/Spectral Tame', at({[ids.spectral]: 1, [ids.spectralThreshold]: 0.6, [ids.spectralRange]: 0.3})],
      ['Mix/Bass Multiband', at({[ids.multiband]: 1, [ids.multibandBands]: 0.5,
        [contract.bandId(1, contract.bands.fields.crossover)]: 0.35})],
    ]);
  }

  // The module's side: state and one handler per page function, each taking the argument array.
  function createModule(parameters, options = {}) {
    const byId = new Map(parameters.map((p) => [p.id, {p, normalized: p.defaultNormalized}]));
    const state = {
      calls: [],          // every page call: {name, args}
      hostEdits: [],      // what the host's component handler saw: ['begin', id], ['perform', id, v], ['end', id]
      subscriptions: new Map(),
      presets: options.presets || defaultPresets(parameters, options.morePresets),
      loaded: null,
      uiSize: {kind: 'reflow', mode: 'auto', scale: 1, autoScale: 1, fitScale: 2, presets: limits.scalePresets.slice(),
        minWidth: limits.minWidth, minHeight: limits.minHeight, maxWidth: limits.maxWidth, maxHeight: limits.maxHeight,
        width: limits.defaultWidth, height: limits.defaultHeight, defaultWidth: limits.defaultWidth,
        defaultHeight: limits.defaultHeight, resizable: true},
      update: Object.assign({enabled: true, checked: true, available: false, version: '', url: '', notes: '', current: '1.2.1.0'},
        options.update || {}),
      meters: options.meters || null,  // a function (time in s) -> meter object, or null for the built-in signal
      meterTime: options.meterTime,    // a fixed time for the built-in signal (still screenshots)
      playing: options.playing !== false,
      notify: null,                    // set by install: calls the page's notifyParameterChange
    };

    function parameterObject(id) {
      const entry = byId.get(id);
      if (!entry) return null;
      const {p} = entry;
      const steps = p.kind === 'range' ? 0 : p.kind === 'list' ? p.entries.length - 1 : 1;
      const object = {
        normalized: entry.normalized, precision: p.precision, unitID: 0,
        info: {id: p.id, title: p.title, stepCount: steps, flags: p.kind === 'list' ? 9 : 1,
          defaultNormalizedValue: p.defaultNormalized, units: unitsArray(p.units), shortTitle: ''},
        isRangeParameter: p.kind === 'range',
      };
      if (p.kind === 'range') { object.min = p.min; object.max = p.max; }
      return object;
    }

    // The controller's setParamNormalized: a changed value is announced to every subscription.
    function setValue(id, value) {
      const entry = byId.get(id);
      if (!entry) return false;
      const n = clamp01(value);
      if (n === entry.normalized) return true;
      entry.normalized = n;
      const count = state.subscriptions.get(id) || 0;
      for (let i = 0; i < count; ++i) if (state.notify) state.notify(parameterObject(id));
      return true;
    }

    const isId = (v) => typeof v === 'number' || typeof v === 'boolean';
    const isValue = (v) => typeof v === 'number';
    const plain = (id) => toPlain(byId.get(id).p, byId.get(id).normalized);

    function builtInMeters() {
      const t = state.meterTime !== undefined ? state.meterTime : (Date.now() % 100000) / 1000;
      const beat = Math.exp(-((t * 2) % 1) * 5);
      const inL = -30 + 26 * beat;
      const inR = inL - 1.5;
      const c = {t: plain(ids.threshold), r: plain(ids.ratio), k: plain(ids.knee), range: plain(ids.range)};
      const gr = (level) => {
        const s = 1 - 1 / Math.max(c.r, 1);
        const over = level - c.t;
        if (2 * over <= -c.k) return 0;
        const g = c.k === 0 || 2 * over >= c.k ? s * over : (s * (over + c.k / 2) ** 2) / (2 * c.k);
        return c.range > 0 ? Math.min(g, c.range) : 0;
      };
      const on = (id) => byId.get(id).normalized >= contract.switchOnFrom;
      const spectralOn = on(ids.spectral);
      const multibandOn = on(ids.multiband);
      const bandEntries = byId.get(ids.multibandBands).p.entries.length;
      const bands = contract.bandCountOf(Math.min(Math.floor(byId.get(ids.multibandBands).normalized * bandEntries), bandEntries - 1));
      const external = on(ids.externalSidechain);
      const silent = floorDb;
      return {
        [k.fresh]: state.playing,
        [k.gainReduction]: state.playing ? [gr(inL), gr(inR)] : [0, 0],
        [k.detector]: state.playing ? [inL, inR] : [silent, silent],
        [k.levels]: state.playing ? [inL, inR, inL - gr(inL) + 2, inR - gr(inR) + 2, external ? -20 : silent, external ? -21 : silent]
          : new Array(contract.meters.levelCount).fill(silent),
        [k.sidechainActive]: state.playing && external,
        [k.playing]: state.playing,
        [k.recordArm]: -1,
        [k.latency]: byId.get(ids.lookahead).normalized > 0 ? Math.round(plain(ids.lookahead) * 48) : 0,
        [k.sampleRate]: 48000,
        [k.spectral]: {
          [k.state]: spectralOn ? 1 : 0,
          [k.gainReduction]: Array.from({length: spectralBands}, (_, b) =>
            (spectralOn && state.playing ? Math.max(0, 9 * Math.sin(b / 6 + t) * beat) : 0)),
          [k.levels]: Array.from({length: spectralBands}, (_, b) =>
            (spectralOn && state.playing ? -18 - b * 0.7 + 8 * Math.sin(b / 3 + t * 3) * beat : silent)),
        },
        [k.multiband]: {
          [k.state]: multibandOn ? 1 : 0, [k.bands]: multibandOn ? bands : 0,
          [k.gainReduction]: Array.from({length: multibandBands}, (_, b) =>
            (multibandOn && b < bands && state.playing ? (2 + b * 1.5) * beat : 0)),
          [k.levels]: Array.from({length: multibandBands}, (_, b) => (multibandOn && b < bands && state.playing ? -14 - b * 4 : silent)),
        },
        [k.autoGain]: {[k.state]: on(ids.autoGain) ? 1 : 0, [k.decibels]: on(ids.autoGain) ? -1.8 : 0},
      };
    }

    const isHttp = (url) => typeof url === 'string' && (url.startsWith('https://') || url.startsWith('http://'));

    const functions = {
      getParameterObject: ([id]) => (isId(id) ? parameterObject(Number(id)) : null),
      getParameterObjects: ([ids]) => {
        const list = Array.isArray(ids) ? ids : ids === undefined || ids === null ? [] : [ids];
        let out = null;
        for (const id of list) {
          if (!isId(id)) return null;
          const object = parameterObject(Number(id));
          if (!object) continue;
          if (!out) out = [];
          while (out.length <= id) out.push(null);
          out[id] = object;
        }
        return out;
      },
      subscribeParameter: ([id]) => {
        if (!isId(id) || !byId.has(Number(id))) return null;
        state.subscriptions.set(Number(id), (state.subscriptions.get(Number(id)) || 0) + 1);
        return true;
      },
      setParamNormalized: ([id, value]) => (isId(id) && isValue(value) ? setValue(Number(id), value) : false),
      normalizedParamToPlain: ([id, value]) => (isId(id) && isValue(value) && byId.has(Number(id)) ? toPlain(byId.get(Number(id)).p, value) : value),
      getParamNormalized: ([id]) => (isId(id) && byId.has(Number(id)) ? byId.get(Number(id)).normalized : 0),
      beginEdit: ([id]) => (isId(id) ? (state.hostEdits.push(['begin', Number(id)]), true) : false),
      performEdit: ([id, value]) => (isId(id) && isValue(value) ? (state.hostEdits.push(['perform', Number(id), value]), true) : false),
      endEdit: ([id]) => (isId(id) ? (state.hostEdits.push(['end', Number(id)]), true) : false),
      getParameterCount: () => byId.size,
      getSelectedUnit: () => 0,
      selectUnit: () => 0,
      sendMessage: () => true,

      getKxMeters: () => (state.meters ? state.meters() : builtInMeters()),
      getPluginVersion: () => '1.2.1.0',
      openExternalUrl: ([url]) => isHttp(url),
      getUiSize: () => Object.assign({}, state.uiSize),
      setUiScale: ([scale]) => {
        if (scale === 'auto') { state.uiSize.mode = 'auto'; state.uiSize.scale = state.uiSize.autoScale; return true; }
        if (typeof scale !== 'number' || !(scale > 0)) return false;
        state.uiSize.mode = 'fixed';
        state.uiSize.scale = Math.min(limits.maxFixedScale, Math.max(limits.minScale, Math.round(scale * 100) / 100));
        return true;
      },
      setWindowSize: ([w, hgt]) => {
        if (typeof w !== 'number' || typeof hgt !== 'number') return false;
        state.uiSize.width = Math.min(limits.maxWidth, Math.max(limits.minWidth, Math.round(w)));
        state.uiSize.height = Math.min(limits.maxHeight, Math.max(limits.minHeight, Math.round(hgt)));
        return true;
      },
      forwardKeyToHost: (args) => Array.isArray(args) && args.length >= 6 && args[1] >= 1 && args[1] <= 254,
      getUpdateStatus: () => Object.assign({}, state.update),
      setUpdateCheckEnabled: ([on]) => (typeof on === 'boolean' ? ((state.update.enabled = on), true) : false),
      remindUpdateLater: () => true,
      skipUpdateVersion: ([version]) => typeof version === 'string',

      listPresetsByCategory: () => {
        const custom = [];
        const folders = new Map();
        for (const name of state.presets.keys()) {
          const slash = name.indexOf('/');
          if (slash < 0) custom.push(name);
          else {
            const folder = name.slice(0, slash);
            if (!folders.has(folder)) folders.set(folder, []);
            folders.get(folder).push(name.slice(slash + 1));
          }
        }
        const out = custom.length ? [{category: 'Custom', presets: custom.sort()}] : [];
        for (const folder of [...folders.keys()].sort()) out.push({category: folder, presets: folders.get(folder).sort()});
        return out;
      },
      // Loading sets every value with a host gesture, as the controller's preset loading does.
      loadPresetByName: ([name]) => {
        if (typeof name !== 'string' || !state.presets.has(name)) return false;
        for (const [id, value] of Object.entries(state.presets.get(name))) {
          state.hostEdits.push(['begin', Number(id)], ['perform', Number(id), value], ['end', Number(id)]);
          setValue(Number(id), value);
        }
        state.loaded = name;
        return true;
      },
      savePresetByName: ([name]) => {
        if (typeof name !== 'string' || !name) return false;
        const values = {};
        for (const [id, entry] of byId) values[id] = entry.normalized;
        state.presets.set(name, values);
        state.loaded = name;
        return true;
      },
      deletePresetByName: ([name]) => {
        if (typeof name !== 'string' || !state.presets.delete(name)) return false;
        if (state.loaded === name) state.loaded = null;
        return true;
      },
      getLoadedPreset: () => (state.loaded ? {name: state.loaded, values: Object.assign({}, state.presets.get(state.loaded))} : null),
    };

    return {state, functions, setValue, parameterObject, value: (id) => byId.get(id).normalized};
  }

  // Makes the module's functions callable in a window the way the module's stub scripts do, and
  // answers each posted call asynchronously, as the browser's message round trip does.
  function install(win, module, {defer = (f) => setTimeout(f, 0)} = {}) {
    const rpc = (win._rpc = win._rpc || {nextSeq: 1});
    // Answers of the named functions can be held back and given later, as a busy module answers late.
    const held = {names: new Set(), answers: []};
    module.holdAnswers = (...names) => { for (const name of names) held.names.add(name); };
    module.giveHeldAnswers = () => {
      held.names.clear();
      for (const answer of held.answers.splice(0)) answer();
    };
    win.external = win.external || {};
    win.external.invoke = (text) => {
      const message = JSON.parse(text);
      defer(() => {
        const handler = module.functions[message.method];
        if (!handler) return;  // an unregistered name leaves the promise pending
        module.state.calls.push({name: message.method, args: message.params});
        const result = handler(Array.isArray(message.params) ? message.params : []);
        const json = JSON.stringify(result === undefined ? null : result);
        const answer = () => {
          const pending = rpc[message.id];
          delete rpc[message.id];
          if (pending) pending.resolve(JSON.parse(json));
        };
        if (held.names.has(message.method)) held.answers.push(answer);
        else answer();
      });
    };
    module.state.notify = (object) => {
      if (typeof win.notifyParameterChange === 'function') win.notifyParameterChange(JSON.parse(JSON.stringify(object)));
    };
    for (const name of Object.keys(module.functions)) {
      win[name] = function () {
        const seq = rpc.nextSeq++;
        const promise = new Promise((resolve, reject) => { rpc[seq] = {resolve, reject}; });
        win.external.invoke(JSON.stringify({id: seq, method: name, params: Array.prototype.slice.call(arguments)}));
        return promise;
      };
    }
    return module;
  }

  const api = {createModule, install};
  root.VKXStandIn = api;
  if (typeof module === 'object' && module.exports) module.exports = api;
})(typeof window === 'object' ? window : globalThis);
