// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's sections, grouped as the parameter catalogue groups the parameters: the compressor,
// its sidechain and the output (Main), Character, Spectral, and Multiband with Auto Gain. Each of the
// 95 parameters gets exactly one control here. Answers the views the frame loop feeds with meters.
(function (root) {
  'use strict';
  const {h, Knob, Switch, Choice, Dropdown, CrossoverHandle} = root.VKX.controls;
  const displays = root.VKX.displays;
  const values = root.VKX.values;
  const curves = root.VKX.curves;

  const {ids, bandId, bandCountOf} = root.VKX.contract;
  const field = root.VKX.contract.bands.fields;
  const bandTotal = root.VKX.contract.bands.count;

  function panel(className, group, title, extraHead) {
    const headingId = `heading-${className}`;
    const head = h('div', {class: 'panel-head'}, [
      title instanceof Node ? title : h('h2', {class: 'panel-title', id: headingId, text: title}),
      ...(extraHead || []),
    ]);
    const body = h('div', {class: 'panel-body'});
    const element = h('section', {class: `panel ${className}`, 'data-group': group,
      'aria-labelledby': title instanceof Node ? null : headingId, 'aria-label': title instanceof Node ? title.getAttribute('aria-label') : null},
      [head, body]);
    return {element, head, body};
  }

  // A left and a right bar with their dB scale, a name above and a number below. Short bars take
  // fewer marks (marksDb), so the marks stay apart.
  function meterPair(name, ariaName, kind = 'level', className = '', marksDb = undefined) {
    const left = new displays.MeterBar({label: 'L', kind, ariaLabel: `${ariaName} left`});
    const right = new displays.MeterBar({label: 'R', kind, ariaLabel: `${ariaName} right`});
    const value = displays.readout(`meter-readout${kind === 'gr' ? ' gr-readout' : ''}`);
    const element = h('div', {class: `meter-group ${className}`}, [
      h('span', {class: 'meter-group-label', text: name}),
      h('div', {class: 'meter-pair'}, [displays.meterScale(kind, marksDb), left.element, right.element]),
      value.element,
    ]);
    return {element, left, right, value};
  }

  function buildLayout(ctx, container) {
    const {store} = ctx;
    const p = (id) => store.info(id);
    const views = {};

    // --- Compressor (Main) ---
    const comp = panel('compressor', 'main', 'Compressor');
    const style = new Choice(ctx, p(ids.style), {label: 'Style'});
    comp.head.append(style.element);
    const curveCanvas = h('canvas', {class: 'curve-canvas', role: 'img',
      'aria-label': 'Transfer curve: output level against input level, with the live detector level'});
    views.curve = new displays.TransferCurveView(curveCanvas, store);
    views.gr = meterPair('GR', 'Gain reduction', 'gr', 'gr-group');
    const grGroup = views.gr.element;
    const knobs = h('div', {class: 'knob-grid comp-knobs'}, [
      ...[ids.threshold, ids.ratio, ids.knee, ids.range, ids.mix, ids.attack, ids.release, ids.lookahead, ids.makeupGain].map((id) =>
        new Knob(ctx, p(id), {label: {[ids.mix]: 'Mix', [ids.makeupGain]: 'Makeup'}[id]}).element),
      h('div', {class: 'switch-stack'}, [
        new Switch(ctx, p(ids.autoMakeup), {label: 'Auto Makeup'}).element,
        new Switch(ctx, p(ids.stereoLink), {label: 'Stereo Link'}).element,
      ]),
    ]);
    comp.body.append(h('div', {class: 'curve-box'}, [curveCanvas]), grGroup, knobs);

    // --- Sidechain (Main) ---
    // A lamp, not a button: it lights while the processor finds a signal at the sidechain input.
    const scLed = h('span', {class: 'activity', role: 'status', 'aria-label': 'Sidechain signal', text: 'Signal'});
    views.sidechainLed = scLed;
    const sc = panel('sidechain', 'main', 'Sidechain', [scLed]);
    const scMeters = meterPair('SC', 'Sidechain level');
    views.sidechain = scMeters;
    const filterFreq = new Knob(ctx, p(ids.sidechainFilterFreq), {label: 'Filter Freq'});
    sc.body.append(
      h('div', {class: 'sc-column sc-controls'}, [
        new Switch(ctx, p(ids.externalSidechain), {label: 'External'}).element,
        new Dropdown(ctx, p(ids.sidechainFilter), {label: 'Filter'}).element,
        filterFreq.element,
      ]),
      h('div', {class: 'sc-column sc-meter'}, [scMeters.element]),
    );
    // The frequency means nothing while the filter is off.
    const showFilter = () => filterFreq.element.classList.toggle('inactive',
      values.listIndex(store.get(ids.sidechainFilter), p(ids.sidechainFilter).entries.length) === 0);
    store.onChange(ids.sidechainFilter, showFilter);
    showFilter();

    // --- Output (Main) ---
    const out = panel('output', 'main', 'Input / Output');
    const inMeters = meterPair('In', 'Input level', 'level', '', [0, -24, -48]);
    const outMeters = meterPair('Out', 'Output level', 'level', '', [0, -24, -48]);
    views.input = inMeters;
    views.output = outMeters;
    out.body.append(h('div', {class: 'io-meters'}, [inMeters.element, outMeters.element]),
      new Knob(ctx, p(ids.outputGain), {label: 'Output'}).element);

    // --- Character ---
    const charPower = new Switch(ctx, p(ids.character), {look: 'power', label: 'Character'});
    const character = panel('character', 'character', charPower.element, []);
    charPower.element.setAttribute('aria-label', 'Character');
    character.element.setAttribute('aria-label', 'Character');
    character.body.append(
      h('div', {class: 'choice-row'}, [
        new Choice(ctx, p(ids.characterMode), {label: 'Mode'}).element,
        new Choice(ctx, p(ids.characterRouting), {label: 'Routing'}).element,
      ]),
      h('div', {class: 'knob-grid two'}, [
        new Knob(ctx, p(ids.characterDrive), {label: 'Drive'}).element,
        new Knob(ctx, p(ids.characterMix), {label: 'Mix'}).element,
      ]),
    );

    // --- Spectral and Multiband, one shown at a time ---
    const modes = h('section', {class: 'panel modes', 'aria-label': 'Spectral and Multiband modes'});
    const tabList = h('div', {class: 'tab-list', role: 'tablist', 'aria-label': 'Mode pages'});
    const tabExtras = h('div', {class: 'tab-extras'});
    const tabs = [];
    const pages = [];
    function addTab(key, label, powerId, group) {
      const tab = h('button', {class: 'tab', type: 'button', role: 'tab', id: `tab-${key}`,
        'aria-controls': `page-${key}`, text: label});
      const power = new Switch(ctx, p(powerId), {look: 'power', label: '', ariaLabel: label});
      const page = h('div', {class: `mode-page page-${key}`, role: 'tabpanel', id: `page-${key}`,
        'aria-labelledby': `tab-${key}`, 'data-group': group});
      const extras = h('div', {class: 'tab-extra', 'data-for': key, 'data-group': group});
      tabList.append(h('div', {class: 'tab-head', 'data-group': group}, [power.element, tab]));
      tabExtras.append(extras);
      tabs.push({key, tab, page, extras});
      pages.push(page);
      tab.addEventListener('click', () => select(key));
      tab.addEventListener('keydown', (event) => {
        if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
          event.preventDefault();
          const next = tabs[(tabs.findIndex((t) => t.key === key) + 1) % tabs.length];
          select(next.key);
          next.tab.focus();
        }
      });
      return {page, extras};
    }
    function select(key) {
      for (const t of tabs) {
        const on = t.key === key;
        t.tab.setAttribute('aria-selected', on ? 'true' : 'false');
        t.tab.tabIndex = on ? 0 : -1;
        t.page.hidden = !on;
        t.extras.hidden = !on;
      }
      for (const view of [views.spectral, views.multiband]) if (view) view.fit();
    }
    const spectral = addTab('spectral', 'Spectral', ids.spectral, 'spectral');
    const multiband = addTab('multiband', 'Multiband', ids.multiband, 'multiband');
    modes.append(h('div', {class: 'panel-head tab-bar'}, [tabList, tabExtras]), ...pages);

    // Spectral page.
    spectral.extras.append(new Choice(ctx, p(ids.spectralQuality), {label: 'Quality'}).element);
    const spectralCanvas = h('canvas', {class: 'spectral-canvas', role: 'img',
      'aria-label': 'Spectral bands: level and gain reduction of 48 bands from 20 Hz to 20 kHz'});
    views.spectral = new displays.SpectralView(spectralCanvas, store);
    spectral.page.append(
      h('div', {class: 'display-box'}, [spectralCanvas]),
      h('div', {class: 'knob-grid four'}, [ids.spectralThreshold, ids.spectralRatio, ids.spectralAttack, ids.spectralRelease, ids.spectralRange,
        ids.spectralLow, ids.spectralHigh, ids.spectralWidth].map((id) =>
        new Knob(ctx, p(id), {label: p(id).title.replace('Spectral ', '')}).element)),
    );

    // Multiband page: the display with the crossovers, then one row per band.
    multiband.extras.append(
      new Choice(ctx, p(ids.multibandBands), {label: 'Bands'}).element,
      new Choice(ctx, p(ids.multibandPhase), {label: 'Phase'}).element,
    );
    const bandColors = Array.from({length: bandTotal}, (_, b) => b + 1).map((b) => getComputedStyle(document.documentElement).getPropertyValue(`--band${b}`).trim());
    const mbCanvas = h('canvas', {class: 'multiband-canvas', role: 'img',
      'aria-label': 'Multiband bands: level and gain reduction of each band between its crossovers'});
    views.multiband = new displays.MultibandView(mbCanvas, store, bandColors);
    const axis = h('div', {class: 'xover-axis'});
    const bandCount = () => bandCountOf(values.listIndex(store.get(ids.multibandBands), p(ids.multibandBands).entries.length));
    const crossoverBands = Array.from({length: bandTotal - 1}, (_, b) => b + 1);
    const crossoverHz = () => crossoverBands.map((b) => store.plain(bandId(b, field.crossover)));
    const handles = crossoverBands.map((b, index) => new CrossoverHandle(ctx, p(bandId(b, field.crossover)), {
      limits: () => curves.crossoverLimits(crossoverHz(), index, bandCount()),
      axisWidth: () => axis.clientWidth || 1,
    }));
    handles.forEach((handle, index) => {
      handle.element.style.setProperty('--band-color', bandColors[index + 1]);
      axis.append(handle.element);
    });
    const columns = ['Band', 'Active', 'Solo', 'Mode', 'Threshold', 'Ratio', 'Attack', 'Release', 'Range', 'Gain', 'GR'];
    const table = h('div', {class: 'band-table', role: 'table', 'aria-label': 'Multiband bands'}, [
      h('div', {class: 'band-row band-header', role: 'row'}, columns.map((c) => h('span', {role: 'columnheader', text: c}))),
    ]);
    const bandRows = [];
    views.bandMeters = [];
    for (let b = 0; b < bandTotal; ++b) {
      const cell = (child) => h('div', {class: 'band-cell', role: 'cell'}, [child]);
      const gr = new displays.MeterBar({kind: 'gr', ariaLabel: `Band ${b + 1} gain reduction`, horizontal: true});
      views.bandMeters.push(gr);
      const row = h('div', {class: 'band-row', role: 'row', style: `--band-color: ${bandColors[b]}`}, [
        cell(h('span', {class: 'band-name', text: String(b + 1)})),
        cell(new Switch(ctx, p(bandId(b, field.active)), {label: '', ariaLabel: p(bandId(b, field.active)).title}).element),
        cell(new Switch(ctx, p(bandId(b, field.solo)), {label: 'S', ariaLabel: p(bandId(b, field.solo)).title}).element),
        cell(new Dropdown(ctx, p(bandId(b, field.mode))).element),
        ...[field.threshold, field.ratio, field.attack, field.release, field.range, field.gain].map((k) => cell(new Knob(ctx, p(bandId(b, k)), {size: 'mini', showLabel: false}).element)),
        cell(gr.element),
      ]);
      table.append(row);
      bandRows.push(row);
    }
    multiband.page.append(h('div', {class: 'display-box multiband-box'}, [mbCanvas, axis]), table);
    const showBands = () => {
      const count = bandCount();
      bandRows.forEach((row, b) => {
        row.classList.toggle('unused', b >= count);
        row.title = b >= count ? `Not in use with ${count} bands` : '';
      });
      handles.forEach((handle, index) => { handle.element.hidden = index + 1 >= count; });
    };
    store.onChange(ids.multibandBands, showBands);
    showBands();

    // --- Auto Gain (catalogued with Multiband) ---
    const agPower = new Switch(ctx, p(ids.autoGain), {look: 'power', label: 'Auto Gain'});
    const autoGain = panel('auto-gain', 'multiband', agPower.element, []);
    autoGain.element.setAttribute('aria-label', 'Auto Gain');
    const agValue = displays.readout('ag-readout', 'Correction');
    const agBar = h('div', {class: 'ag-bar-fill'});
    views.autoGain = {value: agValue, bar: agBar};
    const agScale = h('div', {class: 'ag-scale', 'aria-hidden': 'true'},
      ['+12', '+6', '0', '-6', '-12'].map((t) => h('span', {text: t})));
    autoGain.body.append(
      new Choice(ctx, p(ids.autoGainSpeed), {label: 'Speed', vertical: true}).element,
      h('div', {class: 'ag-meter'}, [
        h('div', {class: 'ag-gauge'}, [h('div', {class: 'ag-bar', 'aria-hidden': 'true'}, [agBar]), agScale]),
        agValue.element,
      ]),
    );

    const sectionOff = (element, id) => {
      const show = () => element.classList.toggle('off', !store.isOn(id));
      store.onChange(id, show);
      show();
    };
    sectionOff(character.element, ids.character);
    sectionOff(spectral.page, ids.spectral);
    sectionOff(multiband.page, ids.multiband);
    sectionOff(autoGain.element, ids.autoGain);

    container.append(
      h('div', {class: 'strip upper'}, [comp.element, sc.element, out.element]),
      h('div', {class: 'strip lower'}, [character.element, modes, autoGain.element]),
    );
    // The page opens on the mode that is on (Multiband when both are).
    select(store.isOn(ids.spectral) && !store.isOn(ids.multiband) ? 'spectral' : 'multiband');
    views.selectMode = select;
    return views;
  }

  const api = {buildLayout};
  (root.VKX = root.VKX || {}).layout = api;
})(window);
