// SPDX-License-Identifier: GPL-3.0-or-later
// The size menu's window entries. Each names a size of the window on the screen, in device pixels,
// as the user sees it and as the host's window shows it; choosing one asks the module for the logical
// size that gives it at the scale in effect. An entry is offered when that logical size lies within
// the limits the module reports, and ticked when it is the window's size now.
(function (root) {
  'use strict';
  const windowSizes = [[1140, 560], [1280, 640], [1440, 720], [1600, 800], [1920, 960], [2560, 1280], [3840, 1920]];

  // size: the module's getUiSize answer; limits: the contract's size limits, for what it leaves out.
  function windowEntries(size, limits) {
    const scale = typeof size.scale === 'number' && size.scale > 0 ? size.scale : 1;
    const minWidth = size.minWidth || limits.minWidth;
    const minHeight = size.minHeight || limits.minHeight;
    const maxWidth = size.maxWidth || limits.maxWidth;
    const maxHeight = size.maxHeight || limits.maxHeight;
    const defaultWidth = size.defaultWidth || limits.defaultWidth;
    const defaultHeight = size.defaultHeight || limits.defaultHeight;
    const known = Number.isFinite(size.width) && Number.isFinite(size.height);
    const entries = [];
    for (const [width, height] of windowSizes) {
      const logicalWidth = Math.round(width / scale);
      const logicalHeight = Math.round(height / scale);
      if (logicalWidth < minWidth || logicalWidth > maxWidth || logicalHeight < minHeight || logicalHeight > maxHeight) continue;
      entries.push({
        width, height, logicalWidth, logicalHeight,
        checked: known && Math.abs(size.width * scale - width) <= 1 && Math.abs(size.height * scale - height) <= 1,
        isDefault: logicalWidth === defaultWidth && logicalHeight === defaultHeight,
      });
    }
    return entries;
  }

  const api = {windowEntries};
  (root.VKX = root.VKX || {}).windowSizes = api;
  if (typeof module === 'object' && module.exports) module.exports = api;
})(typeof window === 'object' ? window : globalThis);
