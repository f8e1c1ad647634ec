// SPDX-License-Identifier: GPL-3.0-or-later
// The preset list as the page shows it: the store's listing turned into the names the store takes
// (a preset of the uncategorised group "Custom" by its bare name, any other as category/name), the
// stepping through it, and whether the values have changed since the preset was loaded or saved.
(function (root) {
  'use strict';

  const customCategory = 'Custom';

  // listPresetsByCategory's answer, checked: groups without a text category or without names are left
  // out. The store lists its uncategorised presets first, as "Custom"; a category folder that happens
  // to be called Custom comes later, at its sorted place, and keeps its folder in the name.
  function readPresetList(answer) {
    if (!Array.isArray(answer)) return [];
    const groups = [];
    answer.forEach((group, index) => {
      if (!group || typeof group.category !== 'string' || !Array.isArray(group.presets)) return;
      const bare = index === 0 && group.category === customCategory;
      const presets = group.presets
        .filter((name) => typeof name === 'string' && name.length > 0)
        .map((name) => ({name, storeName: bare ? name : group.category + '/' + name}));
      if (presets.length) groups.push({category: group.category, presets});
    });
    return groups;
  }

  function flatten(groups) {
    const out = [];
    for (const group of groups) for (const preset of group.presets) out.push(preset.storeName);
    return out;
  }

  // The preset delta steps away from current, wrapping at either end; from no preset (or one that is
  // not listed) forward starts at the first and backward at the last.
  function neighbour(groups, current, delta) {
    const names = flatten(groups);
    if (!names.length) return null;
    const at = names.indexOf(current);
    if (at < 0) return delta >= 0 ? names[0] : names[names.length - 1];
    return names[(((at + delta) % names.length) + names.length) % names.length];
  }

  // A store name split for display: "Drums/Punchy Snare" -> Drums, Punchy Snare.
  function splitName(storeName) {
    const slash = storeName.lastIndexOf('/');
    if (slash < 0) return {category: customCategory, name: storeName};
    return {category: storeName.slice(0, slash), name: storeName.slice(slash + 1)};
  }

  // getLoadedPreset's answer: null, or {name, values: {"<id>": normalized}}.
  function readLoadedPreset(answer) {
    if (!answer || typeof answer !== 'object' || typeof answer.name !== 'string' || !answer.name) return null;
    const values = new Map();
    if (answer.values && typeof answer.values === 'object') {
      for (const [key, value] of Object.entries(answer.values)) {
        const id = Number(key);
        if (Number.isInteger(id) && typeof value === 'number' && Number.isFinite(value)) values.set(id, value);
      }
    }
    return {name: answer.name, values};
  }

  // Whether any recorded value differs from the current one. The page and the store both hold 64-bit
  // values of the same origin, so a tiny tolerance only absorbs a value the host rounded to 32 bits.
  function isModified(loaded, currentValue, tolerance = 1e-6) {
    if (!loaded) return false;
    for (const [id, value] of loaded.values) {
      const now = currentValue(id);
      if (now !== undefined && Math.abs(now - value) > tolerance) return true;
    }
    return false;
  }

  // A name typed into the "save as" field, as the store will take it: trimmed, with "/" between a
  // category and a name; null for what the store would refuse anyway (empty parts, "." or "..",
  // backslashes, a drive colon).
  function cleanSaveName(text) {
    const parts = String(text).split('/').map((part) => part.trim());
    if (parts.length > 2) return null;
    for (const part of parts)
      if (!part || part === '.' || part === '..' || /^\.+$/.test(part) || /[\\:]/.test(part)) return null;
    return parts.join('/');
  }

  const api = {customCategory, readPresetList, flatten, neighbour, splitName, readLoadedPreset, isModified, cleanSaveName};
  (root.VKX = root.VKX || {}).presets = api;
  if (typeof module === 'object' && module.exports) module.exports = api;
})(typeof window === 'object' ? window : globalThis);
