// SPDX-License-Identifier: GPL-3.0-or-later
// The controls, one per parameter: knobs (and the horizontal crossover handles) for ranges, switches,
// segmented choices and drop-down lists. They read and show the values of the ParameterStore and send
// every change as one gesture through the ParameterEditor: vertical drag (Shift for fine), double-click
// back to the default, the wheel, arrow keys and typed values. The arithmetic of those gestures is
// kept apart from the DOM (dragValue, keyStepValue, wheelValue) so it can be tested on its own.
(function (root) {
  'use strict';
  const values = (root.VKX && root.VKX.values) || require('./values.js');

  // A full sweep of a knob takes this many logical pixels of vertical drag; Shift makes it ten times finer.
  const dragPixelsPerRange = 220;
  const fineFactor = 10;

  function dragValue(startNormalized, deltaUpPixels, fine, pixelsPerRange = dragPixelsPerRange) {
    const span = pixelsPerRange * (fine ? fineFactor : 1);
    return values.clampNormalized(startNormalized + deltaUpPixels / span);
  }

  // The value an arrow, Page or Home/End key moves to, or null for any other key. A range moves by a
  // hundredth (a thousandth with Shift, a tenth with Page keys); a list or switch by one entry.
  function keyStepValue(p, normalized, key, shift) {
    const steps = p.kind === 'range' ? 0 : (p.kind === 'list' ? p.entries.length - 1 : 1);
    const unit = steps ? 1 / steps : (shift ? 0.001 : 0.01);
    let target;
    switch (key) {
      case 'ArrowUp': case 'ArrowRight': target = normalized + unit; break;
      case 'ArrowDown': case 'ArrowLeft': target = normalized - unit; break;
      case 'PageUp': target = normalized + (steps ? unit : 0.1); break;
      case 'PageDown': target = normalized - (steps ? unit : 0.1); break;
      case 'Home': target = 0; break;
      case 'End': target = 1; break;
      default: return null;
    }
    return values.snap(p, values.clampNormalized(steps ? Math.round(target * steps) / steps : target));
  }

  // One wheel event: a notch (100 pixels of deltaY in line mode) moves a range by a fiftieth of it.
  function wheelValue(p, normalized, deltaY, shift) {
    if (!deltaY) return normalized;
    if (p.kind !== 'range') return keyStepValue(p, normalized, deltaY < 0 ? 'ArrowUp' : 'ArrowDown', shift);
    const notches = Math.max(-3, Math.min(3, -deltaY / 100));
    return values.clampNormalized(normalized + notches * (shift ? 0.002 : 0.02));
  }

  // A bipolar range (one that spans zero, such as a gain) draws its arc from the middle.
  function isBipolar(p) {
    return p.kind === 'range' && p.curve === 'linear' && p.min < 0 && p.max > 0;
  }

  function h(tag, attributes, children) {
    const element = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes || {})) {
      if (value === undefined || value === null || value === false) continue;
      if (name === 'class') element.className = value;
      else if (name === 'text') element.textContent = value;
      else element.setAttribute(name, value === true ? '' : String(value));
    }
    for (const child of children || []) if (child) element.append(child);
    return element;
  }

  const svgNs = 'http://www.w3.org/2000/svg';
  function s(tag, attributes) {
    const element = document.createElementNS(svgNs, tag);
    for (const [name, value] of Object.entries(attributes || {})) element.setAttribute(name, String(value));
    return element;
  }

  // The knob's arc runs over 270 degrees, from lower left to lower right.
  const arcStart = 135;
  const arcSweep = 270;
  function arcPoint(cx, cy, r, degrees) {
    const a = (degrees * Math.PI) / 180;
    return [cx + r * Math.cos(a), cy + r * Math.sin(a)];
  }
  function arcPath(cx, cy, r, from, to) {
    const [x0, y0] = arcPoint(cx, cy, r, from);
    const [x1, y1] = arcPoint(cx, cy, r, to);
    const large = Math.abs(to - from) > 180 ? 1 : 0;
    return `M ${x0.toFixed(2)} ${y0.toFixed(2)} A ${r} ${r} 0 ${large} ${to > from ? 1 : 0} ${x1.toFixed(2)} ${y1.toFixed(2)}`;
  }

  function unitsLabel(p) {
    return p.kind === 'range' ? p.units : '';
  }

  // The parts every control shares: the value it shows, its gestures, and the typed-value field.
  class Control {
    constructor(ctx, p, element) {
      this.ctx = ctx;
      this.p = p;
      this.element = element;
      element.dataset.param = String(p.id);
      element.dataset.group = p.group;
      ctx.store.onChange(p.id, () => this.render());
    }
    get normalized() {
      return this.ctx.store.get(this.p.id);
    }
    edit(n) {
      this.ctx.editor.edit(this.p.id, n);
    }
    // A drag or a burst of steps: the gesture opens with the first real change.
    gestureTo(n) {
      const editor = this.ctx.editor;
      if (values.snap(this.p, n) === this.normalized) return;
      editor.begin(this.p.id);
      editor.perform(this.p.id, n);
    }
    gestureEnd() {
      this.ctx.editor.end(this.p.id);
    }
    onKey(event) {
      const n = keyStepValue(this.p, this.normalized, event.key, event.shiftKey);
      if (n === null) return false;
      event.preventDefault();
      this.edit(n);
      return true;
    }
    onWheel(event) {
      event.preventDefault();
      const delta = event.deltaMode === 1 ? event.deltaY * 33 : event.deltaMode === 2 ? event.deltaY * 300 : event.deltaY;
      this.ctx.wheel.step(this.p.id, wheelValue(this.p, this.normalized, delta, event.shiftKey));
    }
    render() {}
  }

  // Pointer drags with pointer capture; the axis and the start value are the caller's.
  function attachDrag(target, control, {axis = 'y', pixels = () => dragPixelsPerRange} = {}) {
    let start = null;
    target.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      target.focus({preventScroll: true});
      target.setPointerCapture(event.pointerId);
      start = {x: event.clientX, y: event.clientY, n: control.normalized, shift: event.shiftKey};
      target.classList.add('dragging');
    });
    target.addEventListener('pointermove', (event) => {
      if (!start) return;
      // Pressing or releasing Shift during a drag rebases it, so the value does not jump.
      if (event.shiftKey !== start.shift) {
        start = {x: event.clientX, y: event.clientY, n: control.normalized, shift: event.shiftKey};
        return;
      }
      const delta = axis === 'y' ? start.y - event.clientY : event.clientX - start.x;
      control.gestureTo(dragValue(start.n, delta, event.shiftKey, pixels()));
    });
    const finish = () => {
      if (!start) return;
      start = null;
      target.classList.remove('dragging');
      control.gestureEnd();
    };
    target.addEventListener('pointerup', finish);
    target.addEventListener('pointercancel', finish);
    target.addEventListener('lostpointercapture', finish);
  }

  // The value text under a control; a click (or Enter on the control) turns it into a field for a
  // typed value. Enter or leaving the field takes the value, Escape drops it.
  function valueField(control, onDone) {
    const p = control.p;
    const text = h('span', {class: 'value-text'});
    const unit = h('span', {class: 'value-unit', text: unitsLabel(p)});
    const input = h('input', {
      class: 'value-edit', type: 'text', spellcheck: 'false', autocomplete: 'off', hidden: true, tabindex: -1,
      'aria-label': `${p.title}: type a value${unitsLabel(p) ? ' in ' + unitsLabel(p) : ''}`,
    });
    const box = h('div', {class: 'ctl-value'}, [text, unit, input]);
    let editing = false;
    let openedUnit = '';
    const open = () => {
      if (editing) return;
      editing = true;
      // A frequency opens in the unit the control shows, with the unit written out, and a bare
      // number typed over it is read in that unit.
      const [number, shownUnit] = values.editParts(p, control.normalized);
      openedUnit = shownUnit;
      input.value = /Hz$/.test(shownUnit) ? `${number} ${shownUnit}` : number;
      box.classList.add('editing');
      input.hidden = false;
      input.focus();
      input.select();
    };
    const close = (take) => {
      if (!editing) return;
      editing = false;
      if (take) {
        const n = values.parseValue(p, input.value, openedUnit);
        if (n === null) {
          box.classList.add('invalid');
          setTimeout(() => box.classList.remove('invalid'), 900);
        } else {
          control.edit(n);
        }
      }
      input.hidden = true;
      box.classList.remove('editing');
      if (onDone) onDone();
    };
    text.addEventListener('click', open);
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') { event.preventDefault(); close(true); }
      else if (event.key === 'Escape') { event.preventDefault(); close(false); }
    });
    input.addEventListener('blur', () => close(true));
    return {
      element: box, open,
      render(n) {
        const [number, units] = values.displayParts(p, n);
        text.textContent = number;
        unit.textContent = units;
      },
    };
  }

  // A rotary control for a range. Options: size ('normal' or 'mini'), label (text shown above; the
  // full title is always the accessible name), showLabel.
  class Knob extends Control {
    constructor(ctx, p, options = {}) {
      const element = h('div', {class: `ctl knob knob-${options.size || 'normal'}`});
      super(ctx, p, element);
      const labelId = `label-${p.id}`;
      const label = h('span', {class: 'ctl-label', id: labelId, text: options.label || p.title});
      if (options.showLabel === false) label.classList.add('visually-hidden');
      this.bipolar = isBipolar(p);
      const svg = s('svg', {viewBox: '0 0 100 100', class: 'knob-svg', 'aria-hidden': 'true'});
      const track = s('path', {d: arcPath(50, 50, 38, arcStart, arcStart + arcSweep), class: 'knob-track'});
      this.arc = s('path', {class: 'knob-arc'});
      this.cap = s('circle', {cx: 50, cy: 50, r: 27, class: 'knob-cap'});
      this.pointer = s('line', {x1: 50, y1: 50, x2: 50, y2: 29, class: 'knob-pointer'});
      const defaultMark = arcPoint(50, 50, 46, arcStart + arcSweep * p.defaultNormalized);
      const mark = s('circle', {cx: defaultMark[0].toFixed(2), cy: defaultMark[1].toFixed(2), r: 2.2, class: 'knob-default'});
      svg.append(track, this.arc, mark, this.cap, this.pointer);
      this.face = h('div', {class: 'knob-face', role: 'slider', tabindex: 0, 'aria-labelledby': labelId,
        'aria-valuemin': p.min, 'aria-valuemax': p.max}, [svg]);
      this.field = valueField(this, () => this.face.focus({preventScroll: true}));
      element.append(label, this.face, this.field.element);
      attachDrag(this.face, this);
      this.face.addEventListener('dblclick', (event) => { event.preventDefault(); this.edit(p.defaultNormalized); });
      this.face.addEventListener('wheel', (event) => this.onWheel(event), {passive: false});
      this.face.addEventListener('keydown', (event) => {
        if (event.key === 'Enter') { event.preventDefault(); this.field.open(); return; }
        this.onKey(event);
      });
      this.render();
    }
    render() {
      const n = this.normalized;
      const angle = arcStart + arcSweep * n;
      const from = this.bipolar ? arcStart + arcSweep * values.toNormalized(this.p, 0) : arcStart;
      const a = Math.min(from, angle);
      const b = Math.max(from, angle);
      this.arc.setAttribute('d', b - a < 0.5 ? '' : arcPath(50, 50, 38, a, b));
      this.pointer.setAttribute('transform', `rotate(${(angle + 90).toFixed(2)} 50 50)`);
      this.face.setAttribute('aria-valuenow', String(values.toPlain(this.p, n)));
      this.face.setAttribute('aria-valuetext', values.displayText(this.p, n));
      this.field.render(n);
    }
  }

  // A switch: a button that flips the parameter. The 'power' look heads a section.
  class Switch extends Control {
    constructor(ctx, p, options = {}) {
      const element = h('button', {class: `ctl switch ${options.look === 'power' ? 'switch-power' : ''}`,
        type: 'button', role: 'switch', 'aria-label': options.ariaLabel || p.title});
      super(ctx, p, element);
      element.append(h('span', {class: 'switch-led', 'aria-hidden': 'true'}));
      if (options.label !== '') element.append(h('span', {class: 'switch-text', text: options.label || p.title}));
      element.addEventListener('click', () => this.edit(values.isOn(this.normalized) ? 0 : 1));
      element.addEventListener('keydown', (event) => {
        if (event.key.startsWith('Arrow') || event.key === 'Home' || event.key === 'End') this.onKey(event);
      });
      this.render();
    }
    render() {
      const on = values.isOn(this.normalized);
      this.element.setAttribute('aria-checked', on ? 'true' : 'false');
      this.element.classList.toggle('on', on);
    }
  }

  // A segmented choice for a short list: a radio group whose options carry the controller's texts.
  class Choice extends Control {
    constructor(ctx, p, options = {}) {
      const labelId = `label-${p.id}`;
      const element = h('div', {class: `ctl choice ${options.vertical ? 'choice-vertical' : ''}`, role: 'radiogroup',
        'aria-labelledby': labelId});
      super(ctx, p, element);
      const label = h('span', {class: 'ctl-label', id: labelId, text: options.label || p.title});
      if (options.showLabel === false) label.classList.add('visually-hidden');
      this.buttons = p.entries.map((entry, index) => {
        const button = h('button', {type: 'button', role: 'radio', class: 'seg', text: entry});
        button.addEventListener('click', () => this.edit(values.toNormalized(p, index)));
        return button;
      });
      element.append(label, h('div', {class: 'seg-row'}, this.buttons));
      element.addEventListener('keydown', (event) => {
        if (this.onKey(event)) this.buttons[values.listIndex(this.normalized, p.entries.length)].focus();
      });
      element.addEventListener('wheel', (event) => this.onWheel(event), {passive: false});
      this.render();
    }
    render() {
      const selected = values.listIndex(this.normalized, this.p.entries.length);
      this.buttons.forEach((button, index) => {
        button.setAttribute('aria-checked', index === selected ? 'true' : 'false');
        button.tabIndex = index === selected ? 0 : -1;
      });
    }
  }

  // A drop-down list, for a list that has no room for its entries side by side.
  class Dropdown extends Control {
    constructor(ctx, p, options = {}) {
      const select = h('select', {class: 'dropdown-select', 'aria-label': p.title},
        p.entries.map((entry, index) => h('option', {value: index, text: entry})));
      const element = h('label', {class: 'ctl dropdown'});
      super(ctx, p, element);
      if (options.label) element.append(h('span', {class: 'ctl-label', text: options.label}));
      element.append(select);
      this.select = select;
      select.addEventListener('change', () => this.edit(values.toNormalized(p, Number(select.value))));
      this.render();
    }
    render() {
      this.select.value = String(values.listIndex(this.normalized, this.p.entries.length));
    }
  }

  // A crossover on the Multiband display's frequency axis: dragged sideways (Shift: ten times finer),
  // kept between its neighbours by limits() (Hz, Hz).
  class CrossoverHandle extends Control {
    constructor(ctx, p, options) {
      const element = h('div', {class: 'ctl xover', role: 'slider', tabindex: 0, 'aria-label': p.title,
        'aria-valuemin': p.min, 'aria-valuemax': p.max});
      super(ctx, p, element);
      this.limits = options.limits;
      this.axisWidth = options.axisWidth;
      this.label = h('span', {class: 'xover-value'});
      element.append(h('span', {class: 'xover-line', 'aria-hidden': 'true'}), h('span', {class: 'xover-grip', 'aria-hidden': 'true'}), this.label);
      // The axis and the crossover's curve both run logarithmically over 20 Hz..20 kHz, so a drag
      // across the whole axis is the whole range and the handle stays under the pointer.
      attachDrag(element, this, {axis: 'x', pixels: () => this.axisWidth()});
      element.addEventListener('dblclick', (event) => { event.preventDefault(); this.edit(p.defaultNormalized); });
      element.addEventListener('wheel', (event) => this.onWheel(event), {passive: false});
      element.addEventListener('keydown', (event) => this.onKey(event));
      this.render();
    }
    bound(n) {
      const [low, high] = this.limits();
      return Math.min(values.toNormalized(this.p, high), Math.max(values.toNormalized(this.p, low), n));
    }
    gestureTo(n) {
      super.gestureTo(this.bound(n));
    }
    edit(n) {
      super.edit(this.bound(n));
    }
    render() {
      const n = this.normalized;
      this.element.style.left = `${(n * 100).toFixed(3)}%`;
      this.label.textContent = values.formatFrequency(values.toPlain(this.p, n));
      this.element.setAttribute('aria-valuenow', String(values.toPlain(this.p, n)));
      this.element.setAttribute('aria-valuetext', values.displayText(this.p, n));
    }
  }

  const api = {dragValue, keyStepValue, wheelValue, isBipolar, h, s, Knob, Switch, Choice, Dropdown, CrossoverHandle};
  (root.VKX = root.VKX || {}).controls = api;
  if (typeof module === 'object' && module.exports) module.exports = api;
})(typeof window === 'object' ? window : globalThis);
