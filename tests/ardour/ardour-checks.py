#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Drives Debian's Ardour 7 with the built bundle: its VST3 scanner, then headless Lua sessions
(ardour7-lua, dummy audio backend) that insert the plug-in, export, save and reload. Checks the
exported audio against the static curve, the plug-in deactivated against the input, the threshold
automation ramp, the state after reload, and the alignment after a host-side lookahead change.

Usage: ardour-checks.py [--memcheck] BUNDLE WORK_DIR
Everything Ardour writes (its configuration, scan cache, sessions, exports) stays in WORK_DIR, with a
copy of the bundle in WORK_DIR/home/.vst3. With --memcheck the stages with the plug-in then run once
more each under valgrind's memcheck, which must find no error in the plug-in's code or memory (its
logs are WORK_DIR/memcheck-*.log)."""

import math
import os
import re
import shutil
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 48000
LENGTH = 2 * RATE
SUPERCLOCK_PER_SECOND = 282240000  # Ardour 7's time unit in session files
CLASS_ID = "5EC871DFF1F11C9E1C0660981E32A686"
PRESET_ID = "0f7b6a3e-2d8c-4e51-a9b4-7c1d2e3f4a50"
SCANNER = "/usr/lib/ardour7/ardour-vst3-scanner"
LUA = "ardour7-lua"
# Ardour 7.3's session tool itself sometimes dies in an export, the more often the busier the
# machine: glibc aborts on a corrupt heap ("munmap_chunk(): invalid pointer", "double free or
# corruption") as Ardour frees its export graph in the process thread or its export profile in the
# script's. It dies as often with no plug-in in the session and none installed, and not at all when
# the session is loaded and nothing exported; memcheck finds no error in it, and helgrind shows its
# script thread, process thread and export start thread sharing the export handler and graph
# unguarded. A stage is tried this often; every death is reported. A stage whose every attempt ends
# with Ardour dying ran no check that failed: it is reported and its checks are skipped, which does
# not fail the run. A check that ran and failed (a Lua error, a check of the exports), a stage that
# hangs and an export left silent each time do fail it.
ATTEMPTS = 5
# A stage takes a few seconds; a hung one is ended after this, and all attempts of all stages
# together get at most BUDGET seconds.
ATTEMPT_TIMEOUT = 120
BUDGET = 900
# memcheck runs the session tool itself (ardour7-lua is a shell script that sets these and runs it).
SESSION_TOOL = "/usr/lib/ardour7/luasession"
SESSION_TOOL_ENV = {"ARDOUR_DATA_PATH": "/usr/share/ardour7", "ARDOUR_CONFIG_PATH": "/etc/ardour7",
                    "ARDOUR_DLL_PATH": "/usr/lib/ardour7", "VAMP_PATH": "/usr/lib/ardour7/vamp"}
# A stage under memcheck takes about half a minute; all of them together get at most MEMCHECK_BUDGET.
MEMCHECK_TIMEOUT = 300
MEMCHECK_BUDGET = 600
ROOT = os.path.dirname(os.path.dirname(HERE))

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def db(x):
    return 20.0 * math.log10(max(x, 1e-12))


def peak(samples):
    return max(abs(v) for v in samples)


# ---- float WAV files ----

def write_float_wav(path, samples):
    data = struct.pack("<%df" % len(samples), *samples)
    fmt = struct.pack("<HHIIHH", 3, 1, RATE, RATE * 4, 4, 32)
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"fact" + struct.pack("<II", 4, len(samples)) +
            b"data" + struct.pack("<I", len(data)) + data)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def read_float_wav(path):
    """The channels of a 32-bit float WAV file, as lists."""
    with open(path, "rb") as f:
        b = f.read()
    if b[:4] != b"RIFF" or b[8:12] != b"WAVE":
        raise ValueError(path + " is not a WAV file")
    pos, fmt = 12, None
    while pos + 8 <= len(b):
        cid, size = b[pos:pos + 4], struct.unpack("<I", b[pos + 4:pos + 8])[0]
        chunk = b[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", chunk[:16])
        elif cid == b"data":
            tag, channels, rate, _, _, bits = fmt
            if bits != 32 or tag not in (3, 0xFFFE) or rate != RATE:
                raise ValueError("%s: not 32-bit float at %d Hz: %r" % (path, RATE, fmt))
            values = struct.unpack("<%df" % (size // 4), chunk[:size - size % 4])
            return [list(values[c::channels]) for c in range(channels)]
        pos += 8 + size + (size & 1)
    raise ValueError(path + " has no data")


# ---- the test signal, stored as Ardour stores a recorded take ----

def tone():
    amplitude = 10 ** (-3 / 20)
    return [amplitude * math.sin(2 * math.pi * 1000 * n / RATE) for n in range(LENGTH)]


def add_take(session_dir, name, left, right):
    """Writes two mono float files into the session's audio folder and a whole-file region over
    them, placed at the start of the playlist of track "Take"."""
    snapshot = os.path.join(session_dir, name + ".ardour")
    with open(snapshot) as f:
        text = f.read()
    # Ardour names the audio folder after the session folder.
    audio = os.path.join(session_dir, "interchange", os.path.basename(session_dir), "audiofiles")
    write_float_wav(os.path.join(audio, "tone%L.wav"), left)
    write_float_wav(os.path.join(audio, "tone%R.wav"), right)
    counter = int(re.search(r'id-counter="(\d+)"', text).group(1))
    left_id, right_id, whole_id, region_id = counter, counter + 1, counter + 2, counter + 3
    text = text.replace('id-counter="%d"' % counter, 'id-counter="%d"' % (counter + 4), 1)
    length = "a%d@a0" % (len(left) * (SUPERCLOCK_PER_SECOND // RATE))
    sources = "".join(
        '    <Source name="tone%%%s.wav" type="audio" flags="" id="%d" captured-for="Take" channel="0" origin="" '
        'gain="1" natural-position="a0"/>\n' % (side, source_id) for side, source_id in (("L", left_id), ("R", right_id)))

    def region(region_id, region_name, whole_file):
        # Fades off: the checks look at every sample.
        return ('<Region name="%s" muted="0" opaque="1" locked="0" video-locked="0" automatic="%d" whole-file="%d" '
                'import="0" external="0" sync-marked="0" left-of-split="0" right-of-split="0" hidden="0" '
                'position-locked="0" valid-transients="0" start="a0" length="%s" sync-position="a0" '
                'ancestral-start="a0" ancestral-length="a0@a0" stretch="1" shift="1" layering-index="0" tags="" '
                'contents="0" envelope-active="0" default-fade-in="0" default-fade-out="0" fade-in-active="0" '
                'fade-out-active="0" scale-amplitude="1" id="%d" type="audio" first-edit="nothing" source-0="%d" '
                'source-1="%d" master-source-0="%d" master-source-1="%d" channels="2"/>' %
                (region_name, whole_file, whole_file, length, region_id, left_id, right_id, left_id, right_id))

    for empty, filled in (("<Sources/>", "<Sources>\n" + sources + "  </Sources>"),
                          ("<Regions/>", "<Regions>\n    " + region(whole_id, "tone", 1) + "\n  </Regions>")):
        if empty not in text:
            raise ValueError("the new session has no empty " + empty)
        text = text.replace(empty, filled, 1)
    text, count = re.subn(r'(<Playlist [^>]*name="Take"[^>]*?)/>',
                          lambda m: m.group(1) + ">\n      " + region(region_id, "tone.1", 0) + "\n    </Playlist>",
                          text, count=1)
    if count != 1:
        raise ValueError("the session has no empty playlist for track Take")
    with open(snapshot, "w") as f:
        f.write(text)


# ---- running Ardour ----

def silent(path):
    return all(v == 0.0 for channel in read_float_wav(path) for v in channel)


class ArdourDied(Exception):
    """Every attempt of a stage ended with Ardour itself dying: no check of the stage ran."""


def run_stage(script, env, deadline, played=()):
    """Runs one Lua stage until it completes; answers its output. The exports named in played must
    hold sound: on a loaded machine Ardour's disk reader sometimes leaves a whole export silent,
    the take never read. Every attempt starts from the session and exports as they were before,
    and so does whatever follows a stage that never completed. Raises ArdourDied when Ardour died in
    every attempt made (until the deadline, a time.monotonic() value), SystemExit on any other
    failure."""
    session, exports = env["VKX_SESSION_DIR"], env["VKX_EXPORT_DIR"]
    backup = session + ".before-" + os.path.splitext(script)[0]
    if os.path.isdir(session):
        shutil.rmtree(backup, ignore_errors=True)
        shutil.copytree(session, backup, symlinks=True)
    exported_before = set(os.listdir(exports))

    def restore():
        for name in set(os.listdir(exports)) - exported_before:
            os.remove(os.path.join(exports, name))
        shutil.rmtree(session, ignore_errors=True)
        if os.path.isdir(backup):
            shutil.copytree(backup, session, symlinks=True)

    attempts, deaths = 0, []
    while attempts < ATTEMPTS and time.monotonic() < deadline:
        if attempts > 0:
            restore()
        attempts += 1
        try:
            result = subprocess.run([LUA, os.path.join(HERE, script)], env=env, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, text=True, errors="replace",
                                    timeout=max(1.0, min(ATTEMPT_TIMEOUT, deadline - time.monotonic())))
        except subprocess.TimeoutExpired:
            print("ardour: %s timed out (attempt %d)" % (script, attempts))
            continue
        out = result.stdout
        if result.returncode == 0 and "VKX-STAGE-DONE" in out:
            unplayed = [name for name in played if silent(os.path.join(env["VKX_EXPORT_DIR"], name + ".wav"))]
            if not unplayed:
                return out
            print("ardour: %s exported silence for %s (attempt %d)" % (script, ", ".join(unplayed), attempts))
            continue
        # A Lua error is the check's own failure: no retry.
        lua_error = re.search(r"^Error: .*$", out, re.M)
        if lua_error:
            print(out)
            raise SystemExit("ardour: %s: %s" % (script, lua_error.group(0)))
        deaths.append(result.returncode)
        print("ardour: %s ended with status %d (attempt %d); its last lines:" % (script, result.returncode, attempts))
        print("\n".join(out.splitlines()[-5:]))
    if attempts > 0 and len(deaths) == attempts:
        restore()
        raise ArdourDied("%s: Ardour died in all %d attempts (statuses %s)" %
                         (script, attempts, ", ".join(str(d) for d in deaths)))
    raise SystemExit("ardour: %s did not complete in %d attempts" % (script, attempts))


def scan(bundle_link, env):
    result = subprocess.run([SCANNER, "-v", "-f", bundle_link], env=dict(env, LD_LIBRARY_PATH="/usr/lib/ardour7"),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                            timeout=120)
    out = result.stdout
    check(result.returncode == 0, "scanner: exits with 0 (%d)" % result.returncode)
    info = re.search(r"<VST3Info ([^>]*)>", out)
    check(info is not None, "scanner: finds the plug-in")
    fields = dict(re.findall(r'([a-z_-]+)="([^"]*)"', info.group(1))) if info else {}
    for key, expected in (("uid", CLASS_ID), ("name", "VandrelKX"), ("vendor", "VandrelDSP"),
                          ("category", "Fx|Dynamics"), ("version", "1.2.1.0"), ("n_inputs", "2"),
                          ("n_outputs", "2"), ("n_aux_inputs", "2")):
        check(fields.get(key) == expected, "scanner: %s is %s (%s)" % (key, expected, fields.get(key)))
    complaints = [line for line in out.splitlines() if re.match(r"\[(Error|Warning|ERROR|WARNING)\]", line)]
    check(not complaints, "scanner: no error or warning %s" % complaints)


# ---- memcheck ----

def memcheck_errors(log):
    """The errors in a memcheck log (the text of --log-file) and, of them, those of the plug-in:
    an error is the plug-in's when any of its stacks (the bad access, where the block was allocated
    or freed) has a frame in the module or in the project's sources."""
    blocks, block = [], []
    for line in log.splitlines():
        text = re.sub(r"^==\d+== ?", "", line)
        if text.strip():
            block.append(text)
        elif block:
            blocks.append(block)
            block = []
    if block:
        blocks.append(block)
    errors = [b for b in blocks if re.search(r"\s(at|by) 0x[0-9A-Fa-f]+:", "\n".join(b))]
    ours = [b for b in errors if any("VandrelKX" in line or ROOT + os.sep in line for line in b)]
    return errors, ours


