// SPDX-License-Identifier: GPL-3.0-or-later
// Runs before anything else on the page. The module announces parameter changes by calling the
// global notifyParameterChange; the changes that arrive before the page's scripts have run wait here.
// The page runs in WebView2 on Windows and WebKitGTK elsewhere; the style sheet picks each one's fonts.
if (/Windows/.test(navigator.userAgent)) document.documentElement.classList.add('platform-windows');
window.__pendingParameterChanges = [];
window.notifyParameterChange = function (object) {
  window.__pendingParameterChanges.push(object);
};

// 1rem is a 128th of the window's width or a 64th of its height, whichever is less, in page pixels
// (the style sheet says the same in viewport units). Measured here: WebKitGTK takes viewport units
// from the window's device pixels, so with the view zoomed to its scale they would scale the page a
// second time.
(function () {
  const root = document.documentElement;
  const fit = () => {
    if (innerWidth > 0 && innerHeight > 0) root.style.fontSize = `${Math.min(innerWidth / 128, innerHeight / 64)}px`;
  };
  fit();
  window.addEventListener('resize', fit);
})();
