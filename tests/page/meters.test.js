// SPDX-License-Identifier: GPL-3.0-or-later
// The meters: dB to bar fill, the fall of a bar between peaks, the reading of getKxMeters' object
// whatever arrives, and the poller: once per frame at most 60 times a second, one call at a time, none
// while the page is hidden, and never stuck on a poll the module does not answer.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const contract = require('./page-contract.js');
const k = contract.meters.keys;
const meters = require('../../Resources/js/meters.js');

test('a value in dB fills its bar in proportion, within the scale', () => {
  const cases = [[-60, 0], [-27, 0.5], [6, 1], [12, 1], [-120, 0], [NaN, 0], [undefined, 0], [-Infinity, 0]];
  for (const [db, fill] of cases) assert.equal(meters.meterFraction(db, meters.levelScale), fill, String(db));
  assert.equal(meters.meterFraction(12, meters.reductionScale), 0.5);
});

test('a bar jumps to a peak, falls at its rate, and its hold mark stays a while', () => {
  const bar = new meters.MeterBallistics(-120, 20, 1000);
  assert.equal(bar.update(-6, 16), -6);
  assert.equal(bar.update(-120, 100), -8);    // 20 dB/s for a tenth of a second
  assert.equal(bar.update(-120, 5000), -13);  // a stalled frame counts as a quarter second, not a plunge
  assert.equal(bar.update(-10, 16), -10);     // a new peak above the falling bar
  assert.equal(bar.holdDb, -6, 'the mark stays at the highest peak');
  for (let i = 0; i < 5; ++i) bar.update(-120, 100);
  assert.equal(bar.holdDb, -6, 'for its hold time');
  for (let i = 0; i < 5; ++i) bar.update(-120, 100);
  assert.equal(bar.holdDb, bar.valueDb, 'then it drops to the bar');
  const before = bar.valueDb;
  assert.equal(bar.update(NaN, 16), before - 20 * 0.016, 'a value that is not a number is silence');
  for (let i = 0; i < 100; ++i) bar.update(-120, 250);
  assert.equal(bar.valueDb, -120, 'rests at the floor');
});

test('the meter object is read with every entry present, whatever arrives', () => {
  const full = {
    [k.fresh]: true, [k.gainReduction]: [3, 4], [k.detector]: [-10, -11], [k.levels]: [-1, -2, -3, -4, -5, -6],
    [k.sidechainActive]: true, [k.playing]: true, [k.recordArm]: 1, [k.latency]: 480, [k.sampleRate]: 48000,
    [k.spectral]: {[k.state]: 1, [k.gainReduction]: new Array(48).fill(2), [k.levels]: new Array(48).fill(-30)},
    [k.multiband]: {[k.state]: 1, [k.bands]: 4, [k.gainReduction]: [1, 2, 3, 4, 0, 0], [k.levels]: [-9, -9, -9, -9, -120, -120]},
    [k.autoGain]: {[k.state]: 1, [k.decibels]: -2.5},
  };
  const m = meters.readMeters(full);
  assert.deepEqual([m.inputDb, m.outputDb, m.sidechainDb], [[-1, -2], [-3, -4], [-5, -6]]);
  assert.deepEqual([m.grDb, m.detectorDb, m.recordArm, m.latencySamples, m.multiband.bands, m.autoGain.db], [[3, 4], [-10, -11], 1, 480, 4, -2.5]);
  assert.ok(m.spectral.on && m.multiband.on && m.autoGain.on && m.playing && m.sidechainActive);
  for (const broken of [null, 'x', {}, {[k.levels]: [1], [k.gainReduction]: 'no', [k.spectral]: {[k.gainReduction]: [1, 'a']},
    [k.multiband]: {[k.bands]: 99}, [k.recordArm]: 7, [k.latency]: -1, [k.sampleRate]: NaN}]) {
    const r = meters.readMeters(broken);
    assert.equal(r.spectral.grDb.length, 48);
    assert.equal(r.spectral.levelDb.length, 48);
    assert.equal(r.multiband.grDb.length, 6);
    assert.ok(r.inputDb.every(Number.isFinite) && r.grDb.every(Number.isFinite));
    assert.ok(r.multiband.bands <= 6 && r.latencySamples >= 0 && r.recordArm === -1 && !r.fresh);
  }
  assert.equal(meters.formatLatency(480, 48000), '480 smp (10 ms)');
  assert.equal(meters.formatLatency(64, 48000), '64 smp (1.3 ms)');
  assert.equal(meters.formatSampleRate(44100), '44.1 kHz');
  assert.equal(meters.formatSampleRate(0), '— kHz');
});