def memcheck_stages(env, deadline):
    """Runs each stage with the plug-in once under memcheck, from the session as it was before the
    plug-in was inserted; checks that memcheck found no error of the plug-in's. Answers the stages
    not checked because Ardour died in them (or, after the insert, in the stage they need)."""
    if shutil.which("valgrind") is None:
        raise SystemExit("ardour: --memcheck needs valgrind (scripts/setup.sh installs it)")
    session = env["VKX_SESSION_DIR"]
    before = session + ".before-" + os.path.splitext(STAGES[0][0])[0]
    if not os.path.isdir(before):
        return ["memcheck %s: not run without the session" % script for script, _, _ in STAGES]
    shutil.rmtree(session, ignore_errors=True)
    shutil.copytree(before, session, symlinks=True)
    tool_env = dict(env, **SESSION_TOOL_ENV)
    tool_env["LD_LIBRARY_PATH"] = ":".join(p for p in ("/usr/lib/ardour7", env.get("LD_LIBRARY_PATH")) if p)
    died = []
    for index, (script, _, _) in enumerate(STAGES):
        name = os.path.splitext(script)[0]
        log = os.path.join(os.path.dirname(session), "memcheck-%s.log" % name)
        left = deadline - time.monotonic()
        if left < 1:
            died.append("memcheck %s: no time left" % script)
            continue
        command = ["valgrind", "--tool=memcheck", "--trace-children=no", "--num-callers=40", "--error-limit=no",
                   "--fullpath-after=", "--log-file=" + log, SESSION_TOOL, os.path.join(HERE, script)]
        try:
            result = subprocess.run(command, env=tool_env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    text=True, errors="replace", timeout=min(MEMCHECK_TIMEOUT, left))
            out, completed = result.stdout, result.returncode == 0 and "VKX-STAGE-DONE" in result.stdout
        except subprocess.TimeoutExpired:
            out, completed = "", False
        if not os.path.exists(log):
            raise SystemExit("ardour: valgrind did not run %s: %s" % (script, out[-2000:]))
        with open(log, errors="replace") as f:
            errors, ours = memcheck_errors(f.read())
        for block in ours:
            print("\n".join(block))
        check(not ours, "memcheck %s: no error in the plug-in's code or memory (%d of %d errors)" %
              (script, len(ours), len(errors)))
        lua_error = re.search(r"^Error: .*$", out, re.M)
        if lua_error:
            check(False, "memcheck %s: %s" % (script, lua_error.group(0)))
        elif not completed:
            died.append("memcheck %s: Ardour did not complete it under memcheck (%s)" % (script, log))
            if index == 0:
                return died + ["memcheck %s: not run without the plug-in's session" % later for later, _, _ in STAGES[1:]]
    return died


