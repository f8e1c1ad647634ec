// SPDX-License-Identifier: GPL-3.0-or-later
// What the page draws: level and gain-reduction bars (DOM, moved by transforms only, so the layout
// never changes while they move), the transfer curve with its live detector point, the Spectral
// display of 48 bands and the Multiband display with its band regions. Canvases are sized to their
// box in device pixels and redrawn only when what they show has changed.
(function (root) {
  'use strict';
  const {h} = root.VKX.controls;
  const meters = root.VKX.meters;
  const curves = root.VKX.curves;
  const values = root.VKX.values;
  const {ids, bandId, bandCountOf} = root.VKX.contract;
  const meterLimits = root.VKX.contract.meters;
  const field = root.VKX.contract.bands.fields;

  // Canvas text follows the page's type size, which follows the window. Reading the computed style
  // in a frame whose styles changed (the meters move every frame) makes the engine work them out
  // there and then, so the fonts are read once per window size: the cache is emptied when the
  // window or a canvas's box changes.
  const fonts = new Map();
  window.addEventListener('resize', () => fonts.clear());
  function canvasFont(rem) {
    let font = fonts.get(rem);
    if (font === undefined) {
      const px = parseFloat(getComputedStyle(document.documentElement).fontSize) * rem;
      font = `${px.toFixed(1)}px ${getComputedStyle(document.body).fontFamily}`;
      fonts.set(rem, font);
    }
    return font;
  }

  function cssColor(name) {
    return getComputedStyle(document.documentElement).getPropertyValue(name).trim() || '#ffffff';
  }

  // A canvas that follows its box: its pixel size is the box times the device pixel ratio.
  class CanvasView {
    constructor(canvas) {
      this.canvas = canvas;
      this.context = canvas.getContext('2d');
      this.width = 0;
      this.height = 0;
      this.dirty = true;
      new ResizeObserver(() => this.fit()).observe(canvas);
    }
    fit() {
      const ratio = window.devicePixelRatio || 1;
      const w = Math.max(1, Math.round(this.canvas.clientWidth * ratio));
      const hgt = Math.max(1, Math.round(this.canvas.clientHeight * ratio));
      if (w !== this.canvas.width || hgt !== this.canvas.height) {
        this.canvas.width = w;
        this.canvas.height = hgt;
      }
      this.width = this.canvas.clientWidth;
      this.height = this.canvas.clientHeight;
      this.context.setTransform(ratio, 0, 0, ratio, 0, 0);
      fonts.clear();
      this.dirty = true;
    }
    redrawIfDirty() {
      if (!this.dirty || this.width === 0) return;
      this.dirty = false;
      this.context.clearRect(0, 0, this.width, this.height);
      this.draw(this.context, this.width, this.height);
    }
  }

  // A vertical bar. Level bars fill from the bottom, gain-reduction bars hang from the top.
  class MeterBar {
    constructor({label, kind = 'level', ariaLabel, horizontal = false}) {
      this.kind = kind;
      this.axis = horizontal ? 'X' : 'Y';
      this.scale = kind === 'level' ? meters.levelScale : meters.reductionScale;
      this.ballistics = new meters.MeterBallistics(kind === 'level' ? meterLimits.floorDb : 0, kind === 'level' ? 26 : 40);
      // A level bar's colours stay where they are on the scale (green, then yellow, then red at the
      // top), so the unlit part is covered from the top instead of the gradient being squeezed.
      this.fill = h('div', {class: 'meter-fill'});
      this.mask = kind === 'level' ? h('div', {class: 'meter-mask'}) : null;
      this.hold = h('div', {class: 'meter-hold'});
      this.track = h('div', {class: 'meter-track'}, [this.fill, this.mask, this.hold]);
      this.element = h('div', {class: `meter meter-${kind}${horizontal ? ' meter-horizontal' : ''}`, role: 'meter', 'aria-label': ariaLabel,
        'aria-valuemin': this.scale.floorDb, 'aria-valuemax': this.scale.ceilingDb},
        [this.track, label ? h('span', {class: 'meter-label', text: label, 'aria-hidden': 'true'}) : null]);
      this.lastFill = -1;
      this.lastHold = -1;
    }
    update(db, elapsedMs) {
      const shown = this.ballistics.update(db, elapsedMs);
      const f = meters.meterFraction(shown, this.scale);
      const hold = meters.meterFraction(this.ballistics.holdDb, this.scale);
      if (Math.abs(f - this.lastFill) > 0.001) {
        if (this.mask) this.mask.style.transform = `scale${this.axis}(${(1 - f).toFixed(4)})`;
        else this.fill.style.transform = `scale${this.axis}(${f.toFixed(4)})`;
        this.lastFill = f;
        this.element.setAttribute('aria-valuenow', shown.toFixed(1));
      }
      if (Math.abs(hold - this.lastHold) > 0.001) {
        // The mark is a full-height layer with its line on one edge, moved by its own height.
        const offset = this.kind === 'level' ? (1 - hold) * 100 : -(1 - hold) * 100;
        this.hold.style.transform = `translateY(${offset.toFixed(3)}%)`;
        this.hold.style.opacity = hold > 0.002 ? '1' : '0';
        this.lastHold = hold;
      }
      return shown;
    }
  }

  // The dB marks beside a pair of bars: a column built like a bar (a track, and room for a label
  // below it), so every mark lies at the height its level has on the bars beside it. Levels read
  // from the bottom; reductions hang from the top and are written as the cut they are.
  const scaleMarksDb = {level: [0, -12, -24, -36, -48], gr: [6, 12, 18]};
  function meterScale(kind, marksDb = scaleMarksDb[kind]) {
    const scale = kind === 'level' ? meters.levelScale : meters.reductionScale;
    const marks = marksDb.map((db) => {
      const percent = (meters.meterFraction(db, scale) * 100).toFixed(3);
      return h('span', {class: 'meter-mark', 'data-db': db, text: kind === 'level' ? String(db) : `-${db}`,
        style: kind === 'level' ? `bottom: ${percent}%` : `top: ${percent}%`});
    });
    return h('div', {class: `meter meter-scale meter-scale-${kind}`, 'aria-hidden': 'true'}, [
      h('div', {class: 'meter-scale-track'}, marks), h('span', {class: 'meter-label', text: '\u00a0'})]);
  }

  // A number that changes every frame, in a box of fixed size. New text is written at most ten times
  // a second: faster numbers cannot be read, and every new text costs the page a layout. The frame
  // loop calls set() on every frame, so the latest text shows within a tenth of a second.
  const readoutIntervalMs = 100;
  function readout(className, label) {
    const value = h('span', {class: 'readout-value', text: '—'});
    const element = h('div', {class: `readout ${className || ''}`}, [
      label ? h('span', {class: 'readout-label', text: label}) : null, value]);
    let shown = '';
    let shownAt = -Infinity;
    return {
      element,
      set(text) {
        const now = performance.now();
        if (text === shown || now - shownAt < readoutIntervalMs) return;
        value.textContent = text;
        shown = text;
        shownAt = now;
      },
    };
  }

  function compressorCurve(store) {
    return {thresholdDb: store.plain(ids.threshold), ratio: store.plain(ids.ratio), kneeDb: store.plain(ids.knee),
      rangeDb: store.plain(ids.range)};
  }

  // The static curve of the compressor (output against input, -60..0 dB) with the knee shaded, the
  // threshold marked and the detector level as a moving point.
  class TransferCurveView extends CanvasView {
    constructor(canvas, store) {
      super(canvas);
      this.store = store;
      this.detectorDb = meterLimits.floorDb;
      this.trail = [];
      // The grid, the knee and the curve change only with the parameters and the size: they are
      // drawn into a plate of their own, which each frame copies before the moving point.
      this.plate = document.createElement('canvas');
      this.plateStale = true;
      for (const id of [ids.threshold, ids.ratio, ids.knee, ids.range]) store.onChange(id, () => { this.dirty = true; this.plateStale = true; });
      this.colors = {grid: cssColor('--grid'), gridStrong: cssColor('--grid-strong'), curve: cssColor('--accent'),
        knee: cssColor('--accent-soft'), point: cssColor('--gr'), text: cssColor('--text-dim'), unity: cssColor('--grid-strong')};
    }
    setDetector(db) {
      if (db === this.detectorDb) return;
      this.detectorDb = db;
      this.dirty = true;
    }
    fit() {
      super.fit();
      this.plateStale = true;
    }
    draw(g, w, hgt) {
      const c = compressorCurve(this.store);
      const size = Math.min(w, hgt);
      const ox = (w - size) / 2;
      const oy = (hgt - size) / 2;
      if (this.plateStale) {
        this.plate.width = this.canvas.width;
        this.plate.height = this.canvas.height;
        const p = this.plate.getContext('2d');
        p.setTransform(g.getTransform());  // the canvas's own: device pixels per CSS pixel
        p.save();
        p.translate(ox, oy);
        this.drawPlate(p, c, size);
        p.restore();
        this.plateStale = false;
      }
      g.save();
      g.setTransform(1, 0, 0, 1, 0, 0);
      g.drawImage(this.plate, 0, 0);
      g.restore();
      g.save();
      g.translate(ox, oy);
      this.drawPoint(g, c, size);
      g.restore();
    }
    drawPlate(g, c, size) {
      const range = curves.plotRange;
      // Grid every 12 dB, with the output levels on the left edge, the input levels along the
      // bottom and 0 dB, where both axes end, in the top right corner.
      g.lineWidth = 1;
      g.font = canvasFont(1.05);
      g.fillStyle = this.colors.text;
      for (let db = range.floorDb; db <= range.ceilingDb; db += 12) {
        const p = curves.dbToPlot(db, size);
        g.strokeStyle = db === range.ceilingDb || db === range.floorDb ? this.colors.gridStrong : this.colors.grid;
        g.beginPath(); g.moveTo(p + 0.5, 0); g.lineTo(p + 0.5, size); g.stroke();
        g.beginPath(); g.moveTo(0, size - p + 0.5); g.lineTo(size, size - p + 0.5); g.stroke();
        if (db > range.floorDb && db < range.ceilingDb) {
          g.textAlign = 'left';
          g.textBaseline = 'top';
          g.fillText(String(db), 4, size - p + 3);
          g.textAlign = 'center';
          g.textBaseline = 'bottom';
          g.fillText(String(db), p, size - 3);
        }
      }
      g.textAlign = 'right';
      g.textBaseline = 'top';
      g.fillText('0 dB', size - 4, 3);
      g.textAlign = 'left';
      // Unity line.
      g.setLineDash([3, 4]);
      g.strokeStyle = this.colors.unity;
      g.beginPath(); g.moveTo(0, size); g.lineTo(size, 0); g.stroke();
      g.setLineDash([]);
      // The knee as a band around the threshold.
      const kneeLow = curves.dbToPlot(c.thresholdDb - c.kneeDb / 2, size);
      const kneeHigh = curves.dbToPlot(c.thresholdDb + c.kneeDb / 2, size);
      g.fillStyle = this.colors.knee;
      g.fillRect(kneeLow, 0, Math.max(1, kneeHigh - kneeLow), size);
      // The curve, filled below.
      const points = curves.transferCurvePoints(c, size, size, Math.max(1, size / 240));
      g.beginPath();
      points.forEach(([x, y], i) => (i ? g.lineTo(x, y) : g.moveTo(x, y)));
      g.lineTo(size, size); g.lineTo(0, size); g.closePath();
      const fill = g.createLinearGradient(0, 0, 0, size);
      fill.addColorStop(0, this.colors.knee);
      fill.addColorStop(1, 'rgba(0,0,0,0)');
      g.fillStyle = fill;
      g.fill();
      g.beginPath();
      points.forEach(([x, y], i) => (i ? g.lineTo(x, y) : g.moveTo(x, y)));
      g.strokeStyle = this.colors.curve;
      g.lineWidth = Math.max(2, size / 160);
      g.stroke();
    }
    // The detector point and a short trail.
    drawPoint(g, c, size) {
      const point = curves.detectorPoint(this.detectorDb, c, size, size);
      if (point) {
        this.trail.push(point);
      } else if (this.trail.length) {
        this.trail.shift();
      }
      while (this.trail.length > 8) this.trail.shift();
      this.trail.forEach(([x, y], i) => {
        g.globalAlpha = (i + 1) / (this.trail.length + 1) * 0.5;
        g.fillStyle = this.colors.point;
        g.beginPath(); g.arc(x, y, size / 90, 0, Math.PI * 2); g.fill();
      });
      g.globalAlpha = 1;
      if (point) {
        g.fillStyle = this.colors.point;
        g.beginPath(); g.arc(point[0], point[1], size / 50, 0, Math.PI * 2); g.fill();
        g.strokeStyle = 'rgba(0,0,0,0.6)'; g.lineWidth = 1.5; g.stroke();
      }
      if (this.trail.length) this.dirty = true;  // the trail fades out over the next frames
    }
  }

  // Level and gain-reduction ballistics for a row of bands; update answers whether anything moved.
  class BandBallistics {
    constructor(count) {
      this.levels = Array.from({length: count}, () => new meters.MeterBallistics(meterLimits.floorDb, 30));
      this.reductions = Array.from({length: count}, () => new meters.MeterBallistics(0, 40));
      this.levelDb = new Array(count).fill(meterLimits.floorDb);
      this.grDb = new Array(count).fill(0);
    }
    update(levelDb, grDb, elapsedMs) {
      let moved = false;
      for (let b = 0; b < this.levelDb.length; ++b) {
        const l = this.levels[b].update(levelDb[b], elapsedMs);
        const r = this.reductions[b].update(grDb[b], elapsedMs);
        if (l !== this.levelDb[b] || r !== this.grDb[b]) moved = true;
        this.levelDb[b] = l;
        this.grDb[b] = r;
      }
      return moved;
    }
  }

  // The Spectral display: each of the 48 bands shows its level rising from the bottom (-84..0 dB)
  // and its gain reduction hanging from the top (0..24 dB); the range between Low and High is lit
  // and the threshold drawn across.
  class SpectralView extends CanvasView {
    constructor(canvas, store) {
      super(canvas);
      this.store = store;
      this.bands = new BandBallistics(meterLimits.spectralBands);
      for (const id of [ids.spectral, ids.spectralThreshold, ids.spectralLow, ids.spectralHigh]) store.onChange(id, () => { this.dirty = true; });
      this.colors = {grid: cssColor('--grid'), level: cssColor('--spectral'), gr: cssColor('--gr'),
        lit: cssColor('--spectral-soft'), text: cssColor('--text-dim'), threshold: cssColor('--text'), plate: cssColor('--bg')};
    }
    static levelY(db, hgt) {
      return hgt * (1 - Math.max(0, Math.min(1, (db - spectralFloorDb) / -spectralFloorDb)));
    }
    // The dB scales, drawn with the frequency labels: levels on the left edge, reductions (which
    // hang from the top, 0..24 dB) on the right.
    paintDbLabels(g, w, hgt, font) {
      g.font = font;
      g.textBaseline = 'middle';
      const size = parseFloat(font);
      const label = (text, x, y, align, color) => {
        g.textAlign = align;
        const width = g.measureText(text).width;
        g.fillStyle = this.colors.plate;
        g.fillRect(align === 'left' ? x - 2 : x - width - 2, y - size / 2 - 1, width + 4, size + 2);
        g.fillStyle = color;
        g.fillText(text, x, y);
      };
      for (const db of spectralLevelMarksDb) label(`${db} dB`, 4, SpectralView.levelY(db, hgt), 'left', this.colors.text);
      for (const db of spectralReductionMarksDb) label(`-${db}`, w - 4, (db / 24) * hgt, 'right', this.colors.gr);
      g.textAlign = 'left';
    }
    update(spectral, elapsedMs) {
      if (this.bands.update(spectral.levelDb, spectral.grDb, elapsedMs)) this.dirty = true;
    }
    draw(g, w, hgt) {
      const levelY = (db) => SpectralView.levelY(db, hgt);
      const low = curves.frequencyToX(this.store.plain(ids.spectralLow), w);
      const high = curves.frequencyToX(this.store.plain(ids.spectralHigh), w);
      g.fillStyle = this.colors.lit;
      g.fillRect(Math.min(low, high), 0, Math.abs(high - low), hgt);
      drawFrequencyGrid(g, w, hgt, this.colors);
      g.strokeStyle = this.colors.grid;
      for (const db of spectralLevelMarksDb) {
        const y = Math.round(levelY(db)) + 0.5;
        g.beginPath(); g.moveTo(0, y); g.lineTo(w, y); g.stroke();
      }
      const count = this.bands.levelDb.length;
      const bandWidth = w / count;
      for (let b = 0; b < count; ++b) {
        const x = b * bandWidth + 1;
        const y = levelY(this.bands.levelDb[b]);
        g.fillStyle = this.colors.level;
        g.globalAlpha = 0.85;
        g.fillRect(x, y, bandWidth - 2, hgt - y);
        const gr = Math.max(0, Math.min(1, this.bands.grDb[b] / 24)) * hgt;
        g.globalAlpha = 0.9;
        g.fillStyle = this.colors.gr;
        g.fillRect(x, 0, bandWidth - 2, gr);
      }
      g.globalAlpha = 1;
      const t = levelY(this.store.plain(ids.spectralThreshold));
      g.strokeStyle = this.colors.threshold;
      g.setLineDash([5, 4]);
      g.beginPath(); g.moveTo(0, t + 0.5); g.lineTo(w, t + 0.5); g.stroke();
      g.setLineDash([]);
      drawFrequencyLabels(this, g, w, hgt);
    }
  }

  const spectralFloorDb = -84;
  const spectralLevelMarksDb = [-24, -48, -72];
  const spectralReductionMarksDb = [6, 12, 18];
  const gridFrequencies = [50, 100, 200, 500, 1000, 2000, 5000, 10000];

  function drawFrequencyGrid(g, w, hgt, colors) {
    g.lineWidth = 1;
    g.strokeStyle = colors.grid;
    for (const hz of gridFrequencies) {
      const x = Math.round(curves.frequencyToX(hz, w)) + 0.5;
      g.beginPath(); g.moveTo(x, 0); g.lineTo(x, hgt); g.stroke();
    }
  }

  // The axis labels go on top of what the display draws, each on a small plate so bars never hide
  // them. They change only with the display's size and type size, so they are drawn once into a
  // layer of the view's own that every frame copies over the bars.
  function drawFrequencyLabels(view, g, w, hgt) {
    const font = canvasFont(1.0);
    const key = `${view.canvas.width}x${view.canvas.height} ${font}`;
    if (!view.labels || view.labels.key !== key) {
      const layer = document.createElement('canvas');
      layer.width = view.canvas.width;
      layer.height = view.canvas.height;
      const l = layer.getContext('2d');
      l.setTransform(g.getTransform());
      paintFrequencyLabels(l, w, hgt, view.colors, font);
      if (view.paintDbLabels) view.paintDbLabels(l, w, hgt, font);
      view.labels = {key, layer};
    }
    g.save();
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.drawImage(view.labels.layer, 0, 0);
    g.restore();
  }

  function paintFrequencyLabels(g, w, hgt, colors, font) {
    g.font = font;
    g.textBaseline = 'bottom';
    const pad = hgt * 0.02 + 2;
    for (const hz of gridFrequencies) {
      const x = Math.round(curves.frequencyToX(hz, w)) + 3;
      const label = values.formatFrequency(hz);
      const width = g.measureText(label).width;
      const size = parseFloat(g.font);
      g.fillStyle = colors.plate;
      g.fillRect(x - 2, hgt - pad - size - 1, width + 4, size + 2);
      g.fillStyle = colors.text;
      g.fillText(label, x, hgt - pad);
    }
  }

  // The Multiband display: the shown bands as regions between their crossovers, each with its level
  // (from the bottom) and gain reduction (from the top); the crossover handles lie over it.
  class MultibandView extends CanvasView {
    constructor(canvas, store, bandColors) {
      super(canvas);
      this.store = store;
      this.bandColors = bandColors;
      this.bands = new BandBallistics(meterLimits.multibandBands);
      store.onAnyChange((id) => {
        if (id === ids.multiband || id === ids.multibandBands || store.info(id).band >= 0) this.dirty = true;
      });
      this.colors = {grid: cssColor('--grid'), text: cssColor('--text-dim'), gr: cssColor('--gr'), plate: cssColor('--bg')};
    }
    bandCount() {
      const bands = this.store.info(ids.multibandBands);
      return bandCountOf(values.listIndex(this.store.get(ids.multibandBands), bands.entries.length));
    }
    update(multiband, elapsedMs) {
      if (this.bands.update(multiband.levelDb, multiband.grDb, elapsedMs)) this.dirty = true;
    }
    draw(g, w, hgt) {
      const count = this.bandCount();
      const edges = [0];
      for (let b = 1; b < count; ++b) edges.push(curves.frequencyToX(this.store.plain(bandId(b, field.crossover)), w));
      edges.push(w);
      const floorDb = -84;
      for (let b = 0; b < count; ++b) {
        const x0 = edges[b];
        const x1 = Math.max(x0, edges[b + 1]);
        const active = this.store.isOn(bandId(b, field.active));
        g.globalAlpha = active ? 0.16 : 0.05;
        g.fillStyle = this.bandColors[b];
        g.fillRect(x0, 0, x1 - x0, hgt);
        const level = Math.max(0, Math.min(1, (this.bands.levelDb[b] - floorDb) / -floorDb));
        g.globalAlpha = active ? 0.55 : 0.2;
        g.fillRect(x0 + 2, hgt * (1 - level), Math.max(0, x1 - x0 - 4), hgt * level);
        const gr = Math.max(0, Math.min(1, this.bands.grDb[b] / 24));
        g.globalAlpha = 0.9;
        g.fillStyle = this.colors.gr;
        g.fillRect(x0 + 2, 0, Math.max(0, x1 - x0 - 4), hgt * gr);
      }
      g.globalAlpha = 1;
      drawFrequencyGrid(g, w, hgt, this.colors);
      drawFrequencyLabels(this, g, w, hgt);
    }
  }

  const api = {CanvasView, MeterBar, meterScale, readout, formatDb: values.formatDb, TransferCurveView, SpectralView, MultibandView};
  (root.VKX = root.VKX || {}).displays = api;
})(window);
