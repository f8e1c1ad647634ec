// SPDX-License-Identifier: GPL-3.0-or-later
// What a user would see of the editor page, measured inside the page in one pass: the parameters'
// controls and their sections, controls cut off by their panel or the window or lying over one
// another, text cut short, panels that overflow, text of low contrast, whether the page scrolls,
// and a fingerprint of the layout. The Chromium check calls it through the developer tools; the
// WebKitGTK check through the bundle's browser helper evaluates this file's text in the page.
// Runs in the page: the facts the checks need, gathered in one pass.
function inspectPage() {
  const visible = (element) => {
    if (element.closest('[hidden]')) return false;
    const style = getComputedStyle(element);
    const box = element.getBoundingClientRect();
    return style.visibility !== 'hidden' && style.display !== 'none' && box.width > 0 && box.height > 0;
  };
  const rect = (element) => {
    const b = element.getBoundingClientRect();
    return {left: b.left, top: b.top, right: b.right, bottom: b.bottom};
  };
  const parse = (color) => {
    const m = /rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)/.exec(color);
    return m ? [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])] : [0, 0, 0, 0];
  };
  const luminance = ([r, g, b]) => {
    const channel = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  // The colour behind an element: the backgrounds of it and its ancestors, blended from the page up.
  const background = (element) => {
    const layers = [];
    for (let e = element; e; e = e.parentElement) {
      const c = parse(getComputedStyle(e).backgroundColor);
      if (c[3] > 0) layers.push(c);
      if (c[3] >= 1) break;
    }
    let out = [0, 0, 0];
    for (const c of layers.reverse()) out = out.map((v, i) => v * (1 - c[3]) + c[i] * c[3]);
    return out;
  };

  const controls = [...document.querySelectorAll('[data-param]')];
  const ids = controls.map((c) => Number(c.dataset.param));
  const sections = controls.map((c) => {
    const section = c.parentElement.closest('[data-group]');
    return {id: Number(c.dataset.param), group: c.dataset.group, section: section ? section.dataset.group : null};
  });
  const shown = controls.filter(visible);

  const problems = [];
  // Each shown control lies inside its panel and inside the window.
  for (const c of shown) {
    const panel = c.closest('.panel');
    const r = rect(c);
    const p = panel ? rect(panel) : {left: 0, top: 0, right: innerWidth, bottom: innerHeight};
    if (r.left < p.left - 0.5 || r.top < p.top - 0.5 || r.right > p.right + 0.5 || r.bottom > p.bottom + 0.5)
      problems.push(`control ${c.dataset.param} reaches outside its panel`);
    if (r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) problems.push(`control ${c.dataset.param} is cut off by the window`);
  }
  // No two shown controls overlap (crossover handles share the axis with nothing else).
  for (let i = 0; i < shown.length; ++i)
    for (let j = i + 1; j < shown.length; ++j) {
      const a = rect(shown[i]);
      const b = rect(shown[j]);
      const overlapX = Math.min(a.right, b.right) - Math.max(a.left, b.left);
      const overlapY = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      if (overlapX > 1 && overlapY > 1 && !(shown[i].classList.contains('xover') && shown[j].classList.contains('xover')))
        problems.push(`controls ${shown[i].dataset.param} and ${shown[j].dataset.param} overlap`);
    }
  // Labels and values are not cut short.
  for (const e of document.querySelectorAll('.ctl-label, .value-text, .seg, .switch-text, .tab, .panel-title, .readout-value, .band-header span'))
    if (visible(e) && !e.classList.contains('visually-hidden') && e.scrollWidth > e.clientWidth + 1)
      problems.push(`text "${e.textContent}" is cut short`);
  // Panels hold their content.
  for (const panel of document.querySelectorAll('.panel, .mode-page, .panel-body'))
    if (visible(panel) && (panel.scrollHeight > panel.clientHeight + 1 || panel.scrollWidth > panel.clientWidth + 1))
      problems.push(`${panel.className} overflows (${panel.scrollWidth}x${panel.scrollHeight} in ${panel.clientWidth}x${panel.clientHeight})`);
  // Text contrast.
  const lowContrast = [];
  for (const e of document.querySelectorAll('body *')) {
    const text = [...e.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join('').trim();
    if (!text || !visible(e)) continue;
    const fg = parse(getComputedStyle(e).color);
    const bg = background(e);
    const blended = fg.slice(0, 3).map((v, i) => v * fg[3] + bg[i] * (1 - fg[3]));
    const [l1, l2] = [luminance(blended), luminance(bg)].sort((x, y) => y - x);
    const ratio = (l1 + 0.05) / (l2 + 0.05);
    if (ratio < 4.5) lowContrast.push(`"${text.slice(0, 30)}" ${ratio.toFixed(2)}:1`);
  }
  const root = document.documentElement;
  return {
    ids, sections, problems, lowContrast,
    scroll: {width: root.scrollWidth, height: root.scrollHeight, clientWidth: root.clientWidth, clientHeight: root.clientHeight},
    layout: controls.map((c) => JSON.stringify(rect(c))).join('|') +
      [...document.querySelectorAll('.panel, .meter, .readout')].map((e) => JSON.stringify(rect(e))).join('|'),
    ready: root.dataset.ready === 'true',
    // The window in page pixels and the size of 1rem there, which the page derives from the window.
    viewport: {width: innerWidth, height: innerHeight, rem: parseFloat(getComputedStyle(root).fontSize)},
    meterCalls: window.__standIn.state.calls.filter((c) => c.name === 'getKxMeters').length,
  };
}

if (typeof module === 'object' && module.exports) module.exports = {inspectPage};
