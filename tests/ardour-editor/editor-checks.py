#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Opens VandrelKX's editor in Debian's Ardour 7 GUI, as a user finds it: a session whose track
listens to the dummy backend's test signal through the plug-in, saved with the plug-in's window
open, so that Ardour opens the editor itself when it loads the session. Checks that the editor
window shows the page at its default size, that the meters move, and that Ardour quits cleanly and
takes the browser helper with it (no orphan left running). Expects an X display (DISPLAY) without a
window manager; screenshots and Ardour's log stay in WORK_DIR.

Usage: editor-checks.py BUNDLE WORK_DIR"""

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


def main():
    bundle, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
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
            output(["xdotool", "key", "--window", str(main_window[0]), "ctrl+q"], env)
        exited = wait_for(lambda: ardour.poll() is not None, 60)
        if not check(exited is not None, "Ardour quits with the editor open"):
            capture(env, "root", os.path.join(work, "quit.png"))
    finally:
        if ardour.poll() is None:
            ardour.kill()
            ardour.wait()
        log.close()
    # A helper left running would be an orphan; one that ended may linger as a zombie of init.
    left = [pid for pid in helpers if (process_state(pid) or ("X", 0))[0] not in ("Z", "X")]
    still = wait_for(lambda: not [pid for pid in left if (process_state(pid) or ("X", 0))[0] not in ("Z", "X")], 10)
    check(still is not None, "the browser helper ends with Ardour")


if __name__ == "__main__":
    main()
    print("ardour-editor: %d failed" % len(failures))
    sys.exit(1 if failures else 0)