test('levels the module keeps after the audio stopped read as silence once no fresh block has come', () => {
  const gate = new meters.MeterFreshness(300);
  assert.equal(gate.at(0), null);
  const running = meters.readMeters({[k.fresh]: true, [k.levels]: [-6, -7, -8, -9, -10, -11], [k.sidechainActive]: true});
  const stale = meters.readMeters({[k.fresh]: false, [k.levels]: [-6, -7, -8, -9, -10, -11], [k.sidechainActive]: true});
  gate.take(running, 1000);
  gate.take(stale, 1016);  // one poll between two blocks
  assert.deepEqual(gate.at(1016).inputDb, [-6, -7]);
  assert.deepEqual(gate.at(1299).outputDb, [-8, -9]);
  const silent = gate.at(1300);
  assert.deepEqual([silent.inputDb, silent.outputDb, silent.sidechainDb, silent.sidechainActive],
    [[-120, -120], [-120, -120], [-120, -120], false]);
  gate.take(running, 2000);
  assert.deepEqual(gate.at(2000).inputDb, [-6, -7]);
});

// A frame clock driven by hand and a bridge whose getKxMeters answers when told to.
function pollerFixture() {
  const frames = [];
  let hidden = false;
  const answers = [];
  const env = {
    requestAnimationFrame: (f) => { frames.push(f); return frames.length; },
    cancelAnimationFrame: () => { frames.length = 0; },
    hidden: () => hidden,
  };
  let calls = 0;
  const bridge = {
    callWithin: (timeoutMs, fallback, name) => {
      assert.equal(name, 'getKxMeters');
      ++calls;
      return new Promise((resolve) => answers.push(resolve));
    },
  };
  const seen = [];
  const poller = new meters.MeterPoller(bridge, (m) => seen.push(m), env);
  const runFrame = (t) => { const f = frames.shift(); if (f) f(t); };
  return {poller, runFrame, frames, answers, seen, calls: () => calls, hide: (h) => { hidden = h; poller.visibilityChanged(); }};
}

test('the poller asks once per frame, at most 60 times a second, and one call at a time', async () => {
  const f = pollerFixture();
  f.poller.start();
  f.runFrame(0);
  assert.equal(f.calls(), 1);
  f.runFrame(16.7);            // the first answer has not come: no second call
  assert.equal(f.calls(), 1);
  f.answers.shift()({[k.fresh]: true});
  await Promise.resolve();
  assert.equal(f.seen.length, 1);
  f.runFrame(25);              // the answer came late; the next poll goes out at once
  assert.equal(f.calls(), 2);
  f.answers.shift()({});
  await Promise.resolve();
  f.runFrame(33.3);            // a 120 Hz display: too soon after the last poll
  assert.equal(f.calls(), 2);
  f.runFrame(41.7);
  assert.equal(f.calls(), 3);
  assert.equal(f.frames.length, 1, 'the next frame is always asked for');
});

test('the poller stops while the page is hidden and starts again when it shows', async () => {
  const f = pollerFixture();
  f.poller.start();
  f.runFrame(0);
  f.answers.shift()({});
  await Promise.resolve();
  f.hide(true);
  assert.equal(f.frames.length, 0, 'no frame asked for while hidden');
  f.runFrame(100);
  assert.equal(f.calls(), 1);
  f.hide(false);
  f.runFrame(200);
  assert.equal(f.calls(), 2);
  f.poller.stop();
  assert.equal(f.frames.length, 0);
});

test('a poll the module never answers is given up, and polling goes on', async () => {
  const {createBridge} = require('../../Resources/js/bridge.js');
  const win = {getKxMeters: () => new Promise(() => {})};  // a failing handler leaves the promise pending
  const frames = [];
  const poller = new meters.MeterPoller(createBridge(win), () => {}, {
    requestAnimationFrame: (fn) => frames.push(fn), cancelAnimationFrame: () => {}, hidden: () => false,
  });
  poller.timeoutMs = 20;
  let asked = 0;
  const original = win.getKxMeters;
  win.getKxMeters = () => { ++asked; return original(); };
  poller.start();
  frames.shift()(0);
  frames.shift()(100);
  assert.equal(asked, 1);
  await new Promise((resolve) => setTimeout(resolve, 40));
  frames.shift()(200);
  assert.equal(asked, 2);
  poller.stop();
});

// Feeds a readout a signal (t in ms -> value) at 60 frames a second and answers the texts it shows
// from fromMs on, as the GR readout writes them.
function readoutTexts(hold, signal, fromMs, toMs) {
  const texts = [];
  for (let t = 0; t <= toMs; t += 1000 / 60) {
    const text = hold.update(signal(t), t).toFixed(1);
    if (t >= fromMs && texts[texts.length - 1] !== text) texts.push(text);
  }
  return texts;
}

