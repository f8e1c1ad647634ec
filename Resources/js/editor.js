// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the editor: builds the controls, takes over notifyParameterChange, reads the values and the
// editor's state from the module, forwards unused keys to the host and runs the frame loop that polls
// the meters and draws.
(function (root) {
  'use strict';
  const VKX = root.VKX;

  function start() {
    const bridge = VKX.bridge.createBridge(root);
    const store = new VKX.parameters.ParameterStore();
    const editor = new VKX.parameters.ParameterEditor(bridge, store);
    const wheel = new VKX.parameters.WheelGestures(editor);
    const ctx = {bridge, store, editor, wheel};

    const views = VKX.layout.buildLayout(ctx, document.getElementById('main'));
    const presetBar = new VKX.chrome.PresetBar(ctx, document.getElementById('preset-bar'));
    const status = new VKX.chrome.StatusLine(document.getElementById('status'));
    const sizeMenu = new VKX.chrome.SizeMenu(ctx, document.getElementById('top-tools'));
    const updateNotice = new VKX.chrome.UpdateNotice(ctx, document.getElementById('update-notice'), sizeMenu);

    // Changes the module announces from now on go straight to the store; those that came while the
    // page was starting are taken first. A change of a parameter the page is dragging is the page's
    // own value coming back, and is not allowed to pull the control back to an older value.
    root.notifyParameterChange = (object) => {
      if (object && object.info && editor.isEditing(Number(object.info.id))) return;
      store.applyObject(object, 'module');
    };
    for (const object of root.__pendingParameterChanges || []) store.applyObject(object, 'module');
    root.__pendingParameterChanges = [];

    // Keys: the page's own are handled by the focused control; the rest go on to the host.
    const keys = new VKX.keys.HostKeyForwarder(bridge);
    root.addEventListener('keydown', (event) => { if (keys.keyDown(event, event.target)) event.preventDefault(); });
    root.addEventListener('keyup', (event) => { if (keys.keyUp(event)) event.preventDefault(); });
    // A gesture never outlives the page's focus: a drag or wheel burst cut off by a lost focus ends.
    root.addEventListener('blur', () => { wheel.finishAll(); editor.endAll(); });

    const freshness = new VKX.meters.MeterFreshness();
    // The numbers beside the meters hold their peaks (levels rest at the meters' floor, reductions at 0).
    const floorDb = VKX.contract.meters.floorDb;
    const holds = {input: new VKX.meters.ReadoutHold(floorDb), output: new VKX.meters.ReadoutHold(floorDb),
      sidechain: new VKX.meters.ReadoutHold(floorDb), gr: new VKX.meters.ReadoutHold(0)};
    let lastFrame = 0;
    let metersDrawn = null;
    const firstMeters = new Promise((resolve) => { metersDrawn = resolve; });
    const applyMeters = (m, t) => freshness.take(m, t);
    const frame = (t) => {
      const elapsed = lastFrame ? t - lastFrame : 16;
      lastFrame = t;
      const m = freshness.at(t);
      if (m) {
        views.input.value.set(VKX.values.formatDb(holds.input.update(Math.max(
          views.input.left.update(m.inputDb[0], elapsed), views.input.right.update(m.inputDb[1], elapsed)), t)));
        views.output.value.set(VKX.values.formatDb(holds.output.update(Math.max(
          views.output.left.update(m.outputDb[0], elapsed), views.output.right.update(m.outputDb[1], elapsed)), t)));
        views.sidechain.value.set(VKX.values.formatDb(holds.sidechain.update(Math.max(
          views.sidechain.left.update(m.sidechainDb[0], elapsed), views.sidechain.right.update(m.sidechainDb[1], elapsed)), t)));
        const gr = holds.gr.update(Math.max(views.gr.left.update(m.grDb[0], elapsed), views.gr.right.update(m.grDb[1], elapsed)), t);
        views.gr.value.set(gr > 0.05 ? `-${gr.toFixed(1)}` : '0.0');
        views.sidechainLed.classList.toggle('on', m.sidechainActive);
        views.curve.setDetector(Math.max(m.detectorDb[0], m.detectorDb[1]));
        if (!views.spectral.canvas.closest('[hidden]')) views.spectral.update(m.spectral, elapsed);
        if (!views.multiband.canvas.closest('[hidden]')) views.multiband.update(m.multiband, elapsed);
        views.bandMeters.forEach((bar, b) => bar.update(m.multiband.grDb[b], elapsed));
        const ag = m.autoGain.db;
        views.autoGain.value.set(`${VKX.values.formatDb(ag)} dB`);
        views.autoGain.bar.style.transform = `scaleY(${Math.max(-1, Math.min(1, ag / 12)).toFixed(3)})`;
        status.update(m);
        metersDrawn();
      }
      views.curve.redrawIfDirty();
      views.spectral.redrawIfDirty();
      views.multiband.redrawIfDirty();
    };
    const poller = new VKX.meters.MeterPoller(bridge, applyMeters, {
      requestAnimationFrame: (f) => root.requestAnimationFrame(f),
      cancelAnimationFrame: (id) => root.cancelAnimationFrame(id),
      hidden: () => document.hidden,
    });
    poller.onEveryFrame = frame;
    document.addEventListener('visibilitychange', () => { lastFrame = 0; poller.visibilityChanged(); });

    const ready = (async () => {
      await VKX.parameters.loadParameterValues(bridge, store);
      const {ids} = VKX.contract;
      views.selectMode(store.isOn(ids.spectral) && !store.isOn(ids.multiband) ? 'spectral' : 'multiband');
      await Promise.all([presetBar.refresh(), sizeMenu.refresh(), updateNotice.refresh()]);
    })();
    poller.start();
    ready.finally(() => {
      document.getElementById('app').setAttribute('aria-busy', 'false');
      document.documentElement.dataset.ready = 'true';
    });
    // The window shows the page's background alone until the page is complete: its values, presets
    // and size read and the first meters drawn (or a moment after the rest, should no meters come).
    // The first page drawn is then the finished one, never one still filling in.
    ready.finally(() => Promise.race([firstMeters, new Promise((resolve) => setTimeout(resolve, 500))]))
      .then(() => { document.documentElement.dataset.shown = 'true'; });
    root.VKX.editor = {ctx, views, presetBar, ready};
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})(window);
