// SPDX-License-Identifier: GPL-3.0-or-later
// The geometry of the displays: the transfer curve follows the compressor's gain computer, the
// detector point sits on the curve, and the frequency axis and crossover limits hold their ranges.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
require('./page-contract.js');
const curves = require('../../Resources/js/curves.js');

const writer = process.env.VKX_PAGE_CONTRACT_WRITER;

const standard = {thresholdDb: -18, ratio: 4, kneeDb: 6, rangeDb: 40};

test('the gain computer: nothing below the knee, the full ratio above it, a smooth knee, the range as a cap', () => {
  // 4:1 takes three quarters of the overshoot above the knee.
  assert.equal(curves.gainReductionDb(-30, standard), 0);
  assert.equal(curves.gainReductionDb(-21, standard), 0);
  assert.equal(curves.gainReductionDb(-6, standard), 9);
  assert.equal(curves.gainReductionDb(-15, standard), 2.25);
  // Inside the knee, at the threshold: s * (k/2)^2 / (2k) = 0.75 * 9 / 12.
  assert.equal(curves.gainReductionDb(-18, standard), 0.5625);
  // The knee meets both straight parts.
  assert.ok(Math.abs(curves.gainReductionDb(-15 - 1e-9, standard) - 2.25) < 1e-6);
  assert.ok(curves.gainReductionDb(-21 + 1e-9, standard) < 1e-9);
  assert.equal(curves.gainReductionDb(0, {...standard, rangeDb: 6}), 6);
  assert.equal(curves.gainReductionDb(0, {...standard, rangeDb: 0}), 0);
  assert.equal(curves.gainReductionDb(0, {...standard, ratio: 1}), 0);
  assert.equal(curves.gainReductionDb(0, {...standard, kneeDb: 0}), 13.5);
});

test('the page draws the gain computer the compressor runs, value for value', {skip: !writer && 'run through CTest'}, () => {
  // [level, threshold, ratio, knee, range, the compressor's reduction] over a grid of settings.
  const samples = JSON.parse(execFileSync(writer, ['--gain-curve'], {encoding: 'utf8', maxBuffer: 64 << 20}));
  const wrong = samples.filter(([level, thresholdDb, ratio, kneeDb, rangeDb, gr]) =>
    !Object.is(curves.gainReductionDb(level, {thresholdDb, ratio, kneeDb, rangeDb}), gr));
  assert.deepEqual(wrong.slice(0, 10), []);
  assert.ok(samples.length > 1000 && samples.some((s) => s[5] > 0 && s[5] < s[4]));
});

test('the plotted curve and the detector point agree with the static output level', () => {
  const size = 300;
  const points = curves.transferCurvePoints(standard, size, size, 10);
  assert.equal(points.length, 31);
  assert.deepEqual(points[0], [0, size]);  // -60 dB in, -60 dB out: bottom left
  const [x, y] = points[points.length - 1];
  assert.equal(x, size);
  assert.equal(y, size - curves.dbToPlot(-13.5, size));  // 0 dB in gives -13.5 dB out
  const point = curves.detectorPoint(-6, standard, size, size);
  assert.deepEqual(point, [curves.dbToPlot(-6, size), size - curves.dbToPlot(-15, size)]);
  assert.equal(curves.detectorPoint(-120, standard, size, size), null);
  assert.equal(curves.detectorPoint(NaN, standard, size, size), null);
  assert.equal(curves.detectorPoint(6, standard, size, size)[0], size);  // above 0 dBFS stays on the plot
});

test('the frequency axis runs logarithmically over 20 Hz..20 kHz', () => {
  assert.equal(curves.frequencyToX(20, 900), 0);
  assert.equal(curves.frequencyToX(20000, 900), 900);
  assert.ok(Math.abs(curves.frequencyToX(632.4555320336759, 900) - 450) < 1e-9);
  assert.equal(curves.frequencyToX(5, 900), 0);
  assert.ok(Math.abs(curves.xToFrequency(curves.frequencyToX(2500, 900), 900) - 2500) < 1e-9);
  const [low, high] = curves.spectralBandEdges(0);
  assert.equal(low, 20);
  assert.ok(Math.abs(curves.spectralBandEdges(47)[1] - 20000) < 1e-9);
  assert.ok(Math.abs(high / low - Math.pow(1000, 1 / 48)) < 1e-12);
});

test('a crossover is held between its shown neighbours', () => {
  const hz = [150, 2500, 6000, 10000, 14000];
  const close = (a, b) => Math.abs(a - b) < 1e-9;
  // Three bands: two crossovers shown; the second may go up to 20 kHz, past the hidden ones.
  let [low, high] = curves.crossoverLimits(hz, 1, 3);
  assert.ok(close(low, 150 * 1.05) && high === 20000);
  [low, high] = curves.crossoverLimits(hz, 0, 3);
  assert.ok(low === 20 && close(high, 2500 / 1.05));
  [low, high] = curves.crossoverLimits(hz, 2, 6);
  assert.ok(close(low, 2500 * 1.05) && close(high, 10000 / 1.05));
  // Neighbours closer than the gap leave a range of one point rather than an inverted one.
  [low, high] = curves.crossoverLimits([1000, 1010, 1020, 10000, 14000], 1, 6);
  assert.ok(low <= high);
});
