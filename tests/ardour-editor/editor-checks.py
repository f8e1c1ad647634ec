#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Opens VandrelKX's editor in Debian's Ardour 7 GUI, as a user finds it: a session whose track
listens to the dummy backend's test signal through the plug-in, saved with the plug-in's window
open, so that Ardour opens the editor itself when it loads the session, on a display with a window
manager (openbox), as every desktop has. Checks that the editor's first frames show no white, that
the window shows the page at its default size and the meters move; that a value typed into a value
field reaches Ardour's parameter, that a preset name typed into "Save as..." saves the preset, that
Space still reaches Ardour's transport; that the scales 125 %, 75 %, Auto and 100 % give the window
sizes they should and the size menu ticks what is in effect, also after the window manager resized
the window; and that Ardour quits cleanly and takes the browser helper with it (no orphan left
running). Expects an X display (DISPLAY) without a window manager (it starts its own); screenshots
and Ardour's log stay in WORK_DIR. SAMPLER is the first-frame sampler program, PLACES the places of
the page's parts at 1280 x 640 that the page check measured (page-screenshots/layout-1280x640.json).
XFT_DPI, when given, is the desktop's font DPI set on the display before anything starts (192 as a
HiDPI desktop sets it): the page is drawn at the view's scale alone whatever it is.

