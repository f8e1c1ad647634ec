// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's top bar: the preset browser (factory folders and "Custom"; load, save as, delete; the
// loaded preset's name and whether it has changed), the host status (sample rate, latency, transport,
// record arm), the size and scale menu, the version with the product link, and the update notice.
(function (root) {
  'use strict';
  const {h} = root.VKX.controls;
  const presets = root.VKX.presets;
  const meters = root.VKX.meters;
  const fn = root.VKX.contract.functions;
  const sizeLimits = root.VKX.contract.uiSize;

  // A pop-up menu under a button: opens on click, closes on Escape, on a click elsewhere or when an
  // item is chosen; arrow keys move between its items.
  class Menu {
    constructor(button, className) {
      this.button = button;
      this.element = h('div', {class: `menu ${className || ''}`, role: 'menu', hidden: true});
      button.setAttribute('aria-haspopup', 'menu');
      button.setAttribute('aria-expanded', 'false');
      button.addEventListener('click', () => (this.element.hidden ? this.open() : this.close()));
      this.element.addEventListener('keydown', (event) => this.onKey(event));
      this.outside = (event) => {
        if (!this.element.contains(event.target) && !this.button.contains(event.target)) this.close();
      };
      this.onOpen = null;
    }
    items() {
      return [...this.element.querySelectorAll('[role^="menuitem"]:not([disabled])')];
    }
    open() {
      if (this.onOpen) this.onOpen();
      this.element.hidden = false;
      this.button.setAttribute('aria-expanded', 'true');
      document.addEventListener('pointerdown', this.outside, true);
      const items = this.items();
      const checked = items.find((item) => item.getAttribute('aria-checked') === 'true');
      (checked || items[0] || this.element).focus();
    }
    close(refocus = true) {
      if (this.element.hidden) return;
      this.element.hidden = true;
      this.button.setAttribute('aria-expanded', 'false');
      document.removeEventListener('pointerdown', this.outside, true);
      if (refocus) this.button.focus();
    }
    onKey(event) {
      const items = this.items();
      const at = items.indexOf(document.activeElement);
      if (event.key === 'Escape') { event.preventDefault(); this.close(); }
      else if (event.key === 'ArrowDown') { event.preventDefault(); items[(at + 1) % items.length].focus(); }
      else if (event.key === 'ArrowUp') { event.preventDefault(); items[(at - 1 + items.length) % items.length].focus(); }
      else if (event.key === 'Home') { event.preventDefault(); items[0].focus(); }
      else if (event.key === 'End') { event.preventDefault(); items[items.length - 1].focus(); }
    }
    item(text, {checked, onChoose, role = checked === undefined ? 'menuitem' : 'menuitemradio', detail} = {}) {
      // A name too long for the menu is cut with an ellipsis and shows whole on hover.
      const item = h('button', {type: 'button', class: 'menu-item', role, tabindex: -1, title: text,
        'aria-checked': checked === undefined ? null : (checked ? 'true' : 'false')}, [
        h('span', {class: 'menu-item-text', text}), detail ? h('span', {class: 'menu-item-detail', text: detail}) : null]);
      item.choose = onChoose;
      item.addEventListener('click', () => { this.close(); item.choose(); });
      return item;
    }
    // Puts the entries into the menu. An open menu filled again keeps each entry that is still where
    // it was (same kind, same text) and brings it up to date in place, so that a press on an entry
    // while the menu is filled again still chooses it.
    fill(entries) {
      const current = [...this.element.children];
      const key = (e) => `${e.getAttribute('role')}|${(e.querySelector('.menu-item-text') || e).textContent}`;
      if (this.element.hidden || current.length !== entries.length || entries.some((e, i) => key(e) !== key(current[i]))) {
        this.element.replaceChildren(...entries);
        return;
      }
      entries.forEach((entry, i) => {
        const old = current[i];
        if (!entry.choose) return;
        old.choose = entry.choose;
        for (const name of ['aria-checked', 'title']) {
          if (entry.hasAttribute(name)) old.setAttribute(name, entry.getAttribute(name));
          else old.removeAttribute(name);
        }
        const detail = entry.querySelector('.menu-item-detail');
        const oldDetail = old.querySelector('.menu-item-detail');
        if (detail && oldDetail) oldDetail.textContent = detail.textContent;
        else if (detail) old.append(detail);
        else if (oldDetail) oldDetail.remove();
      });
    }
    heading(text) {
      return h('div', {class: 'menu-heading', role: 'presentation', text});
    }
  }

  // --- Presets ---
  // Its messages show after the buttons, in the room the bar has left.
  class PresetBar {
    constructor(ctx, container) {
      this.ctx = ctx;
      this.groups = [];
      this.loaded = null;
      this.prev = h('button', {type: 'button', class: 'icon-button', 'aria-label': 'Previous preset', text: '\u25C0'});
      this.next = h('button', {type: 'button', class: 'icon-button', 'aria-label': 'Next preset', text: '\u25B6'});
      this.nameText = h('span', {class: 'preset-name', text: 'No preset'});
      this.categoryText = h('span', {class: 'preset-category'});
      this.modified = h('span', {class: 'preset-modified', text: 'modified', hidden: true});
      this.button = h('button', {type: 'button', class: 'preset-button', 'aria-label': 'Preset'},
        [this.categoryText, this.nameText, this.modified, h('span', {class: 'caret', 'aria-hidden': 'true'})]);
      this.menu = new Menu(this.button, 'preset-menu');
      this.menu.onOpen = () => this.fillMenu();
      this.save = h('button', {type: 'button', class: 'text-button save-button', text: 'Save as…'});
      this.remove = h('button', {type: 'button', class: 'text-button delete-button', text: 'Delete'});
      this.message = h('span', {class: 'preset-message', role: 'status'});
      this.saveForm = this.buildSaveForm();
      container.append(this.prev, h('div', {class: 'menu-anchor'}, [this.button, this.menu.element]), this.next,
        h('div', {class: 'menu-anchor'}, [this.save, this.saveForm]), this.remove, this.message);
      this.prev.addEventListener('click', () => this.step(-1));
      this.next.addEventListener('click', () => this.step(1));
      this.save.addEventListener('click', () => this.openSave());
      this.remove.addEventListener('click', () => this.removeLoaded());
      ctx.store.onAnyChange(() => this.showModified());
      this.pointerPresses = 0;
      document.addEventListener('pointerdown', () => { this.pointerPresses++; }, true);
    }
    buildSaveForm() {
      const input = h('input', {type: 'text', class: 'save-name', spellcheck: 'false', autocomplete: 'off',
        'aria-label': 'Preset name (Category/Name for a folder)', placeholder: 'Name or Category/Name'});
      const ok = h('button', {type: 'submit', class: 'text-button primary', text: 'Save'});
      const cancel = h('button', {type: 'button', class: 'text-button', text: 'Cancel'});
      const form = h('form', {class: 'menu save-form', hidden: true, 'aria-label': 'Save preset as'}, [input, ok, cancel]);
      form.addEventListener('submit', (event) => { event.preventDefault(); this.saveAs(input.value); });
      cancel.addEventListener('click', () => this.closeSave());
      form.addEventListener('keydown', (event) => { if (event.key === 'Escape') { event.preventDefault(); this.closeSave(); } });
      this.saveInput = input;
      return form;
    }
    openSave() {
      this.saveForm.hidden = false;
      this.saveInput.value = this.loaded ? this.loaded.name : '';
      this.saveInput.focus();
      this.saveInput.select();
    }
    closeSave() {
      this.saveForm.hidden = true;
      this.save.focus();
    }
    // A message keeps to one line; the whole of it shows on hover.
    say(text, isError) {
      this.message.textContent = text;
      this.message.title = text;
      this.message.classList.toggle('error', !!isError);
      clearTimeout(this.messageTimer);
      this.messageTimer = setTimeout(() => {
        this.message.textContent = '';
        this.message.title = '';
      }, 4000);
    }
    async refresh() {
      const bridge = this.ctx.bridge;
      this.groups = presets.readPresetList(await bridge.call(fn.listPresetsByCategory));
      this.loaded = presets.readLoadedPreset(await bridge.call(fn.getLoadedPreset));
      this.show();
    }
    show() {
      if (this.loaded) {
        const {category, name} = presets.splitName(this.loaded.name);
        this.nameText.textContent = name;
        this.nameText.title = this.loaded.name;
        this.categoryText.textContent = category;
      } else {
        this.nameText.textContent = 'No preset';
        this.nameText.title = '';
        this.categoryText.textContent = '';
      }
      this.remove.disabled = !this.loaded;
      const any = presets.flatten(this.groups).length > 0;
      this.prev.disabled = !any;
      this.next.disabled = !any;
      this.showModified();
    }
    showModified() {
      const changed = presets.isModified(this.loaded, (id) => this.ctx.store.get(id));
      this.modified.hidden = !changed;
      this.button.setAttribute('aria-label', `Preset: ${this.loaded ? this.loaded.name : 'none'}${changed ? ', modified' : ''}`);
    }
    fillMenu() {
      const menu = this.menu;
      menu.element.replaceChildren();
      if (!this.groups.length) menu.element.append(menu.heading('No presets found'));
      for (const group of this.groups) {
        menu.element.append(menu.heading(group.category));
        for (const preset of group.presets)
          menu.element.append(menu.item(preset.name, {
            checked: !!this.loaded && this.loaded.name === preset.storeName,
            onChoose: () => this.load(preset.storeName),
          }));
      }
    }
    async load(storeName) {
      const ok = await this.ctx.bridge.call(fn.loadPresetByName, storeName);
      if (ok !== true) this.say(`Could not load ${storeName}`, true);
      await this.refresh();
    }
    step(delta) {
      const name = presets.neighbour(this.groups, this.loaded ? this.loaded.name : null, delta);
      if (name) this.load(name);
    }
    async saveAs(text) {
      const name = presets.cleanSaveName(text);
      if (!name) { this.say('Give a name, or Category/Name', true); return; }
      const presses = this.pointerPresses;
      const ok = await this.ctx.bridge.call(fn.savePresetByName, name);
      this.saveForm.hidden = true;
      this.say(ok === true ? `Saved ${name}` : `Could not save ${name}`, ok !== true);
      await this.refresh();
      // The focus goes back to the button that opened the form, unless the user has gone on to
      // something else while the module answered (a late focus there would have Space open the form
      // again instead of reaching the host).
      const active = document.activeElement;
      if (this.pointerPresses === presses && (!active || active === document.body || this.saveForm.contains(active)))
        this.save.focus();
    }
    async removeLoaded() {
      if (!this.loaded) return;
      const name = this.loaded.name;
      // A first click asks, a second one within four seconds deletes.
      if (this.remove.dataset.confirm !== name) {
        this.remove.dataset.confirm = name;
        this.remove.textContent = 'Really delete?';
        this.remove.classList.add('danger');
        setTimeout(() => this.resetRemove(), 4000);
        return;
      }
      this.resetRemove();
      const ok = await this.ctx.bridge.call(fn.deletePresetByName, name);
      this.say(ok === true ? `Deleted ${name}` : `Could not delete ${name}`, ok !== true);
      await this.refresh();
    }
    resetRemove() {
      delete this.remove.dataset.confirm;
      this.remove.textContent = 'Delete';
      this.remove.classList.remove('danger');
    }
  }

  // --- Host status ---
  class StatusLine {
    constructor(container) {
      this.rate = h('span', {class: 'status-item', hidden: true});
      this.latency = h('span', {class: 'status-item', hidden: true});
      this.play = h('span', {class: 'status-item transport', text: 'Stopped'});
      this.arm = h('span', {class: 'status-item arm', text: 'Rec', hidden: true});
      container.append(this.rate, this.latency, this.play, this.arm);
      this.last = {};
    }
    update(m) {
      const set = (key, element, text) => {
        if (this.last[key] !== text) { element.textContent = text; this.last[key] = text; }
      };
      const status = meters.hostStatus(m);
      this.rate.hidden = status.rate === null;
      this.latency.hidden = status.latency === null;
      if (status.rate !== null) set('rate', this.rate, status.rate);
      if (status.latency !== null) set('latency', this.latency, status.latency);
      set('play', this.play, status.transport);
      this.play.classList.toggle('on', status.playing);
      this.arm.hidden = m.recordArm < 0;
      this.arm.classList.toggle('on', m.recordArm === 1);
      set('arm', this.arm, m.recordArm === 1 ? 'Rec armed' : 'Rec off');
    }
  }

  // --- Size, scale, version, link ---
  class SizeMenu {
    constructor(ctx, container) {
      this.ctx = ctx;
      this.size = null;
      this.updates = null;
      this.button = h('button', {type: 'button', class: 'text-button size-button', 'aria-label': 'Size and scale', text: 'Size'});
      this.menu = new Menu(this.button, 'size-menu');
      // The size can change while the menu is closed (the host resizes the window, or takes its time
      // to follow a new scale): the menu opens with what it knows and is filled again with what the
      // module says now.
      this.menu.onOpen = () => {
        this.fill();
        this.refresh().then(() => {
          if (this.menu.element.hidden) return;
          const focused = this.menu.element.contains(document.activeElement);
          this.fill();
          const items = this.menu.items();
          const checked = items.find((item) => item.getAttribute('aria-checked') === 'true');
          if (focused) (checked || items[0] || this.menu.element).focus();
        });
      };
      // A window resized by the host or the window manager shows in the button at once.
      let resizing = null;
      window.addEventListener('resize', () => {
        clearTimeout(resizing);
        resizing = setTimeout(() => this.refresh(), 100);
      });
      this.version = h('span', {class: 'version', text: ''});
      const url = root.VKX.productPageUrl;
      this.link = h('a', {class: 'product-link', href: url || '#', text: 'vandrelkx', title: 'Product page'});
      this.link.addEventListener('click', (event) => {
        event.preventDefault();
        if (url) ctx.bridge.call(fn.openExternalUrl, url);
      });
      container.append(h('div', {class: 'menu-anchor'}, [this.button, this.menu.element]), this.version, this.link);
    }
    async refresh() {
      const size = await this.ctx.bridge.call(fn.getUiSize);
      if (size && typeof size === 'object') this.size = size;
      const scale = this.size && typeof this.size.scale === 'number' ? this.size.scale : 1;
      this.button.textContent = `${this.size && this.size.mode === 'auto' ? 'Auto ' : ''}${Math.round(scale * 100)}%`;
      const version = await this.ctx.bridge.call(fn.getPluginVersion);
      this.version.textContent = typeof version === 'string' ? `v${version}` : '';
    }
    fill() {
      const m = this.menu;
      const size = this.size || {};
      const entries = [m.heading('Scale')];
      const auto = size.mode !== 'fixed';
      entries.push(m.item('Auto', {checked: auto, detail: typeof size.autoScale === 'number' ? `${Math.round(size.autoScale * 100)}%` : '',
        onChoose: () => this.apply(fn.setUiScale, 'auto')}));
      const scales = Array.isArray(size.presets) ? size.presets : sizeLimits.scalePresets;
      for (const scale of scales)
        entries.push(m.item(`${Math.round(scale * 100)}%`, {checked: !auto && Math.abs(size.scale - scale) < 0.005,
          onChoose: () => this.apply(fn.setUiScale, scale)}));
      entries.push(m.heading('Window'));
      for (const entry of root.VKX.windowSizes.windowEntries(size, sizeLimits))
        entries.push(m.item(`${entry.width} × ${entry.height}`, {checked: entry.checked, detail: entry.isDefault ? 'default' : '',
          onChoose: () => this.apply(fn.setWindowSize, entry.logicalWidth, entry.logicalHeight)}));
      if (this.updates) {
        entries.push(m.heading('Updates'));
        entries.push(m.item('Check daily for updates', {role: 'menuitemcheckbox', checked: this.updates.enabled === true,
          onChoose: () => this.setChecks(this.updates.enabled !== true)}));
      }
      m.fill(entries);
    }
    async apply(name, ...args) {
      await this.ctx.bridge.call(name, ...args);
      await this.refresh();
      // A host may follow the request a little later.
      setTimeout(() => this.refresh(), 400);
    }
    async setChecks(enabled) {
      await this.ctx.bridge.call(fn.setUpdateCheckEnabled, enabled);
      if (this.updates) this.updates.enabled = enabled;
    }
  }

  // --- Update notice ---
  class UpdateNotice {
    constructor(ctx, element, sizeMenu) {
      this.ctx = ctx;
      this.element = element;
      this.sizeMenu = sizeMenu;
      this.polls = 0;
    }
    async refresh() {
      const status = await this.ctx.bridge.call(fn.getUpdateStatus);
      if (!status || typeof status !== 'object') return;
      this.sizeMenu.updates = status;
      // The check runs in the background; ask again a few times until it has answered.
      if (status.enabled === true && status.checked !== true && this.polls++ < 24) setTimeout(() => this.refresh(), 5000);
      if (status.available === true && typeof status.version === 'string') this.show(status);
    }
    show(status) {
      const close = () => { this.element.hidden = true; };
      const button = (text, onClick, primary) => {
        const b = h('button', {type: 'button', class: `text-button ${primary ? 'primary' : ''}`, text});
        b.addEventListener('click', onClick);
        return b;
      };
      this.element.replaceChildren(
        h('div', {class: 'update-text'}, [
          h('strong', {text: `VandrelKX ${status.version} is available`}),
          h('span', {class: 'update-current', text: ` (you have ${status.current || ''})`}),
          status.notes ? h('p', {class: 'update-notes', text: status.notes}) : null,
        ]),
        h('div', {class: 'update-actions'}, [
          button('Get it', () => { if (status.url) this.ctx.bridge.call(fn.openExternalUrl, status.url); }, true),
          button('Remind me later', () => { this.ctx.bridge.call(fn.remindUpdateLater); close(); }),
          button('Skip this version', () => { this.ctx.bridge.call(fn.skipUpdateVersion, status.version); close(); }),
          button('Turn off checks', () => { this.ctx.bridge.call(fn.setUpdateCheckEnabled, false); close(); }),
        ]),
      );
      this.element.hidden = false;
    }
  }

  const api = {Menu, PresetBar, StatusLine, SizeMenu, UpdateNotice};
  (root.VKX = root.VKX || {}).chrome = api;
})(window);
