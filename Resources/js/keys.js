// SPDX-License-Identifier: GPL-3.0-or-later
// Keys the page does not use go on to the host (so its shortcuts, space for play among them, work
// while the editor has the focus): a key event becomes forwardKeyToHost's arguments [down, virtual-key
// code, extended, repeat, alt, ctrl], with the key named by its position (KeyboardEvent.code) so the
// host sees the same key whatever the keyboard layout prints on it.
(function (root) {
  'use strict';
  const fn = root.VKX.contract.functions;

  // Virtual-key codes by physical key, with the keys that count as extended.
  const codes = new Map([
    ['Backspace', 8], ['Tab', 9], ['Enter', 13], ['ShiftLeft', 16], ['ShiftRight', 16], ['ControlLeft', 17],
    ['ControlRight', 17], ['AltLeft', 18], ['AltRight', 18], ['Pause', 19], ['CapsLock', 20], ['Escape', 27],
    ['Space', 32], ['PageUp', 33], ['PageDown', 34], ['End', 35], ['Home', 36], ['ArrowLeft', 37],
    ['ArrowUp', 38], ['ArrowRight', 39], ['ArrowDown', 40], ['PrintScreen', 44], ['Insert', 45], ['Delete', 46],
    ['MetaLeft', 91], ['MetaRight', 92], ['ContextMenu', 93], ['NumpadMultiply', 106], ['NumpadAdd', 107],
    ['NumpadSubtract', 109], ['NumpadDecimal', 110], ['NumpadDivide', 111], ['NumLock', 144], ['ScrollLock', 145],
    ['Semicolon', 186], ['Equal', 187], ['Comma', 188], ['Minus', 189], ['Period', 190], ['Slash', 191],
    ['Backquote', 192], ['BracketLeft', 219], ['Backslash', 220], ['BracketRight', 221], ['Quote', 222],
    ['IntlBackslash', 226], ['NumpadEnter', 13],
  ]);
  const extended = new Set([
    'ControlRight', 'AltRight', 'PageUp', 'PageDown', 'End', 'Home', 'ArrowLeft', 'ArrowUp', 'ArrowRight',
    'ArrowDown', 'Insert', 'Delete', 'MetaLeft', 'MetaRight', 'ContextMenu', 'NumpadDivide', 'NumpadEnter',
    'NumLock', 'PrintScreen',
  ]);

  function virtualKey(code) {
    if (codes.has(code)) return codes.get(code);
    let m = /^Key([A-Z])$/.exec(code);
    if (m) return m[1].charCodeAt(0);
    m = /^Digit([0-9])$/.exec(code);
    if (m) return 48 + Number(m[1]);
    m = /^Numpad([0-9])$/.exec(code);
    if (m) return 96 + Number(m[1]);
    m = /^F([0-9]{1,2})$/.exec(code);
    if (m && Number(m[1]) >= 1 && Number(m[1]) <= 24) return 111 + Number(m[1]);
    return 0;
  }

  // forwardKeyToHost's arguments for a key event, or null for a key without a virtual-key code.
  function hostKeyArguments(event, down) {
    const vk = virtualKey(event.code);
    if (vk < 1 || vk > 254) return null;
    return [down ? 1 : 0, vk, extended.has(event.code) ? 1 : 0, down && event.repeat ? 1 : 0, event.altKey ? 1 : 0,
      event.ctrlKey ? 1 : 0];
  }

  // Whether a key stays in the page: everything typed into a text field, Tab (focus moves through the
  // controls), and what the focused control itself handled (it marks the event as handled).
  function keyStaysInPage(event, target) {
    if (event.defaultPrevented) return true;
    if (event.code === 'Tab' || event.key === 'Tab') return true;
    if (target && target.closest && target.closest('input, textarea, select, [contenteditable="true"]')) return true;
    // Enter and space activate a focused button, menu item or switch.
    if ((event.code === 'Enter' || event.code === 'Space' || event.code === 'NumpadEnter') && target &&
        target.closest && target.closest('button, [role="menuitem"], [role="switch"], [role="radio"], a[href]'))
      return true;
    return false;
  }

  // Forwards the keys the page leaves alone and their releases. A release goes on only when its press
  // did, so the host never sees a key come up that it did not see go down.
  class HostKeyForwarder {
    constructor(bridge) {
      this.bridge = bridge;
      this.down = new Set();
    }
    keyDown(event, target) {
      if (keyStaysInPage(event, target)) return false;
      const args = hostKeyArguments(event, true);
      if (!args) return false;
      this.down.add(event.code);
      this.bridge.call(fn.forwardKeyToHost, ...args);
      return true;
    }
    keyUp(event) {
      if (!this.down.delete(event.code)) return false;
      const args = hostKeyArguments(event, false);
      if (args) this.bridge.call(fn.forwardKeyToHost, ...args);
      return true;
    }
  }

  const api = {virtualKey, hostKeyArguments, keyStaysInPage, HostKeyForwarder};
  (root.VKX = root.VKX || {}).keys = api;
  if (typeof module === 'object' && module.exports) module.exports = api;
})(typeof window === 'object' ? window : globalThis);
