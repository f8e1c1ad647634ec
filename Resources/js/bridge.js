// SPDX-License-Identifier: GPL-3.0-or-later
// The page's one road to the module: the page functions the module registers as window.<name>, each
// returning a promise. A function the module did not register (the page opened on its own, or an
// older module) answers undefined instead of failing, so the page still draws.
(function (root) {
  'use strict';

  function createBridge(target) {
    function has(name) {
      return typeof target[name] === 'function';
    }
    // The name comes from the contract's functions; anything but a string is a name the module
    // does not have, a fault of the page itself.
    function call(name, ...args) {
      if (typeof name !== 'string') throw new TypeError(`no page function ${String(name)}`);
      if (!has(name)) return Promise.resolve(undefined);
      try {
        return Promise.resolve(target[name](...args));
      } catch (error) {
        return Promise.resolve(undefined);
      }
    }
    // A call whose promise the module may leave pending (a failing handler): settles with the
    // fallback after timeoutMs, so whoever waits on it is never stuck.
    function callWithin(timeoutMs, fallback, name, ...args) {
      return new Promise((resolve) => {
        const timer = setTimeout(() => resolve(fallback), timeoutMs);
        call(name, ...args).then((value) => {
          clearTimeout(timer);
          resolve(value);
        });
      });
    }
    return {has, call, callWithin};
  }

  const api = {createBridge};
  (root.VKX = root.VKX || {}).bridge = api;
  if (typeof module === 'object' && module.exports) module.exports = api;
})(typeof window === 'object' ? window : globalThis);
