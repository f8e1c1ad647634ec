// SPDX-License-Identifier: GPL-3.0-or-later
// The page's value arithmetic: the text it shows for every parameter must be the controller's own
// (compared with the controller's getParamStringByValue over every step of every parameter, through
// page-contract-writer), the curves must invert each other, and typed values must be read in the
// parameter's unit.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const {parameters} = require('./page-contract.js');
const values = require('../../Resources/js/values.js');

const byId = new Map(parameters.map((p) => [p.id, p]));
const writer = process.env.VKX_PAGE_CONTRACT_WRITER;

test('every parameter shows the text the controller gives for the same value', {skip: !writer && 'run through CTest'}, () => {
  const samples = JSON.parse(execFileSync(writer, ['--texts'], {encoding: 'utf8', maxBuffer: 64 << 20}));
  assert.ok(samples.length >= 95 * 10);
  const wrong = samples.filter((s) => values.formatValue(byId.get(s.id), s.normalized) !== s.text)
    .map((s) => `${s.id} at ${s.normalized}: page "${values.formatValue(byId.get(s.id), s.normalized)}", controller "${s.text}"`);
  assert.deepEqual(wrong, []);
});

test('fixed-point text rounds as printf does: correctly, and exact ties to even', () => {
  const cases = [
    [12.5, 0, '12'], [13.5, 0, '14'], [0.125, 2, '0.12'], [0.375, 2, '0.38'], [2.675, 2, '2.67'],
    [-18, 1, '-18.0'], [-0.04, 1, '-0.0'], [-0, 1, '-0.0'], [0, 0, '0'], [19999.999, 0, '20000'],
    [0.05, 2, '0.05'], [1e-9, 2, '0.00'], [NaN, 1, 'nan'], [Infinity, 1, 'inf'],
  ];
  for (const [value, precision, text] of cases) assert.equal(values.formatFixed(value, precision), text, `${value} / ${precision}`);
});

test('plain and normalized values convert both ways on every range curve', () => {
  for (const p of parameters.filter((q) => q.kind === 'range')) {
    for (const n of [0, 0.1, 0.5, 0.77, 1]) {
      const back = values.toNormalized(p, values.toPlain(p, n));
      assert.ok(Math.abs(back - n) < 1e-12, `${p.title} at ${n} came back as ${back}`);
    }
    assert.equal(values.toPlain(p, NaN), p.min);
    assert.equal(values.toPlain(p, 2), p.max);
    assert.equal(values.toNormalized(p, p.max * 10 + 1), 1);
  }
  assert.equal(values.formatValue(byId.get(100), 0.7), '-18.0');
  assert.equal(values.formatValue(byId.get(102), 0), '0.05');
  assert.equal(values.formatValue(byId.get(102), 1), '250.00');
});

test('lists and switches show their entries and snap to them', () => {
  const style = byId.get(106);
  assert.deepEqual([0, 0.24, 0.25, 0.5, 0.99, 1].map((n) => values.formatValue(style, n)),
    ['Clean', 'Clean', 'Classic', 'Opto', 'Punch', 'Punch']);
  assert.equal(values.snap(style, 0.6), 2 / 3);
  const link = byId.get(111);
  // On from 0.5, as the module switches.
  assert.deepEqual([0, 0.4999999, 0.5, 0.51, 1, -1, 2].map((n) => values.formatValue(link, n)),
    ['Off', 'Off', 'On', 'On', 'On', 'Off', 'On']);
  assert.equal(values.snap(link, 0.4999999), 0);
  assert.equal(values.snap(link, 0.5), 1);
  assert.equal(values.toNormalized(byId.get(501), 4), 1);
});

