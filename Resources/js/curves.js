// SPDX-License-Identifier: GPL-3.0-or-later
// The geometry of the displays: the compressor's static transfer curve (the gain computer with its
// soft knee and range), the square plot it is drawn in, the logarithmic frequency axis of the Spectral
// and Multiband displays, and the 48 Spectral meter bands. Plain functions, no drawing.
(function (root) {
  'use strict';

  // Gain reduction in dB (non-negative) for a detector level: the compressor's own gain computer,
  // step for step in the same order (a test compares the two value for value).
  function gainReductionDb(levelDb, c) {
    const slope = 1 - 1 / Math.max(c.ratio, 1);
    const k = Math.max(c.kneeDb, 0);
    const kneeCurvature = k > 0 ? slope / (2 * k) : 0;
    if (slope <= 0) return 0;
    const over = levelDb - c.thresholdDb;
    if (2 * over <= -k) return 0;
    let gr;
    if (k === 0 || 2 * over >= k) {
      gr = slope * over;
    } else {
      const intoKnee = over + k / 2;
      gr = intoKnee * intoKnee * kneeCurvature;
    }
    return c.rangeDb > 0 ? Math.min(gr, c.rangeDb) : 0;
  }

  // The static output level for an input level, before make-up gain.
  function staticOutputDb(levelDb, c) {
    return levelDb - gainReductionDb(levelDb, c);
  }

  // The plot shows input (x) and output (y) from floorDb to 0 dBFS, with 0 dB at the top right.
  const plotRange = {floorDb: -60, ceilingDb: 0};

  function dbToPlot(db, size, range = plotRange) {
    const f = (db - range.floorDb) / (range.ceilingDb - range.floorDb);
    return Math.max(0, Math.min(1, f)) * size;
  }

  // Points of the curve in plot coordinates (y grows downwards), one per step pixels.
  function transferCurvePoints(c, width, height, step = 2, range = plotRange) {
    const points = [];
    const span = range.ceilingDb - range.floorDb;
    for (let x = 0; x <= width + 0.001; x += step) {
      const inDb = range.floorDb + (x / width) * span;
      points.push([x, height - dbToPlot(staticOutputDb(inDb, c), height, range)]);
    }
    return points;
  }

  // The moving point: the live detector level on the curve, in plot coordinates, or null when the
  // level is below the plot (silence).
  function detectorPoint(detectorDb, c, width, height, range = plotRange) {
    if (!(detectorDb > range.floorDb)) return null;
    const inDb = Math.min(detectorDb, range.ceilingDb);
    return [dbToPlot(inDb, width, range), height - dbToPlot(staticOutputDb(inDb, c), height, range)];
  }

  // The frequency axis from 20 Hz to 20 kHz, logarithmic.
  const frequencyRange = {minHz: 20, maxHz: 20000};

  function frequencyToX(hz, width, range = frequencyRange) {
    const f = Math.log(hz / range.minHz) / Math.log(range.maxHz / range.minHz);
    return Math.max(0, Math.min(1, f)) * width;
  }

  function xToFrequency(x, width, range = frequencyRange) {
    const f = Math.max(0, Math.min(1, x / width));
    return range.minHz * Math.pow(range.maxHz / range.minHz, f);
  }

  // Spectral meter band b: an equal part of the three decades from 20 Hz to 20 kHz, as many parts as
  // the module reports bands.
  const spectralBandCount = root.VKX.contract.meters.spectralBands;
  function spectralBandEdges(b) {
    return [20 * Math.pow(1000, b / spectralBandCount), 20 * Math.pow(1000, (b + 1) / spectralBandCount)];
  }

  // The range a dragged crossover may take: between its shown neighbours (crossovers in band order,
  // the first count - 1 of them shown), with minRatio between neighbours, inside 20 Hz..20 kHz. A
  // crossover never passes its neighbour, so one drag edits one parameter.
  function crossoverLimits(hz, index, count, minRatio = 1.05, range = frequencyRange) {
    const shown = Math.max(1, Math.min(hz.length, count - 1));
    const low = index > 0 ? hz[index - 1] * minRatio : range.minHz;
    const high = index + 1 < shown ? hz[index + 1] / minRatio : range.maxHz;
    return [Math.max(range.minHz, low), Math.min(range.maxHz, Math.max(low, high))];
  }

  const api = {
    gainReductionDb, staticOutputDb, plotRange, dbToPlot, transferCurvePoints, detectorPoint, frequencyRange,
    frequencyToX, xToFrequency, spectralBandCount, spectralBandEdges, crossoverLimits,
  };
  (root.VKX = root.VKX || {}).curves = api;
  if (typeof module === 'object' && module.exports) module.exports = api;
})(typeof window === 'object' ? window : globalThis);