Usage: editor-checks.py BUNDLE WORK_DIR SAMPLER PLACES [XFT_DPI]"""

import json
import os
import re
import shutil
import subprocess
import sys
import time

SCANNER = "/usr/lib/ardour7/ardour-vst3-scanner"
LUA = "ardour7-lua"
ARDOUR = "ardour"
HERE = os.path.dirname(os.path.abspath(__file__))
# A test signal whose level keeps changing, so that moving meters change the picture.
DEVICE = "Sine Sweep Swell"
SESSION = "editor"
DEFAULT_SIZE = (1280, 640)
HELPER = "vandrelkx-webview"
ACCENT = (0x3F, 0xD6, 0xC4)
THRESHOLD_ID = "100"

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_for(probe, seconds):
    """The first true answer of probe within the given time, else None."""
    deadline = time.monotonic() + seconds
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(0.2)


def output(command, env):
    result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            errors="replace", timeout=60)
    return result.returncode, result.stdout


def windows(env, *criteria):
    code, text = output(["xdotool", "search"] + list(criteria), env)
    return [int(line) for line in text.split() if line.isdigit()] if code == 0 else []


def geometry(env, window):
    _, text = output(["xdotool", "getwindowgeometry", str(window)], env)
    match = re.search(r"Geometry: (\d+)x(\d+)", text)
    return (int(match.group(1)), int(match.group(2))) if match else None


def capture(env, window, path):
    code, _ = output(["import", "-window", str(window), path], env)
    return path if code == 0 and os.path.exists(path) else None


def colour_count(env, path):
    _, text = output(["convert", path, "-format", "%k", "info:"], env)
    return int(text.strip()) if text.strip().isdigit() else 0


def differing_pixels(env, first, second):
    _, text = output(["compare", "-metric", "AE", first, second, "null:"], env)
    match = re.match(r"\s*([0-9.e+]+)", text)
    return float(match.group(1)) if match else 0.0


def window_position(env, window):
    _, text = output(["xdotool", "getwindowgeometry", str(window)], env)
    match = re.search(r"Position: (-?\d+),(-?\d+)", text)
    return (int(match.group(1)), int(match.group(2))) if match else None


class Page:
    """The editor's page in its window: places of its parts (measured at scale 1, in logical pixels)
    turned into the window's device pixels at the scale in effect, clicks and pictures."""

    def __init__(self, env, view, places, work):
        self.env, self.view, self.places, self.work = env, view, places, work
        self.scale = 1.0
        self.shots = 0

    def box(self, name):
        b = self.places["parts"][name] if name in self.places["parts"] else self.places["params"][name]
        return tuple(int(round(v * self.scale)) for v in (b["x"], b["y"], b["width"], b["height"]))

    def click(self, name, dx=0):
        x, y, w, h = self.box(name)
        output(["xdotool", "mousemove", "--window", str(self.view), str(x + w // 2 + dx), str(y + h // 2)], self.env)
        output(["xdotool", "click", "1"], self.env)

    def picture(self, label):
        self.shots += 1
        return capture(self.env, self.view, os.path.join(self.work, "%02d-%s.png" % (self.shots, label)))

    def look(self, label):
        """A picture that the next look with the same label replaces, for waiting on what shows."""
        return capture(self.env, self.view, os.path.join(self.work, "look-%s.png" % label))

    def rgb(self, path, box):
        """The pixels of a box of a picture, as (r, g, b) tuples."""
        x, y, w, h = box
        result = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8",
                                 "rgb:-"], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
        data = result.stdout
        return [tuple(data[i:i + 3]) for i in range(0, len(data) - 2, 3)]

    def near(self, path, box, colour):
        return sum(1 for p in self.rgb(path, box) if all(abs(p[c] - colour[c]) < 40 for c in range(3)))

    def differing(self, first, second, box):
        a, b = self.rgb(first, box), self.rgb(second, box)
        return sum(1 for p, q in zip(a, b) if any(abs(p[c] - q[c]) > 24 for c in range(3)))

    def ticked(self, path, names):
        """The menu items among the names whose tick (the accent dot left of the text) shows."""
        boxes = {name: self.box(name) for name in names}
        # The dots lie 0.8 to 1.4 rem from the items' left edge (1 rem = 10 logical pixels); the menu
        # may stand a little off where the page check measured it (it is aligned with the size
        # button, whose text differs, and text does not scale quite evenly), so each dot found in
        # the column goes to the item whose middle is nearest.
        left = min(b[0] for b in boxes.values()) - int(12 * self.scale)
        top = min(b[1] for b in boxes.values()) - int(10 * self.scale)
        width = int(36 * self.scale)
        height = max(b[1] + b[3] for b in boxes.values()) + int(10 * self.scale) - top
        pixels = self.rgb(path, (left, top, width, height))
        rows = [0] * height
        for i, p in enumerate(pixels):
            if all(abs(p[c] - ACCENT[c]) < 40 for c in range(3)):
                rows[min(i // width, height - 1)] += 1
        found, run = [], []
        for y, count in enumerate(rows + [0]):
            if count:
                run.append((y, count))
            elif run:
                if sum(c for _, c in run) > 4 * self.scale * self.scale:
                    found.append(top + sum(y * c for y, c in run) / sum(c for _, c in run))
                run = []
        ticked = []
        for centre in found:
            name, box = min(boxes.items(), key=lambda item: abs(item[1][1] + item[1][3] / 2 - centre))
            if abs(box[1] + box[3] / 2 - centre) < box[3] * 0.6 and name not in ticked:
                ticked.append(name)
        return [name for name in names if name in ticked]


def session_value(path, name):
    """The value Ardour saved for the plug-in parameter of that name, or None."""
    try:
        with open(path) as f:
            text = f.read()
    except OSError:
        return None
    match = re.search(r'<Controllable[^>]*name="%s"[^>]*value="([^"]+)"' % re.escape(name), text)
    return float(match.group(1)) if match else None


def start_window_manager(env, work):
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdin=subprocess.DEVNULL,
                               stdout=open(os.path.join(work, "openbox.log"), "w"), stderr=subprocess.STDOUT)
    # Running once it has set its mark on the root window.
    running = wait_for(lambda: manager.poll() is None and "window id" in
                       output(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env)[1], 15)
    return manager, running is not None


def process_state(pid):
    """(state letter, parent id) of a process, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return fields[0], int(fields[1])
    except (OSError, IndexError, ValueError):
        return None


def children_named(parent, name):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % entry) as f:
                comm = f.read().strip()
        except OSError:
            continue
        state = process_state(int(entry))
        if state and state[1] == parent and name.startswith(comm):
            found.append(int(entry))
    return found


def write_config(config_dir):
    """Ardour's first-run marker and a configuration that starts the dummy backend without asking."""
    os.makedirs(config_dir, exist_ok=True)
    open(os.path.join(config_dir, ".a7"), "w").close()
    with open(os.path.join(config_dir, "config"), "w") as f:
        f.write("""<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="check-announcements" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="%s" input-device="" output-device=""
               sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0"
               lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
""" % DEVICE)


def open_plugin_window(session_file, route, processor):
    """Marks the plug-in's window as open, as Ardour saves a session whose plug-in window is shown,
    and has the session listen to its inputs."""
    with open(session_file) as f:
        text = f.read()
    window = ('<Window name="P-%s-%s" visible="1" x-off="0" y-off="0" x-size="-1" y-size="-1" custom-ui="1"/>'
              % (route, processor))
    if "<UI>" in text:
        text = text.replace("<UI>", "<UI>\n      " + window, 1)
    elif "<Extra>" in text:
        text = text.replace("<Extra>", "<Extra>\n    <UI>\n      " + window + "\n    </UI>", 1)
    else:
        text = text.replace("</Session>", "  <Extra>\n    <UI>\n      " + window + "\n    </UI>\n  </Extra>\n</Session>")
    # The track listens to its input while the transport stands still (Ardour's "Monitor In").
    text = text.replace('<Option name="session-monitoring" value=""/>',
                        '<Option name="session-monitoring" value="MonitorInput"/>', 1)
    with open(session_file, "w") as f:
        f.write(text)


def check_typing(env, page, main_window, editor_window, session_file, home):
    """Typed keys reach the page under the window manager, and keys it does not use reach Ardour."""
    # A click into Ardour's own part of the plug-in window (an empty stretch of its toolbar above the
    # page) gives Ardour the keyboard back.
    # The browser's windows (its plug, and the toolkit's hidden leader window of the same class).
    plug = [str(w) for w in windows(env, "--classname", "^vandrelkx-webview$")]
    focus = lambda: output(["xdotool", "getwindowfocus", "-f"], env)[1].strip()
    # A busy machine answers a click late: the keyboard is waited for, as a user waits for the field.
    holds = lambda: wait_for(lambda: focus() in plug, 5) is not None
    page.click("thresholdValue")
    held = holds()
    origin = window_position(env, page.view)
    if origin:
        output(["xdotool", "mousemove", str(origin[0] + 500), str(origin[1] - 18)], env)
        output(["xdotool", "click", "1"], env)
    given = wait_for(lambda: plug and focus() not in [""] + plug, 5)
    check(held and given is not None, "a click into the page takes the keyboard, one into Ardour's toolbar gives it back "
          "(page's window %s, focus %s)" % (plug, focus()))

    # A click into the page and, a moment later, one on the title of Ardour's main window: the
    # keyboard goes to the main window and stays there.
    page.click("brand")
    time.sleep(0.3)
    main_at, main_size = window_position(env, main_window), geometry(env, main_window)
    editor_at, editor_size = window_position(env, editor_window), geometry(env, editor_window)
    if main_at and main_size and editor_at and editor_size:
        # On the title bar, right of the plug-in window, which lies over the main window's left part.
        x = max(main_at[0] + 200, editor_at[0] + editor_size[0] + 40)
        output(["xdotool", "mousemove", str(min(x, main_at[0] + main_size[0] - 40)), str(main_at[1] - 8)], env)
        output(["xdotool", "click", "1"], env)
    time.sleep(2.5)
    now = focus()
    check(now not in [""] + plug, "a click into another window right after one into the page leaves the keyboard there "
          "(focus %s)" % now)

    # A value typed into the threshold's value field, then Return: Ardour's parameter follows.
    page.click("thresholdValue")
    holds()
    output(["xdotool", "key", "ctrl+a"], env)
    output(["xdotool", "type", "--delay", "60", "--", "-33"], env)
    page.picture("value-typed")
    output(["xdotool", "key", "Return"], env)
    time.sleep(0.8)
    output(["xdotool", "key", "--window", str(main_window), "ctrl+s"], env)
    value = wait_for(lambda: session_value(session_file, "Threshold"), 10)
    saved = wait_for(lambda: (lambda v: v is not None and abs(v + 33) < 0.06)(session_value(session_file, "Threshold")), 10)
    check(saved is not None, "a threshold typed into its value field reaches Ardour (saved: %s)" % (
        session_value(session_file, "Threshold") if value is not None else "none"))

    # A preset name typed into "Save as...", then Return: the preset file exists.
    page.click("saveButton")
    holds()
    output(["xdotool", "type", "--delay", "60", "Typed Name"], env)
    page.picture("preset-name-typed")
    output(["xdotool", "key", "Return"], env)
    presets = os.path.join(home, "Documents", "VandrelKX", "presets")
    found = wait_for(lambda: [os.path.join(folder, name) for folder, _, names in os.walk(presets)
                              for name in names if name.startswith("Typed Name.")], 10)
    check(found is not None, "a preset name typed into Save as saves the preset (%s)" % (found or presets))

    # Space, with the page holding the keyboard, still starts Ardour's transport: the page's
    # transport status lights up once the processor sees the host playing.
    page.click("brand")
    holds()
    stopped = page.picture("stopped")
    output(["xdotool", "key", "space"], env)
    rolling = wait_for(lambda: (lambda shot: shot and page.differing(stopped, shot, page.box("transport")) > 30)(
        page.picture("rolling")), 10)
    check(rolling is not None, "Space typed into the page starts Ardour's transport")
    output(["xdotool", "key", "space"], env)
    time.sleep(0.5)


def check_scales(env, page, editor_window):
    """100 -> 125 -> 75 -> Auto -> 100 %: each gives its window size, the menu ticks what is in
    effect, and the window comes back to where it started; a window-manager resize shows in the menu."""
    scales = ["scaleAuto", "scale75", "scale100", "scale125", "scale150", "scale175", "scale200"]

    def follow():
        # The page fills its window whatever the scale: its parts lie where they lay at 1280 x 640,
        # times the window's size over that.
        size = geometry(env, page.view)
        page.scale = min(size[0] / 1280.0, size[1] / 640.0) if size else 1.0
        return size

    def open_menu(names):
        """Clicks the size button and waits until its menu shows a tick among the names."""
        follow()
        page.click("sizeButton")
        return wait_for(lambda: (lambda shot: shot and page.ticked(shot, names))(page.look("menu")), 5)

    def menu_ticks(label, names):
        open_menu(names)
        shot = page.picture("menu-" + label)
        ticked = page.ticked(shot, names)
        output(["xdotool", "key", "Escape"], env)
        wait_for(lambda: (lambda shot: shot and not page.ticked(shot, scales + entries))(page.look("closed")), 5)
        return ticked

    entries = ["window1140x560", "window1280x640", "window1440x720", "window1600x800"]
    first = follow()
    steps = [("scale125", (1600, 800)), ("scale75", (960, 480)), ("scaleAuto", (1280, 640)), ("scale100", (1280, 640))]
    for item, size in steps:
        before = follow()
        open_menu(scales)
        page.click(item)
        if size[0] < before[0]:
            # A host may keep its window larger than asked (Ardour's does not shrink below the size
            # it first had), never larger than it was.
            reached = wait_for(lambda: (lambda g: g and size[0] <= g[0] <= before[0] and size[1] <= g[1] <= before[1]
                                        and g != before)(geometry(env, page.view)), 10)
        else:
            reached = wait_for(lambda: geometry(env, page.view) == size, 10)
        check(reached is not None, "%s asks for %dx%d: the view is %s" % (item, size[0], size[1], geometry(env, page.view)))
        time.sleep(0.6)
        ticked = menu_ticks(item, scales)
        check(ticked == [item], "after %s the size menu ticks %s (%s)" % (item, item, ticked))
    check(geometry(env, page.view) == first, "the round trip comes back to the first size %s (%s)" % (
        first, geometry(env, page.view)))
    ticked = menu_ticks("back", entries)
    check(ticked == ["window1280x640"], "back at 100 %% the size menu ticks 1280 x 640 (%s)" % ticked)

    # The window manager makes the editor's window larger by 160 x 80: the view follows and the menu
    # ticks the window entry of the new size.
    outer, view = geometry(env, editor_window), geometry(env, page.view)
    if outer and view:
        output(["xdotool", "windowsize", str(editor_window), str(outer[0] + 160), str(outer[1] + 80)], env)
        grown = wait_for(lambda: geometry(env, page.view) == (view[0] + 160, view[1] + 80), 10)
        check(grown is not None, "a window-manager resize reaches the view (%s)" % (geometry(env, page.view),))
        time.sleep(0.6)
        ticked = menu_ticks("resized", entries)
        check(ticked == ["window1440x720"], "after the resize the size menu ticks 1440 x 720 (%s)" % ticked)


def main():
    bundle, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    sampler, places_file = os.path.abspath(sys.argv[3]), os.path.abspath(sys.argv[4])
    xft_dpi = int(sys.argv[5]) if len(sys.argv) > 5 else None
    with open(places_file) as f:
        places = json.load(f)
    shutil.rmtree(work, ignore_errors=True)
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".vst3"))
    bundle_copy = os.path.join(home, ".vst3", "VandrelKX.vst3")
    shutil.copytree(bundle, bundle_copy, symlinks=True)
    # Ardour's scan cache counts as stale unless it is newer than the module in whole seconds, so a
    # module built the same second as the scan would not be found: the copy is dated a while back.
    past = time.time() - 60
    for folder, _, files in os.walk(bundle_copy):
        for name in files:
            os.utime(os.path.join(folder, name), (past, past))
    env = {key: value for key, value in os.environ.items() if not key.startswith(("XDG_", "ARDOUR_", "VKX_"))}
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_CACHE_HOME=os.path.join(work, "cache"),
               XDG_DATA_HOME=os.path.join(work, "data"), VKX_DEVICE=DEVICE,
               VKX_SESSION_DIR=os.path.join(work, SESSION), VKX_SESSION_NAME=SESSION)
    for folder in ("XDG_CACHE_HOME", "XDG_DATA_HOME"):
        os.makedirs(env[folder], exist_ok=True)
    write_config(os.path.join(env["XDG_CONFIG_HOME"], "ardour7"))

    code, text = output([SCANNER, "-f", bundle_copy], dict(env, LD_LIBRARY_PATH="/usr/lib/ardour7"))
    if not check(code == 0 and "Found Plugin: VandrelKX" in text, "Ardour's scanner finds VandrelKX"):
        print(text)
        return
    result = subprocess.run([LUA, os.path.join(HERE, "create.lua")], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, errors="replace", timeout=120)
    ids = re.search(r"VKX-ROUTE (\d+) VKX-PROCESSOR (\d+)", result.stdout)
    if not check(ids is not None, "the session tool makes a session with the plug-in on a track"):
        print(result.stdout[-3000:])
        return
    session_file = os.path.join(env["VKX_SESSION_DIR"], SESSION + ".ardour")
    open_plugin_window(session_file, ids.group(1), ids.group(2))

    if xft_dpi is not None:
        code, _ = output(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                          "Xft.dpi:\t%d\n" % xft_dpi], env)
        check(code == 0, "the desktop's font DPI is %d" % xft_dpi)
    manager, managed = start_window_manager(env, work)
    check(managed, "the window manager runs")
    # Watching from before Ardour starts, so that the editor's first frames are seen.
    first_frames = subprocess.Popen([sampler, os.path.join(work, "first-frame"), "120", "1500"], env=env,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    log = open(os.path.join(work, "ardour.log"), "w")
    ardour = subprocess.Popen([ARDOUR, "-n", "-a", session_file], env=env, stdin=subprocess.DEVNULL, stdout=log,
                              stderr=subprocess.STDOUT, cwd=work)
    helpers = []
    try:
        editor = wait_for(lambda: windows(env, "--name", "^Take: VandrelKX"), 90)
        if not check(editor is not None, "Ardour opens the plug-in's window with the session"):
            capture(env, "root", os.path.join(work, "no-editor.png"))
            return
        helpers = wait_for(lambda: children_named(ardour.pid, HELPER), 30) or []
        check(len(helpers) == 1, "one browser helper runs as Ardour's child")
        view = wait_for(lambda: windows(env, "--classname", "^webview$"), 30)
        if not check(view is not None, "the editor's window holds the view's child window"):
            return
        view = view[0]
        try:
            sampled, _ = first_frames.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            first_frames.kill()
            sampled, _ = first_frames.communicate()
        check(first_frames.returncode == 0, "the editor's first frames after its window maps show no white (%s; %s)" % (
            sampled.strip(), os.path.join(work, "first-frame-*.png")))
        page = os.path.join(work, "editor.png")
        shown = wait_for(lambda: capture(env, view, page) and colour_count(env, page) > 200, 30)
        check(shown is not None, "the page shows in the editor (%s)" % page)
        check(geometry(env, view) == DEFAULT_SIZE, "the view has the default size %dx%d" % DEFAULT_SIZE)
        # The level meters follow the swelling test signal: once the page has settled, every
        # picture differs from the one before. A page whose meters stand still repeats itself.
        frames = []
        for n in range(6):
            time.sleep(0.5)
            frames.append(capture(env, view, os.path.join(work, "editor-%d.png" % n)))
        changes = [differing_pixels(env, a, b) if a and b else 0.0 for a, b in zip(frames[2:], frames[3:])]
        check(all(change > 50 for change in changes),
              "the meters move while audio runs (pixels changed between the last pictures: %s)" % changes)

        main_window = windows(env, "--name", " - Ardour$")
        check(bool(main_window), "Ardour's main window is there")
        if main_window:
            shown = Page(env, view, places, work)
            check_typing(env, shown, main_window[0], editor[0], session_file, home)
            check_scales(env, shown, editor[0])
            output(["xdotool", "key", "--window", str(main_window[0]), "ctrl+q"], env)
        exited = wait_for(lambda: ardour.poll() is not None, 60)
        if not check(exited is not None, "Ardour quits with the editor open"):
            capture(env, "root", os.path.join(work, "quit.png"))
    finally:
        if ardour.poll() is None:
            ardour.kill()
            ardour.wait()
        log.close()
        if first_frames.poll() is None:
            first_frames.kill()
            first_frames.wait()
        if manager.poll() is None:
            manager.terminate()
            manager.wait()
    # A helper left running would be an orphan; one that ended may linger as a zombie of init.
    left = [pid for pid in helpers if (process_state(pid) or ("X", 0))[0] not in ("Z", "X")]
    still = wait_for(lambda: not [pid for pid in left if (process_state(pid) or ("X", 0))[0] not in ("Z", "X")], 10)
    check(still is not None, "the browser helper ends with Ardour")


if __name__ == "__main__":
    main()
    print("ardour-editor: %d failed" % len(failures))
    sys.exit(1 if failures else 0)