test('the number beside a meter holds steady on a steady signal and still follows changes', () => {
  // A steady tone whose reduction peaks at 3.7 dB twice a second and sags to 3.0 between: one number.
  const ripple = (t) => (t % 500 < 120 ? 3.7 : 3.0);
  assert.deepEqual(readoutTexts(new meters.ReadoutHold(0), ripple, 1000, 6000), ['3.7']);
  // A value wandering slowly across the edge between two texts does not flicker between them.
  const edge = (t) => 3.65 + 0.02 * Math.sin(t / 1500);
  assert.equal(readoutTexts(new meters.ReadoutHold(0), edge, 1000, 10000).length, 1);
  // A rise shows in the same frame; after a fall the held peak goes within the hold time, and a
  // reduction that ends reads 0 exactly.
  const hold = new meters.ReadoutHold(0, 1000);
  for (let t = 0; t < 2000; t += 16) hold.update(2, t);
  assert.equal(hold.update(9, 2000), 9);
  assert.equal(hold.update(0, 2016), 9, 'the peak is held');
  assert.equal(hold.update(0, 2800), 9);
  assert.equal(hold.update(0, 3200), 0, 'and let go within the hold time');
  const level = new meters.ReadoutHold(-120, 1000);
  level.update(-6, 0);
  assert.equal(level.update(NaN, 1500), -120, 'what is not a number is rest');
});

test('the host status says Stopped and no rate or latency until the processor has reported', () => {
  const gate = new meters.MeterFreshness(300);
  // Before any audio the module's snapshot has play set (no process context yet) and no rate.
  gate.take(meters.readMeters({[k.fresh]: false, [k.playing]: true, [k.sampleRate]: 0, [k.latency]: 0}), 0);
  assert.deepEqual(meters.hostStatus(gate.at(0)), {rate: null, latency: null, transport: 'Stopped', playing: false});
  gate.take(meters.readMeters({[k.fresh]: true, [k.playing]: true, [k.sampleRate]: 48000, [k.latency]: 480}), 100);
  assert.deepEqual(meters.hostStatus(gate.at(100)),
    {rate: '48 kHz', latency: 'Latency 480 smp (10 ms)', transport: 'Playing', playing: true});
  // Once the processor has reported, the page keeps what it knows when the blocks stop.
  gate.take(meters.readMeters({[k.fresh]: false, [k.playing]: false, [k.sampleRate]: 48000, [k.latency]: 480}), 5000);
  assert.deepEqual(meters.hostStatus(gate.at(5000)),
    {rate: '48 kHz', latency: 'Latency 480 smp (10 ms)', transport: 'Stopped', playing: false});
});

test('a poll that falls between two blocks shows the last block peaks, not the floors it carries', () => {
  const gate = new meters.MeterFreshness(300);
  const spectral = {[k.state]: 1, [k.gainReduction]: new Array(48).fill(5), [k.levels]: new Array(48).fill(-20)};
  const mb = {[k.state]: 1, [k.bands]: 3, [k.gainReduction]: [1, 2, 3, 0, 0, 0], [k.levels]: [-10, -11, -12, -120, -120, -120]};
  const levels = [-6, -6, -9, -9, -120, -120];
  gate.take(meters.readMeters({[k.fresh]: true, [k.gainReduction]: [3.7, 3.6], [k.detector]: [-8, -9], [k.levels]: levels,
    [k.spectral]: spectral, [k.multiband]: mb}), 1000);
  // What the module answers a poll with no new block: the peaks at their floors, the levels repeated.
  gate.take(meters.readMeters({[k.fresh]: false, [k.levels]: levels, [k.spectral]: {[k.state]: 1},
    [k.multiband]: {[k.state]: 1, [k.bands]: 3}}), 1016);
  const between = gate.at(1016);
  assert.deepEqual([between.grDb, between.detectorDb, between.inputDb], [[3.7, 3.6], [-8, -9], [-6, -6]]);
  assert.deepEqual([between.spectral.grDb[47], between.spectral.levelDb[0], between.multiband.grDb[2], between.multiband.levelDb[1]], [5, -20, 3, -11]);
  assert.equal(between.fresh, false);
  // Once the blocks have stopped, everything comes to rest.
  const rest = gate.at(1300);
  assert.deepEqual([rest.grDb, rest.detectorDb, rest.inputDb], [[0, 0], [-120, -120], [-120, -120]]);
});
