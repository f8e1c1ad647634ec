// SPDX-License-Identifier: GPL-3.0-or-later
// What a user would see of the editor page, measured inside the page in one pass: the parameters'
// controls and their sections, controls cut off by their panel or the window or lying over one
// another, text and drop-down entries cut short, lists offering other texts than the controller's,
// panels that overflow or hold empty stretches, text of low contrast, whether the page scrolls,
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
  // A list's control offers the controller's own entries, written as the controller writes them.
  const catalogue = new Map(VKX.contract.parameters.map((p) => [p.id, p]));
  for (const c of controls) {
    const p = catalogue.get(Number(c.dataset.param));
    if (!p || p.kind !== 'list') continue;
    const offered = [...c.querySelectorAll('.seg, option')].map((e) => e.textContent);
    if (offered.join('|') !== p.entries.join('|'))
      problems.push(`"${p.title}" offers ${offered.map((t) => `"${t}"`).join(', ')}, not ${p.entries.map((t) => `"${t}"`).join(', ')}`);
  }
  // Every entry of a drop-down fits it. The page draws the arrow itself, in the drop-down's right
  // padding, so the room for the text is the box less its padding; the toolkit's own arrow would take
  // room of a size that no measurement here can see.
  const measure = document.createElement('span');
  measure.style.cssText = 'position: absolute; left: 0; top: 0; visibility: hidden; white-space: pre';
  document.body.append(measure);
  for (const select of document.querySelectorAll('select')) {
    if (!visible(select)) continue;
    const style = getComputedStyle(select);
    const name = select.getAttribute('aria-label') || select.name;
    if ((style.appearance || style.webkitAppearance) !== 'none') {
      problems.push(`the drop-down "${name}" has the toolkit's look`);
      continue;
    }
    for (const property of ['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'letterSpacing', 'fontVariantNumeric'])
      measure.style[property] = style[property];
    const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    for (const option of select.options) {
      measure.textContent = option.textContent;
      if (measure.getBoundingClientRect().width > room + 0.5)
        problems.push(`the entry "${option.textContent}" of the drop-down "${name}" is cut short`);
    }
  }
  measure.remove();
  // Panels hold their content.
  for (const panel of document.querySelectorAll('.panel, .mode-page, .panel-body'))
    if (visible(panel) && (panel.scrollHeight > panel.clientHeight + 1 || panel.scrollWidth > panel.clientWidth + 1))
      problems.push(`${panel.className} overflows (${panel.scrollWidth}x${panel.scrollHeight} in ${panel.clientWidth}x${panel.clientHeight})`);
  // Text contrast.
  const lowContrast = [];
  for (const e of document.querySelectorAll('body *')) {
    const text = [...e.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join('').trim();
    // Parts not in use (bands past the band count) are meant to read dim, as disabled controls do.
    if (!text || !visible(e) || e.closest('.unused')) continue;
    const fg = parse(getComputedStyle(e).color);
    const bg = background(e);
    const blended = fg.slice(0, 3).map((v, i) => v * fg[3] + bg[i] * (1 - fg[3]));
    const [l1, l2] = [luminance(blended), luminance(bg)].sort((x, y) => y - x);
    const ratio = (l1 + 0.05) / (l2 + 0.05);
    if (ratio < 4.5) lowContrast.push(`"${text.slice(0, 30)}" ${ratio.toFixed(2)}:1`);
  }
  const contrast = (e) => {
    const fg = parse(getComputedStyle(e).color);
    const bg = background(e);
    const blended = fg.slice(0, 3).map((v, i) => v * fg[3] + bg[i] * (1 - fg[3]));
    const [l1, l2] = [luminance(blended), luminance(bg)].sort((x, y) => y - x);
    return (l1 + 0.05) / (l2 + 0.05);
  };
  const rem = parseFloat(getComputedStyle(document.documentElement).fontSize);
  const hex = (text) => {
    const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(text.trim());
    return m ? [1, 2, 3].map((i) => parseInt(m[i], 16)) : parse(text).slice(0, 3);
  };
  const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
  const rootStyle = getComputedStyle(document.documentElement);

  // Bands past the band count read as unused at a glance: dim numbers, lights off, dim menus.
  const bandCount = Number(document.querySelector('[data-param="501"] [aria-checked="true"]').textContent);
  const accent = hex(rootStyle.getPropertyValue('--accent'));
  const rows = [...document.querySelectorAll('.band-row:not(.band-header)')];
  if (visible(rows[0])) rows.forEach((row, b) => {
    const used = b < bandCount;
    const name = contrast(row.querySelector('.band-name'));
    const value = contrast(row.querySelector('.value-text'));
    const menu = contrast(row.querySelector('select'));
    const led = parse(getComputedStyle(row.querySelector('.switch.on .switch-led') || row.querySelector('.switch-led')).backgroundColor);
    const lit = distance(led, accent) < 40;
    if (used && (name < 4.5 || value < 4.5 || menu < 4.5)) problems.push(`band ${b + 1} is in use but reads dim`);
    if (!used && (name >= 3 || value >= 3 || menu >= 3 || lit))
      problems.push(`band ${b + 1} is not in use with ${bandCount} bands but reads as in use (contrast ${name.toFixed(1)}, ${value.toFixed(1)}, ${menu.toFixed(1)}${lit ? ', light on' : ''})`);
  });
  // Each band's colour has a hue of its own, apart from the gain-reduction colour's and the others'.
  const hue = ([r, g, b]) => {
    const max = Math.max(r, g, b);
    const d = max - Math.min(r, g, b);
    if (!d) return 0;
    const h = max === r ? (g - b) / d : max === g ? 2 + (b - r) / d : 4 + (r - g) / d;
    return (h * 60 + 360) % 360;
  };
  const hueApart = (a, b) => { const d = Math.abs(hue(a) - hue(b)) % 360; return Math.min(d, 360 - d); };
  const gr = hex(rootStyle.getPropertyValue('--gr'));
  const bandColors = [1, 2, 3, 4, 5, 6].map((b) => hex(rootStyle.getPropertyValue(`--band${b}`)));
  bandColors.forEach((c, b) => {
    if (hueApart(c, gr) < 20) problems.push(`band ${b + 1}'s colour is the gain-reduction colour's hue`);
    for (let o = b + 1; o < 6; ++o) if (hueApart(c, bandColors[o]) < 20) problems.push(`bands ${b + 1} and ${o + 1} look alike`);
  });

  // Every pair of bars has a dB scale whose marks lie at the heights of their levels on the bars.
  const pairs = [...document.querySelectorAll('.meter-pair')].filter(visible);
  for (const pair of pairs) {
    const scale = pair.querySelector('.meter-scale');
    const bar = pair.querySelector('.meter:not(.meter-scale) .meter-track');
    if (!scale) { problems.push(`the ${pair.parentElement.querySelector('.meter-group-label').textContent} meter has no dB scale`); continue; }
    const track = bar.getBoundingClientRect();
    const gr = bar.closest('.meter-gr') !== null;
    const inner = {top: track.top + 1, height: track.height - 2};
    let last = null;
    for (const mark of scale.querySelectorAll('.meter-mark')) {
      const db = Number(mark.dataset.db);
      const f = gr ? db / 24 : (db + 60) / 66;
      const expected = gr ? inner.top + f * inner.height : inner.top + (1 - f) * inner.height;
      const box = mark.getBoundingClientRect();
      if (Math.abs((box.top + box.bottom) / 2 - expected) > 1.5) problems.push(`meter mark ${mark.textContent} is not at its level`);
      if (last && box.top < last.bottom && box.bottom > last.top) problems.push(`meter marks ${mark.textContent} overlap`);
      last = box;
    }
  }

  // Frequencies read one way everywhere: Hz below 1 kHz, kHz above, at most three digits.
  const frequencyTexts = [...document.querySelectorAll('.ctl-value')].filter(visible)
    .filter((e) => /Hz$/.test(e.querySelector('.value-unit').textContent))
    .map((e) => `${e.querySelector('.value-text').textContent} ${e.querySelector('.value-unit').textContent}`)
    .concat([...document.querySelectorAll('.xover-value')].filter(visible).map((e) => e.textContent));
  for (const text of frequencyTexts)
    if (!/^(\d{1,3}|\d{1,2}\.\d|\d\.\d\d?) k?Hz$/.test(text)) problems.push(`the frequency "${text}" is written another way`);

  // At every shape from the page's own (twice as wide as high) to the tallest of the largest size
  // (3840 x 2400, 1.6 : 1) no panel has an empty stretch: between two things stacked in a column
  // there is never more than 3 rem. (Wider windows only widen the page's rows.) What counts of a
  // thing is what is drawn of it (text, surfaces, frames, pictures), not its box: a box stretched to
  // its grid cell would hide the empty room around its content.
  const drawnCache = new Map();
  const drawn = (e) => {
    if (!drawnCache.has(e)) {
      const style = getComputedStyle(e);
      drawnCache.set(e, visible(e) && (['svg', 'CANVAS', 'IMG', 'INPUT', 'SELECT'].includes(e.tagName) ||
        parse(style.backgroundColor)[3] > 0 || style.backgroundImage !== 'none' ||
        parseFloat(style.borderTopWidth) > 0 || parseFloat(style.borderBottomWidth) > 0 ||
        [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim())));
    }
    return drawnCache.get(e);
  };
  const drawnExtent = (e) => {
    let top = Infinity;
    let bottom = -Infinity;
    for (const d of [e, ...e.querySelectorAll('*')])
      if (drawn(d) && !(d.parentElement && d.parentElement.closest('svg'))) {
        const b = d.getBoundingClientRect();
        top = Math.min(top, b.top);
        bottom = Math.max(bottom, b.bottom);
      }
    return top <= bottom ? {top, bottom} : null;
  };
  if (innerWidth / innerHeight >= 1.6 - 0.01)
    for (const e of document.querySelectorAll('.main *')) {
      const style = getComputedStyle(e);
      // A scale's marks stand at their levels, however far apart that is.
      if (!visible(e) || e.matches('[class*="scale"]') || e.closest('svg') ||
          !((style.display === 'flex' && style.flexDirection === 'column') || style.display === 'grid')) continue;
      const boxes = [...e.children].filter(visible).map(drawnExtent).filter(Boolean).sort((a, b) => a.top - b.top);
      let bottom = boxes.length ? boxes[0].bottom : 0;
      for (const box of boxes.slice(1)) {
        if (box.top - bottom > 3 * rem)
          problems.push(`${e.className || e.tagName} has ${Math.round(box.top - bottom)} px of empty space`);
        bottom = Math.max(bottom, box.bottom);
      }
    }

  // The sidechain lamp is an indicator: no button's frame or surface.
  const lamp = getComputedStyle(document.querySelector('.activity'));
  if (parseFloat(lamp.borderTopWidth) > 0 || parse(lamp.backgroundColor)[3] > 0 || lamp.cursor === 'pointer')
    problems.push('the sidechain lamp looks like a button');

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

// The preset bar's messages, from a short one to the longest a message gets: a saved name of a usual
// length (read whole), an error with a long category path, and the longest name a preset may have
// (255 bytes).
const presetMessages = [
  {text: 'Saved Mine/Heavy Bus Glue', whole: true},
  {text: `Could not save ${'Drums/Rooms and Halls/'.repeat(5)}Far Kick`, error: true},
  {text: `Saved ${'Long Name '.repeat(26).slice(0, 254)}!`},
];

// Runs in the page: what is wrong with the preset bar's message as it shows now, which should read
// the text: on one line, inside the box of its place and the window, over no other part of the page
// (panels, displays, controls, buttons, the host status); a text too long for its place ends in an
// ellipsis and shows whole on hover, and one that should read whole does.
function presetMessageProblems(text, whole) {
  const message = document.querySelector('.preset-message');
  const problems = [];
  const at = `the message "${text.slice(0, 24)}…" (${text.length} characters)`;
  if (!message || message.textContent !== text) return [`${at} does not show`];
  const box = message.getBoundingClientRect();
  if (!(box.width > 1 && box.height > 1)) return [`${at} does not show`];
  const range = document.createRange();
  range.selectNodeContents(message);
  const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
  if (lines.size !== 1) problems.push(`${at} takes ${lines.size} lines`);
  const place = message.parentElement.getBoundingClientRect();
  const outside = (b, p) => b.left < p.left - 0.5 || b.top < p.top - 0.5 || b.right > p.right + 0.5 || b.bottom > p.bottom + 0.5;
  if (outside(box, place)) problems.push(`${at} reaches out of its place`);
  if (outside(box, {left: 0, top: 0, right: innerWidth, bottom: innerHeight})) problems.push(`${at} runs out of the window`);
  if (message.scrollHeight > message.clientHeight + 1) problems.push(`${at} is cut at its foot`);
  if (message.scrollWidth > message.clientWidth + 1) {
    if (whole) problems.push(`${at} is cut short (${message.scrollWidth} px of text in ${message.clientWidth} px)`);
    if (getComputedStyle(message).textOverflow !== 'ellipsis') problems.push(`${at} is cut off without an ellipsis`);
    if (message.title !== text) problems.push(`${at} is cut short and does not show whole on hover`);
  }
  const parts = '.panel, .brand, .status-item, .size-button, .version, .product-link, .update-notice, canvas, ' +
    '[data-param], button, select, input';
  const covered = [...document.querySelectorAll(parts)].filter((e) => {
    if (e.contains(message) || message.contains(e) || e.closest('[hidden]')) return false;
    const b = e.getBoundingClientRect();
    return b.width > 0 && b.height > 0 && getComputedStyle(e).visibility !== 'hidden' &&
      Math.min(b.right, box.right) - Math.max(b.left, box.left) > 0.5 && Math.min(b.bottom, box.bottom) - Math.max(b.top, box.top) > 0.5;
  });
  if (covered.length)
    problems.push(`${at} lies over ${covered.slice(0, 4).map((e) => e.dataset.param ? `control ${e.dataset.param}` :
      `"${(e.getAttribute('aria-label') || e.className || e.tagName).toString().split(/[:,]/)[0].trim().slice(0, 32)}"`).join(', ')}` +
      (covered.length > 4 ? ` and ${covered.length - 4} more` : ''));
  return problems;
}

// Runs in the page: has the preset bar say each message and looks at it; the last one stays shown
// (for its few seconds), for a screenshot.
function inspectPresetMessages(messages) {
  const problems = [];
  for (const {text, error, whole} of messages) {
    VKX.editor.presetBar.say(text, !!error);
    problems.push(...presetMessageProblems(text, whole));
  }
  return problems;
}

if (typeof module === 'object' && module.exports)
  module.exports = {inspectPage, presetMessages, presetMessageProblems, inspectPresetMessages};
