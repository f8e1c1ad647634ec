// SPDX-License-Identifier: GPL-3.0-or-later
// Parameter values as the page shows and reads them: the curves between normalized and plain values
// (the catalogue's formulas), the controller's own text for a value, and the reading of a typed value.
// Plain functions without state; the page's scripts are classic scripts because a page opened from a
// file may not load modules, so each file adds itself to window.VKX (and to module.exports in Node).
(function (root) {
  'use strict';

  // Above 1 gives 1; anything not at least 0 (NaN included) gives 0.
  function clampNormalized(n) {
    if (n > 1) return 1;
    if (n >= 0) return n;
    return 0;
  }

  function clampPlain(x, min, max) {
    if (x > max) return max;
    if (x >= min) return x;
    return min;
  }

  // A switch is on from this value, as the module reads it.
  const switchOnFrom = root.VKX.contract.switchOnFrom;
  function isOn(n) {
    return n >= switchOnFrom;
  }

  function entryCount(p) {
    return p.kind === 'list' ? p.entries.length : 2;
  }

  // The choice a list's normalized value selects: min(floor(c * N), N - 1).
  function listIndex(n, count) {
    return Math.min(Math.floor(clampNormalized(n) * count), count - 1);
  }

  function toPlain(p, n) {
    const c = clampNormalized(n);
    if (p.kind === 'range') {
      if (p.curve === 'log') return Math.pow(p.max / p.min, c) * p.min;
      return c * (p.max - p.min) + p.min;
    }
    if (p.kind === 'list') return listIndex(c, p.entries.length);
    return isOn(c) ? 1 : 0;
  }

  function toNormalized(p, plain) {
    if (p.kind === 'range') {
      const x = clampPlain(plain, p.min, p.max);
      if (p.curve === 'log') return Math.log(x / p.min) / Math.log(p.max / p.min);
      return (x - p.min) / (p.max - p.min);
    }
    const steps = entryCount(p) - 1;
    const index = clampPlain(Math.round(plain), 0, steps);
    return steps > 0 ? index / steps : 0;
  }

  // The normalized value of a list entry or switch state, and the index a value stands for.
  function snap(p, n) {
    if (p.kind === 'range') return clampNormalized(n);
    const steps = entryCount(p) - 1;
    return (p.kind === 'list' ? listIndex(n, steps + 1) : (isOn(n) ? 1 : 0)) / steps;
  }

  // A number with a fixed count of decimals as C's printf("%.*f") writes it: correctly rounded, and an
  // exact tie goes to the even neighbour (toFixed would round it away from zero).
  function formatFixed(value, precision) {
    if (Number.isNaN(value)) return 'nan';
    if (!Number.isFinite(value)) return value < 0 ? '-inf' : 'inf';
    const digits = Math.max(0, Math.min(20, Math.trunc(precision) || 0));
    let text = Math.abs(value).toFixed(digits);
    if (Math.abs(value) < 1e21) {
      // toFixed(100) is exact for every double of the parameters' magnitudes.
      const exact = Math.abs(value).toFixed(100);
      const point = exact.indexOf('.');
      const rest = exact.slice(point + 1 + digits);
      if (/^50*$/.test(rest)) {
        const truncated = exact.slice(0, digits ? point + 1 + digits : point);
        if (Number(truncated.charAt(truncated.length - 1)) % 2 === 0) text = truncated;
      }
    }
    const negative = value < 0 || Object.is(value, -0);
    return (negative ? '-' : '') + text;
  }

  // The controller's text for a normalized value: a range prints its plain value with its precision,
  // a list its entry, a switch "On" from switchOnFrom and "Off" below it.
  function formatValue(p, n) {
    if (p.kind === 'range') return formatFixed(toPlain(p, n), p.precision);
    if (p.kind === 'list') return p.entries[listIndex(n, p.entries.length)];
    return isOn(clampNormalized(n)) ? 'On' : 'Off';
  }

  // The text with its unit, for labels and screen readers.
  function formatWithUnits(p, n) {
    const text = formatValue(p, n);
    if (p.kind !== 'range' || !p.units) return text;
    return p.units === ':1' ? text + ':1' : text + ' ' + p.units;
  }

  const unitScale = {
    Hz: {'': 1, hz: 1, k: 1000, khz: 1000},
    ms: {'': 1, ms: 1, s: 1000, sec: 1000},
    dB: {'': 1, db: 1},
    '%': {'': 1, '%': 1},
    ':1': {'': 1, ':1': 1, ':': 1},
    oct: {'': 1, oct: 1, octave: 1, octaves: 1},
  };

  // Reads what a user typed into a value field: a number in the parameter's unit, optionally with the
  // unit or a larger one ("2.5k", "1.2 kHz", "0.3 s"), a list entry by its text, a switch as on/off.
  // Answers the normalized value, clamped to the range, or null when the text means nothing.
  // A bare number is read in shownUnit when one is given (the unit the control shows beside the
  // number: "15" typed into a filter showing kHz is 15 kHz), otherwise in the parameter's unit.
  function parseValue(p, text, shownUnit) {
    const typed = String(text).trim().replace(/\u2212/g, '-').replace(',', '.');
    if (!typed) return null;
    if (p.kind === 'list') {
      const index = p.entries.findIndex((entry) => entry.toLowerCase() === typed.toLowerCase());
      return index < 0 ? null : toNormalized(p, index);
    }
    if (p.kind === 'toggle') {
      const word = typed.toLowerCase();
      if (['on', '1', 'yes', 'true'].includes(word)) return 1;
      if (['off', '0', 'no', 'false'].includes(word)) return 0;
      return null;
    }
    const match = /^([-+]?(?:\d+\.?\d*|\.\d+)(?:e[-+]?\d+)?)\s*([a-z%:1]*)$/i.exec(typed);
    if (!match) return null;
    const scales = unitScale[p.units] || {'': 1};
    const unit = match[2] ? match[2] : (shownUnit && scales[shownUnit.toLowerCase()] !== undefined ? shownUnit : '');
    const scale = scales[unit.toLowerCase()];
    if (scale === undefined) return null;
    const plain = Number(match[1]) * scale;
    if (!Number.isFinite(plain)) return null;
    return toNormalized(p, plain);
  }

  // Frequencies are written one way all over the page (knob values, crossover handles, display
  // axes): in Hz below 1 kHz and in kHz from there, to three significant digits without trailing
  // zeros: 45.5 Hz, 150 Hz, 2.5 kHz, 20 kHz. Answers the number and the unit apart, for a value field
  // that shows them in two sizes.
  function frequencyParts(hz) {
    if (!(hz > 0) || !Number.isFinite(hz)) return ['0', 'Hz'];
    const trim = (text) => (text.includes('.') ? text.replace(/0+$/, '').replace(/\.$/, '') : text);
    const rounded = Number(hz.toPrecision(3));
    if (rounded >= 1000) return [trim((rounded / 1000).toPrecision(3)), 'kHz'];
    return [trim(rounded.toPrecision(3)), 'Hz'];
  }

  function formatFrequency(hz) {
    const [number, unit] = frequencyParts(hz);
    return number + ' ' + unit;
  }

  // A value that rounds to zero reads as zero, not as "-0.0".
  function dropNegativeZero(text) {
    return /^-0(\.0*)?$/.test(text) ? text.slice(1) : text;
  }

  // What a control shows for a normalized value, as [number, unit]: the controller's text, except
  // that frequencies are written as above and a zero has no sign.
  function displayParts(p, n) {
    if (p.kind === 'range' && p.units === 'Hz') return frequencyParts(toPlain(p, n));
    const text = dropNegativeZero(formatValue(p, n));
    return [text, p.kind === 'range' ? p.units : ''];
  }

  // What a value field opens with, as [number, unit]: the value in the unit the control shows, with
  // every digit the controller's text has (14350 Hz opens as 14.35 kHz), so taking it unchanged
  // leaves the value as it is.
  function editParts(p, n) {
    const [, shown] = displayParts(p, n);
    if (shown !== 'kHz') return [formatValue(p, n), p.kind === 'range' ? p.units : ''];
    const text = formatFixed(Number(formatFixed(toPlain(p, n), p.precision)) / 1000, p.precision + 3);
    return [text.replace(/0+$/, '').replace(/\.$/, ''), shown];
  }

  // The same as one text, for labels and screen readers.
  function displayText(p, n) {
    const [number, unit] = displayParts(p, n);
    if (!unit) return number;
    return unit === ':1' ? number + ':1' : number + ' ' + unit;
  }

  // A meter's level or a correction in dB with one decimal and a sign above zero; "-inf" at or
  // below the floor. What rounds to zero is "0.0", without a sign.
  function formatDb(db, floorDb = -90) {
    if (!(db > floorDb)) return '-inf';
    const text = dropNegativeZero(db.toFixed(1));
    return (Number(text) > 0 ? '+' : '') + text;
  }

  const api = {
    clampNormalized, isOn, listIndex, toPlain, toNormalized, snap, formatFixed, formatValue, formatWithUnits,
    parseValue, frequencyParts, formatFrequency, displayParts, editParts, displayText, formatDb,
  };
  (root.VKX = root.VKX || {}).values = api;
  if (typeof module === 'object' && module.exports) module.exports = api;
})(typeof window === 'object' ? window : globalThis);
