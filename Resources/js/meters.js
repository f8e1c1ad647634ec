// SPDX-License-Identifier: GPL-3.0-or-later
// The meters: the mapping from dB to a bar's fill, the ballistics that make a bar fall smoothly
// between the peaks that each poll reports, the reading of getKxMeters' object, and the poller that
// asks for it once per display frame (at most 60 times a second, never two calls at once, not at all
// while the page is hidden).
(function (root) {
  'use strict';

  // getKxMeters' members and lengths, as the module writes them.
  const contract = root.VKX.contract;
  const {keys, channels, levelCount, spectralBands, multibandBands, floorDb} = contract.meters;

  // Level meters show -60..+6 dBFS; gain-reduction meters 0..24 dB, growing downwards.
  const levelScale = {floorDb: -60, ceilingDb: 6};
  const reductionScale = {floorDb: 0, ceilingDb: 24};

  // The fill 0..1 of a bar for a value in dB; anything not a finite number is an empty bar.
  function meterFraction(db, scale) {
    if (typeof db !== 'number' || Number.isNaN(db)) return 0;
    const f = (db - scale.floorDb) / (scale.ceilingDb - scale.floorDb);
    if (f > 1) return 1;
    if (f > 0) return f;
    return 0;
  }

  // A bar jumps up to a new peak and falls at fallDbPerSecond; the peak mark holds for holdMs.
  class MeterBallistics {
    constructor(restDb, fallDbPerSecond = 24, holdMs = 1200) {
      this.restDb = restDb;
      this.fall = fallDbPerSecond;
      this.holdMs = holdMs;
      this.valueDb = restDb;
      this.holdDb = restDb;
      this.holdAge = 0;
    }
    update(db, elapsedMs) {
      const input = typeof db === 'number' && Number.isFinite(db) ? db : this.restDb;
      const dt = Math.max(0, Math.min(elapsedMs, 250));
      const fallen = this.valueDb - this.fall * dt / 1000;
      this.valueDb = Math.max(input, Math.max(fallen, this.restDb));
      if (input >= this.holdDb) {
        this.holdDb = input;
        this.holdAge = 0;
      } else {
        this.holdAge += dt;
        if (this.holdAge > this.holdMs) this.holdDb = Math.max(this.valueDb, this.restDb);
      }
      return this.valueDb;
    }
  }

  function numberAt(list, index, fallback) {
    const v = Array.isArray(list) ? list[index] : undefined;
    return typeof v === 'number' && Number.isFinite(v) ? v : fallback;
  }

  function numbers(list, count, fallback) {
    const out = new Array(count);
    for (let i = 0; i < count; ++i) out[i] = numberAt(list, i, fallback);
    return out;
  }

  // getKxMeters' object as the page uses it, with every entry present and numeric whatever arrived.
  function member(o, key) {
    return o[key] && typeof o[key] === 'object' ? o[key] : {};
  }

  function readMeters(m) {
    const o = m && typeof m === 'object' ? m : {};
    const spectral = member(o, keys.spectral);
    const mb = member(o, keys.multiband);
    const ag = member(o, keys.autoGain);
    // Input, output and sidechain, a pair of channels each.
    const lvl = numbers(o[keys.levels], levelCount, floorDb);
    const arm = o[keys.recordArm];
    const latency = o[keys.latency];
    const rate = o[keys.sampleRate];
    const bands = mb[keys.bands];
    const correction = ag[keys.decibels];
    return {
      fresh: o[keys.fresh] === true,
      reported: false,  // set by MeterFreshness: whether any fresh block has come yet
      grDb: numbers(o[keys.gainReduction], channels, 0),
      detectorDb: numbers(o[keys.detector], channels, floorDb),
      inputDb: lvl.slice(0, channels),
      outputDb: lvl.slice(channels, 2 * channels),
      sidechainDb: lvl.slice(2 * channels, 3 * channels),
      sidechainActive: o[keys.sidechainActive] === true,
      playing: o[keys.playing] === true,
      recordArm: arm === 1 ? 1 : arm === 0 ? 0 : -1,
      latencySamples: typeof latency === 'number' && latency >= 0 ? Math.trunc(latency) : 0,
      sampleRate: typeof rate === 'number' && rate > 0 ? rate : 0,
      spectral: {on: spectral[keys.state] === 1, grDb: numbers(spectral[keys.gainReduction], spectralBands, 0),
        levelDb: numbers(spectral[keys.levels], spectralBands, floorDb)},
      multiband: {
        on: mb[keys.state] === 1,
        bands: typeof bands === 'number' ? Math.max(0, Math.min(multibandBands, Math.trunc(bands))) : 0,
        grDb: numbers(mb[keys.gainReduction], multibandBands, 0),
        levelDb: numbers(mb[keys.levels], multibandBands, floorDb),
      },
      autoGain: {on: ag[keys.state] === 1, db: typeof correction === 'number' && Number.isFinite(correction) ? correction : 0},
    };
  }

  // "48 kHz · 10.7 ms" for the status line; nothing for a rate not yet known.
  function formatLatency(samples, sampleRate) {
    if (!(sampleRate > 0)) return samples + ' smp';
    const ms = samples * 1000 / sampleRate;
    return samples + ' smp (' + (ms >= 10 ? ms.toFixed(0) : ms.toFixed(1)) + ' ms)';
  }

  function formatSampleRate(sampleRate) {
    if (!(sampleRate > 0)) return '— kHz';
    const k = sampleRate / 1000;
    return (Number.isInteger(k) ? k.toFixed(0) : k.toFixed(1)) + ' kHz';
  }

  // What the host status says. Until the processor has sent its first meter block the page knows
  // neither the sample rate nor the latency, and nothing plays: it says "Stopped" and shows no rate or
  // latency (null) rather than placeholders.
  function hostStatus(m) {
    const playing = m.reported === true && m.playing;
    return {
      rate: m.reported === true && m.sampleRate > 0 ? formatSampleRate(m.sampleRate) : null,
      latency: m.reported === true ? 'Latency ' + formatLatency(m.latencySamples, m.sampleRate) : null,
      transport: playing ? 'Playing' : 'Stopped',
      playing,
    };
  }

  // The number beside a meter. The bar may move every frame, but a number that changes as often
  // cannot be read: it shows the highest value of the last holdMs (kept in buckets of bucketMs, so
  // the window slides without a list of samples), and it moves only when that differs from what it
  // shows by a display step or more, or comes to rest, so a value on the edge between two texts does
  // not flicker between them.
  class ReadoutHold {
    constructor(restValue, holdMs = 1000, stepValue = 0.1, bucketMs = 100) {
      this.restValue = restValue;
      this.step = stepValue;
      this.bucketMs = bucketMs;
      this.buckets = new Array(Math.max(1, Math.round(holdMs / bucketMs))).fill(-Infinity);
      this.slot = null;
      this.shown = restValue;
    }
    update(value, t) {
      const v = typeof value === 'number' && Number.isFinite(value) ? Math.max(value, this.restValue) : this.restValue;
      const slot = Math.floor(t / this.bucketMs);
      const count = this.buckets.length;
      if (this.slot === null || slot - this.slot >= count) {
        this.buckets.fill(-Infinity);
      } else {
        for (let s = this.slot + 1; s <= slot; ++s) this.buckets[((s % count) + count) % count] = -Infinity;
      }
      if (this.slot === null || slot > this.slot) this.slot = slot;
      const at = ((this.slot % count) + count) % count;
      if (v > this.buckets[at]) this.buckets[at] = v;
      let held = -Infinity;
      for (const b of this.buckets) if (b > held) held = b;
      if (Math.abs(held - this.shown) >= this.step || held === this.restValue) this.shown = held;
      return this.shown;
    }
  }

  // The module keeps the last levels it measured when no audio comes (the transport stopped, the
  // track muted). Once no fresh meter block has come for staleAfterMs, the levels read as silence, so
  // the bars fall to rest instead of standing at the last level. A poll that finds no new block while
  // audio runs (blocks and polls both come about sixty times a second, so now and then one poll falls
  // between two blocks) changes nothing: the module answers it with the peaks at their floors, and
  // the page shows the last block's peaks instead, so bars, numbers and the detector point do not dip.
  class MeterFreshness {
    constructor(staleAfterMs = 300) {
      this.staleAfterMs = staleAfterMs;
      this.lastFresh = -Infinity;
      this.latest = null;
      this.latestFresh = null;
    }
    // Once a fresh block has come, every later reading says the processor has reported.
    take(m, t) {
      if (m.fresh) {
        this.lastFresh = t;
        this.latestFresh = m;
      }
      m.reported = this.lastFresh > -Infinity;
      this.latest = m;
    }
    // The meters to show at time t, or null before the first poll.
    at(t) {
      const m = this.latest;
      if (!m) return m;
      if (t - this.lastFresh < this.staleAfterMs) {
        if (m.fresh || !this.latestFresh) return m;
        const f = this.latestFresh;
        return Object.assign({}, m, {
          grDb: f.grDb, detectorDb: f.detectorDb,
          spectral: Object.assign({}, m.spectral, {grDb: f.spectral.grDb, levelDb: f.spectral.levelDb}),
          multiband: Object.assign({}, m.multiband, {grDb: f.multiband.grDb, levelDb: f.multiband.levelDb}),
        });
      }
      const silence = new Array(channels).fill(floorDb);
      return Object.assign({}, m, {inputDb: silence, outputDb: silence, sidechainDb: silence, sidechainActive: false,
        grDb: new Array(channels).fill(0), detectorDb: silence});
    }
  }

  // Polls getKxMeters once per animation frame while the page is visible. The environment gives the
  // frame clock and the page's visibility, so tests can drive it by hand.
  class MeterPoller {
    constructor(bridge, onMeters, env) {
      this.bridge = bridge;
      this.onMeters = onMeters;
      this.env = env;
      this.minIntervalMs = 1000 / 60 - 1;  // a display above 60 Hz still gets at most 60 polls
      this.timeoutMs = 1000;               // a poll whose promise never settles is given up
      this.frame = null;
      this.onEveryFrame = null;  // the page draws in the same frame
      this.inFlight = false;
      this.lastPoll = -Infinity;
      this.running = false;
      this.tick = (t) => this.onFrame(t);
    }
    start() {
      this.running = true;
      this.schedule();
    }
    stop() {
      this.running = false;
      if (this.frame !== null) this.env.cancelAnimationFrame(this.frame);
      this.frame = null;
    }
    // Called when the page's visibility changes.
    visibilityChanged() {
      if (this.env.hidden()) {
        if (this.frame !== null) this.env.cancelAnimationFrame(this.frame);
        this.frame = null;
      } else if (this.running) {
        this.schedule();
      }
    }
    schedule() {
      if (this.frame === null && this.running && !this.env.hidden())
        this.frame = this.env.requestAnimationFrame(this.tick);
    }
    onFrame(t) {
      this.frame = null;
      if (!this.running || this.env.hidden()) return;
      if (!this.inFlight && t - this.lastPoll >= this.minIntervalMs) {
        this.lastPoll = t;
        this.inFlight = true;
        this.bridge.callWithin(this.timeoutMs, undefined, contract.functions.getKxMeters).then((m) => {
          this.inFlight = false;
          if (m !== undefined && m !== null) this.onMeters(readMeters(m), t);
        });
      }
      if (this.onEveryFrame) this.onEveryFrame(t);
      this.schedule();
    }
  }

  const api = {
    levelScale, reductionScale, meterFraction, MeterBallistics, readMeters, formatLatency, formatSampleRate,
    hostStatus, ReadoutHold, MeterFreshness, MeterPoller,
  };
  (root.VKX = root.VKX || {}).meters = api;
  if (typeof module === 'object' && module.exports) module.exports = api;
})(typeof window === 'object' ? window : globalThis);
