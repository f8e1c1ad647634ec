// SPDX-License-Identifier: GPL-3.0-or-later
// The page's parameter values and its edits. ParameterStore keeps the last known normalized value of
// each of the 95 parameters and tells the controls of changes; ParameterEditor sends the page's edits
// to the module as one gesture each: beginEdit, then for every new value setParamNormalized (the
// controller's value, so its text and the other views follow) and performEdit (the host's value and
// automation), then endEdit.
(function (root) {
  'use strict';
  const contract = root.VKX.contract;
  const fn = contract.functions;
  const values = (root.VKX && root.VKX.values) || require('./values.js');

  class ParameterStore {
    constructor(parameters = contract.parameters) {
      this.byId = new Map();
      for (const p of parameters) this.byId.set(p.id, {p, normalized: p.defaultNormalized});
      this.listeners = new Map();
      this.anyListeners = [];
    }
    get ids() {
      return [...this.byId.keys()];
    }
    info(id) {
      const entry = this.byId.get(id);
      return entry ? entry.p : undefined;
    }
    get(id) {
      const entry = this.byId.get(id);
      return entry ? entry.normalized : undefined;
    }
    plain(id) {
      const entry = this.byId.get(id);
      return entry ? values.toPlain(entry.p, entry.normalized) : undefined;
    }
    // Whether a switch is on, as the module reads it.
    isOn(id) {
      const entry = this.byId.get(id);
      return entry ? values.isOn(entry.normalized) : false;
    }
    text(id) {
      const entry = this.byId.get(id);
      return entry ? values.formatValue(entry.p, entry.normalized) : '';
    }
    // Takes a value; ids outside the table and values that are not finite numbers are ignored.
    set(id, normalized, source) {
      const entry = this.byId.get(id);
      if (!entry || typeof normalized !== 'number' || !Number.isFinite(normalized)) return false;
      const n = values.clampNormalized(normalized);
      if (n === entry.normalized) return false;
      entry.normalized = n;
      for (const listener of this.listeners.get(id) || []) listener(n, source);
      for (const listener of this.anyListeners) listener(id, n, source);
      return true;
    }
    // A parameter object as the module sends it (getParameterObject, notifyParameterChange).
    applyObject(object, source) {
      if (!object || typeof object !== 'object' || !object.info) return false;
      return this.set(Number(object.info.id), object.normalized, source);
    }
    // The answer of getParameterObjects: an array indexed by id, null where there is no parameter.
    applyObjects(list, source) {
      if (!Array.isArray(list)) return 0;
      let taken = 0;
      for (const object of list) if (object && this.applyObject(object, source)) ++taken;
      return taken;
    }
    onChange(id, listener) {
      if (!this.listeners.has(id)) this.listeners.set(id, []);
      this.listeners.get(id).push(listener);
    }
    onAnyChange(listener) {
      this.anyListeners.push(listener);
    }
  }

  class ParameterEditor {
    constructor(bridge, store) {
      this.bridge = bridge;
      this.store = store;
      this.open = new Set();
    }
    isEditing(id) {
      return this.open.has(id);
    }
    begin(id) {
      if (this.open.has(id)) return;
      this.open.add(id);
      this.bridge.call(fn.beginEdit, id);
    }
    // A new value inside the open gesture; a value equal to the current one sends nothing.
    perform(id, normalized) {
      const p = this.store.info(id);
      if (!p || !this.open.has(id)) return false;
      const n = values.snap(p, normalized);
      if (!this.store.set(id, n, 'page')) return false;
      this.bridge.call(fn.setParamNormalized, id, n);
      this.bridge.call(fn.performEdit, id, n);
      return true;
    }
    end(id) {
      if (!this.open.delete(id)) return;
      this.bridge.call(fn.endEdit, id);
    }
    // One whole gesture for one new value (a click, a typed value, a double-click, an arrow key).
    edit(id, normalized) {
      const p = this.store.info(id);
      if (!p) return false;
      if (values.snap(p, normalized) === this.store.get(id)) return false;
      const wasOpen = this.open.has(id);
      this.begin(id);
      const changed = this.perform(id, normalized);
      if (!wasOpen) this.end(id);
      return changed;
    }
    endAll() {
      for (const id of [...this.open]) this.end(id);
    }
  }

  // The wheel sends bursts of events; one burst is one gesture, which ends after a quiet spell.
  class WheelGestures {
    constructor(editor, quietMs = 400, timers = {
      setTimeout: (f, ms) => setTimeout(f, ms),
      clearTimeout: (id) => clearTimeout(id),
    }) {
      this.editor = editor;
      this.quietMs = quietMs;
      this.timers = timers;
      this.pending = new Map();
    }
    step(id, normalized) {
      this.editor.begin(id);
      this.editor.perform(id, normalized);
      const timer = this.pending.get(id);
      if (timer !== undefined) this.timers.clearTimeout(timer);
      this.pending.set(id, this.timers.setTimeout(() => this.finish(id), this.quietMs));
    }
    finish(id) {
      const timer = this.pending.get(id);
      if (timer !== undefined) this.timers.clearTimeout(timer);
      this.pending.delete(id);
      this.editor.end(id);
    }
    finishAll() {
      for (const id of [...this.pending.keys()]) this.finish(id);
    }
  }

  // Starts the page's view of the values: subscribes to every parameter first (so no change falls
  // between reading and subscribing), then reads them all in one call.
  async function loadParameterValues(bridge, store) {
    const ids = store.ids;
    await Promise.all(ids.map((id) => bridge.call(fn.subscribeParameter, id)));
    const list = await bridge.call(fn.getParameterObjects, ids);
    return store.applyObjects(list, 'module');
  }

  const api = {ParameterStore, ParameterEditor, WheelGestures, loadParameterValues};
  (root.VKX = root.VKX || {}).parameters = api;
  if (typeof module === 'object' && module.exports) module.exports = api;
})(typeof window === 'object' ? window : globalThis);