# ---- checks of the exports ----

def best_lag(output, reference, most=600):
    """The delay of output against reference that fits best, from -most to most samples."""
    start, end = 2 * most, len(reference) - 2 * most
    best, best_error = 0, None
    for lag in range(-most, most + 1):
        error = sum((output[n + lag] - reference[n]) ** 2 for n in range(start, end, 7))
        if best_error is None or error < best_error:
            best, best_error = lag, error
    return best


def check_static(exports, signal, out):
    static = read_float_wav(os.path.join(exports, "static.wav"))
    # A 1 kHz sine at -3 dBFS, threshold -30 dB, ratio 8, no knee: 27 dB over the threshold, of
    # which 1/8 is left, so the output peaks at -30 + 27/8 = -26.6 dBFS once the attack has run.
    expected = -30 + 27 / 8
    for channel, samples in zip("LR", static):
        level = db(peak(samples[RATE // 2:]))
        check(abs(level - expected) < 0.5, "static curve %s: %.2f dBFS, expected %.2f" % (channel, level, expected))


def check_bypass(exports, signal, out):
    bypass = read_float_wav(os.path.join(exports, "bypass.wav"))
    difference = max(max(abs(a - b) for a, b in zip(channel, signal)) for channel in bypass)
    check(difference < 1e-6, "deactivated: the output is the input (largest difference %.3g)" % difference)


def check_ramp(exports, signal, out):
    # The threshold falls from 0 to -40 dB: the output level falls with it, window by window.
    ramp = read_float_wav(os.path.join(exports, "ramp.wav"))[0]
    window = RATE // 10
    levels = [db(peak(ramp[i:i + window])) for i in range(0, LENGTH - window + 1, window)]
    check(levels[0] > -5.0, "ramp: starts near the input level (%.2f dBFS)" % levels[0])
    check(levels[-1] < -28.0, "ramp: ends well below it (%.2f dBFS)" % levels[-1])
    falling = all(b <= a + 0.1 for a, b in zip(levels[1:], levels[2:]))
    check(falling, "ramp: falls throughout %s" % ["%.1f" % v for v in levels])


def check_reload(exports, signal, out):
    values = dict(re.findall(r"^VKX-VALUE (\S+) (\S+)$", out, re.M))
    for title, value in (("Threshold", -30), ("Ratio", 8), ("Knee", 0), ("Attack", 1), ("Release", 500),
                         ("Lookahead", 0)):
        got = float(values.get(title, "nan"))
        check(abs(got - value) < 1e-3 * max(1, abs(value)), "reload: %s is %g (%g)" % (title, value, got))
    static = read_float_wav(os.path.join(exports, "static.wav"))
    reloaded = read_float_wav(os.path.join(exports, "reloaded.wav"))
    difference = max(max(abs(a - b) for a, b in zip(x, y)) for x, y in zip(reloaded, static))
    check(difference < 1e-6, "reload: the export matches the one before saving (largest difference %.3g)" %
          difference)


def check_lookahead(exports, signal, out):
    latency = re.search(r"^VKX-LATENCY (\d+)$", out, re.M)
    check(latency is not None and int(latency.group(1)) == 240,
          "lookahead 5 ms: Ardour knows the latency of 240 samples (%s)" % (latency.group(1) if latency else None))
    lookahead = read_float_wav(os.path.join(exports, "lookahead.wav"))[0]
    lag = best_lag(lookahead, signal)
    check(lag == 0, "lookahead 5 ms: the export is aligned with its input (off by %d samples)" % lag)


# The stages after the session is made, each with its export and the checks of its output; the first
# saves the session with the plug-in that all later ones load. One export per run of the session
# tool: its crashes come with exports.
STAGES = (("insert.lua", "static", check_static), ("bypass.lua", "bypass", check_bypass),
          ("ramp.lua", "ramp", check_ramp), ("reload.lua", "reloaded", check_reload),
          ("lookahead.lua", "lookahead", check_lookahead))


def run_stages(env, signal, deadline):
    """Makes the session, runs the stages and checks what each completed one gave; answers the
    deaths of Ardour that kept stages from completing. Without the session or its plug-in, the
    stages that need them are not run."""
    died = []
    try:
        run_stage("create.lua", env, deadline)
    except ArdourDied as death:
        return [str(death)] + ["%s: not run without the session" % script for script, _, _ in STAGES]
    add_take(env["VKX_SESSION_DIR"], "vkx", signal, signal)
    for index, (script, export, checks) in enumerate(STAGES):
        try:
            out = run_stage(script, env, deadline, played=(export,))
        except ArdourDied as death:
            died.append(str(death))
            if index == 0:
                return died + ["%s: not run without the plug-in's session" % later for later, _, _ in STAGES[1:]]
            continue
        checks(env["VKX_EXPORT_DIR"], signal, out)
    return died


def main():
    arguments = sys.argv[1:]
    memcheck = arguments[:1] == ["--memcheck"]
    if memcheck:
        arguments = arguments[1:]
    if len(arguments) != 2:
        raise SystemExit(__doc__)
    bundle, work = os.path.abspath(arguments[0]), os.path.abspath(arguments[1])
    shutil.rmtree(work, ignore_errors=True)
    home = os.path.join(work, "home")
    exports = os.path.join(work, "exports")
    formats = os.path.join(work, "export-formats")
    for folder in (os.path.join(home, ".vst3"), exports):
        os.makedirs(folder)
    shutil.copytree(os.path.join(HERE, "export"), formats)
    # Ardour finds plug-ins through its scan cache, keyed by the path it searches itself. The cache
    # counts as stale unless it is newer than the module in whole seconds, so the copy put there is
    # dated a while back: a module built the same second as the scan would not be found.
    bundle_link = os.path.join(home, ".vst3", "VandrelKX.vst3")
    shutil.copytree(bundle, bundle_link, symlinks=True)
    past = time.time() - 60
    for folder, _, files in os.walk(bundle_link):
        for name in files:
            os.utime(os.path.join(folder, name), (past, past))
    env = {key: value for key, value in os.environ.items() if not key.startswith(("XDG_", "ARDOUR_", "VKX_"))}
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_RUNTIME_DIR=os.path.join(work, "run"),
               ARDOUR_EXPORT_FORMATS_PATH=formats, VKX_LUA_DIR=HERE, VKX_SESSION_DIR=os.path.join(work, "vkx"),
               VKX_SESSION_NAME="vkx", VKX_EXPORT_DIR=exports, VKX_EXPORT_PRESET=PRESET_ID, VKX_LENGTH=str(LENGTH))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)

    scan(bundle_link, env)
    died = run_stages(env, tone(), time.monotonic() + BUDGET)
    if memcheck and not failures:
        died += memcheck_stages(env, time.monotonic() + MEMCHECK_BUDGET)
    if failures:
        raise SystemExit("ardour: %d check(s) failed" % len(failures))
    if died:
        # Reported, and not a failure: no check of these stages ran.
        print("ardour: NOT CHECKED, Ardour itself died:\n  " + "\n  ".join(died))
        print("ardour: every check that ran passed")
        return
    print("ardour: all checks passed")


if __name__ == "__main__":
    main()