test('typed values are read in the parameter unit, with larger units and list entries', () => {
  const cases = [
    [100, '-24', 0.6], [100, '\u221224 dB', 0.6], [100, '-24dB', 0.6], [100, '12', 1], [100, '-100', 0],
    [114, '1k', values.toNormalized(byId.get(114), 1000)], [114, '2.5 kHz', values.toNormalized(byId.get(114), 2500)],
    [114, '440 Hz', values.toNormalized(byId.get(114), 440)], [102, '0.1 s', values.toNormalized(byId.get(102), 100)],
    [101, '4:1', values.toNormalized(byId.get(101), 4)], [108, '50 %', 0.5], [110, '1,5', values.toNormalized(byId.get(110), 1.5)],
    [106, 'opto', 2 / 3], [106, 'Punch', 1], [301, 'tape', 1], [111, 'off', 0], [111, 'On', 1],
    [100, '', null], [100, 'loud', null], [100, '5 ms', null], [106, 'Vintage', null], [111, 'maybe', null], [114, '1e999', null],
  ];
  for (const [id, text, expected] of cases) {
    const got = values.parseValue(byId.get(id), text);
    if (expected === null) assert.equal(got, null, `${id} "${text}"`);
    else assert.ok(got !== null && Math.abs(got - expected) < 1e-12, `${id} "${text}" gave ${got}, not ${expected}`);
  }
});

test('values show one way of writing frequencies, and zero without a sign', () => {
  const at = (id, plain) => values.toNormalized(byId.get(id), plain);
  const cases = [
    // Frequency parameters: Hz below 1 kHz, kHz from there, three digits, no trailing zeros.
    [407, at(407, 20000), ['20', 'kHz']], [406, at(406, 20), ['20', 'Hz']], [114, at(114, 150), ['150', 'Hz']],
    [2025, at(2025, 2500), ['2.5', 'kHz']], [114, at(114, 14350), ['14.4', 'kHz']], [114, at(114, 45.54), ['45.5', 'Hz']],
    [114, at(114, 999.7), ['1', 'kHz']],
    // A gain that rounds to zero has no sign; other values keep the controller's text.
    [115, at(115, -0.04), ['0.0', 'dB']], [110, at(110, -0.001), ['0.0', 'dB']], [115, at(115, -0.06), ['-0.1', 'dB']],
    [100, 0.7, ['-18.0', 'dB']], [101, at(101, 4), ['4.00', ':1']], [106, 0, ['Clean', '']],
  ];
  for (const [id, n, parts] of cases) assert.deepEqual(values.displayParts(byId.get(id), n), parts, `${id} at ${n}`);
  assert.equal(values.displayText(byId.get(101), at(101, 4)), '4.00:1');
  assert.equal(values.displayText(byId.get(407), 1), '20 kHz');
  // The display axes and the crossover handles write the same texts as the knobs.
  assert.deepEqual([50, 100, 1000, 2500, 10000].map(values.formatFrequency), ['50 Hz', '100 Hz', '1 kHz', '2.5 kHz', '10 kHz']);
  // Meter numbers: one decimal, a sign above zero, none on a zero.
  const db = [[-0.04, '0.0'], [0.04, '0.0'], [-0, '0.0'], [0.06, '+0.1'], [-3.24, '-3.2'], [-95, '-inf'], [NaN, '-inf']];
  for (const [value, text] of db) assert.equal(values.formatDb(value), text, String(value));
});

test('a value field opens in the unit its control shows, and reads a bare number in it', () => {
  const filter = byId.get(114);
  const at = (hz) => values.toNormalized(filter, hz);
  // Opening and taking the text unchanged keeps the value the controller's text has.
  for (const hz of [14350, 2500, 20000, 1000, 150, 45]) {
    const n = at(hz);
    const [number, unit] = values.editParts(filter, n);
    const back = values.toPlain(filter, values.parseValue(filter, `${number} ${unit}`, unit));
    assert.ok(Math.abs(back - hz) < 0.5, `${hz} Hz opened as "${number} ${unit}" and came back as ${back}`);
  }
  assert.deepEqual(values.editParts(filter, at(14350)), ['14.35', 'kHz']);
  assert.deepEqual(values.editParts(filter, at(150)), ['150', 'Hz']);
  const cases = [['15', 'kHz', 15000], ['45', 'Hz', 45], ['45', undefined, 45], ['150 Hz', 'kHz', 150], ['2k', 'Hz', 2000]];
  for (const [text, shown, hz] of cases)
    assert.ok(Math.abs(values.toPlain(filter, values.parseValue(filter, text, shown)) - hz) < 1e-6, `"${text}" shown in ${shown}`);
  // Other units are not touched by what a frequency shows.
  assert.equal(values.parseValue(byId.get(100), '-24', 'dB'), 0.6);
  assert.deepEqual(values.editParts(byId.get(100), 0.7), ['-18.0', 'dB']);
});
