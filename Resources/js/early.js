// SPDX-License-Identifier: GPL-3.0-or-later
// Runs before anything else on the page. The module announces parameter changes by calling the
// global notifyParameterChange; the changes that arrive before the page's scripts have run wait here.
// The page runs in WebView2 on Windows and WebKitGTK elsewhere; the style sheet picks each one's fonts.
if (/Windows/.test(navigator.userAgent)) document.documentElement.classList.add('platform-windows');
window.__pendingParameterChanges = [];
window.notifyParameterChange = function (object) {
  window.__pendingParameterChanges.push(object);
};
