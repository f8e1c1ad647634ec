#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Ardour driver's verdicts without Ardour: stand-in stages (shell scripts run in the session
tool's place) die, fail a check, hang or complete, and the driver must tell Ardour's own deaths,
which are reported and skipped, from everything else, which fails the run; of the errors in a
memcheck log it must hold the plug-in to those of its own."""

import importlib.util
import os
import shutil
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
loader_spec = importlib.util.spec_from_file_location("ardour_checks", os.path.join(HERE, "ardour-checks.py"))
driver = importlib.util.module_from_spec(loader_spec)
loader_spec.loader.exec_module(driver)

# Shell lines for a stand-in stage; $n is the number of this attempt, counted in a file of its own.
DIE = "kill -SEGV $$"
DONE = "echo VKX-STAGE-DONE"
LUA_ERROR = "echo 'Error: stage.lua:3: the plug-in is not in the saved session'; exit 1"
HANG = "exec sleep 30"


class Stages(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vkx-ardour-driver-")
        self.env = dict(os.environ, VKX_SESSION_DIR=os.path.join(self.folder, "session"),
                        VKX_EXPORT_DIR=os.path.join(self.folder, "exports"))
        os.makedirs(self.env["VKX_SESSION_DIR"])
        os.makedirs(self.env["VKX_EXPORT_DIR"])
        driver.write_float_wav(os.path.join(self.folder, "sound.wav"), [0.5, -0.5])
        self.saved = driver.HERE, driver.LUA, driver.ATTEMPTS, driver.ATTEMPT_TIMEOUT
        driver.HERE, driver.LUA, driver.ATTEMPTS, driver.ATTEMPT_TIMEOUT = self.folder, "sh", 3, 1

    def tearDown(self):
        driver.HERE, driver.LUA, driver.ATTEMPTS, driver.ATTEMPT_TIMEOUT = self.saved
        shutil.rmtree(self.folder)

    def stage(self, name, *attempts, export=None):
        """A stage whose attempt k runs attempts[k - 1] (the last one again after that); an attempt
        that completes writes the export first when one is named."""
        count = os.path.join(self.folder, name + ".count")
        lines = ["n=$(($(cat '%s' 2>/dev/null || echo 0) + 1)); echo $n > '%s'" % (count, count)]
        for k, action in enumerate(attempts, 1):
            if export and action == DONE:
                action = "cp '%s/sound.wav' \"$VKX_EXPORT_DIR/%s.wav\"; %s" % (self.folder, export, DONE)
            test = '[ "$n" -ge %d ]' % k if k == len(attempts) else '[ "$n" -eq %d ]' % k
            lines.append("if %s; then %s; exit 0; fi" % (test, action))
        with open(os.path.join(self.folder, name), "w") as f:
            f.write("\n".join(lines) + "\n")
        return name

    def attempts(self, name):
        with open(os.path.join(self.folder, name + ".count")) as f:
            return int(f.read())

    def test_each_attempt_is_told_apart(self):
        far = time.monotonic() + 60
        cases = [
            ("Ardour dies every time", (DIE,), driver.ArdourDied, driver.ATTEMPTS),
            ("Ardour dies, then the stage completes", (DIE, DIE, DONE), None, 3),
            ("a check fails at once", (LUA_ERROR,), SystemExit, 1),
            ("a check fails after a death", (DIE, LUA_ERROR), SystemExit, 2),
            ("the stage hangs after a death", (DIE, HANG), SystemExit, driver.ATTEMPTS),
        ]
        for what, attempts, raised, count in cases:
            with self.subTest(what):
                name = self.stage(what.replace(" ", "-").replace(",", "") + ".lua", *attempts)
                if raised is None:
                    self.assertIn("VKX-STAGE-DONE", driver.run_stage(name, self.env, far))
                else:
                    with self.assertRaises(raised):
                        driver.run_stage(name, self.env, far)
                self.assertEqual(self.attempts(name), count)

    def test_ardour_dying_until_the_time_is_up_is_still_its_own_death(self):
        name = self.stage("dies.lua", "sleep 0.2; " + DIE)
        with self.assertRaises(driver.ArdourDied):
            driver.run_stage(name, self.env, time.monotonic() + 0.3)
        self.assertLess(self.attempts(name), driver.ATTEMPTS)

    def test_a_death_skips_only_what_needs_the_stage_and_the_checks_of_the_rest_run(self):
        checked = []

        def record(export):
            return lambda exports, signal, out: checked.append(export)

        saved = driver.STAGES, driver.add_take
        driver.add_take = lambda *arguments: None
        try:
            self.stage("create.lua", DONE)
            cases = [
                ("the plug-in's stage dies", (DIE,), (DONE,), ["insert.lua", "bypass.lua", "ramp.lua"], []),
                ("a later stage dies", (DONE,), (DIE,), ["bypass.lua"], ["static", "ramp"]),
            ]
            for what, insert, bypass, died, ran in cases:
                with self.subTest(what):
                    for name in os.listdir(self.folder):
                        if name.endswith(".count"):
                            os.remove(os.path.join(self.folder, name))
                    checked.clear()
                    driver.STAGES = tuple((self.stage(script, *attempts, export=export), export, record(export))
                                          for script, export, attempts in (("insert.lua", "static", insert),
                                                                           ("bypass.lua", "bypass", bypass),
                                                                           ("ramp.lua", "ramp", (DONE,))))
                    deaths = driver.run_stages(self.env, [], time.monotonic() + 60)
                    self.assertEqual([death.split(":")[0] for death in deaths], died)
                    self.assertEqual(checked, ran)
        finally:
            driver.STAGES, driver.add_take = saved


# A memcheck log as valgrind writes it: its header, errors, and its summary.
MEMCHECK_HEADER = """==4242== Memcheck, a memory error detector
==4242== Command: /usr/lib/ardour7/luasession %s/tests/ardour/reload.lua
==4242== Parent PID: 4200
==4242== 
""" % driver.ROOT
ARDOURS_OWN = """==4242== Conditional jump or move depends on uninitialised value(s)
==4242==    at 0x4E2A3BF: ARDOUR::ExportHandler::finish_timespan() (in /usr/lib/ardour7/libardour.so.3.0.0)
==4242==    by 0x531B2D5: ARDOUR::Session::process_export(unsigned int) (in /usr/lib/ardour7/libardour.so.3.0.0)
==4242== 
"""
OVERRUN_IN_MODULE = """==4242== Invalid write of size 4
==4242==    at 0x9A1B2C0: ??? (in /x/home/.vst3/VandrelKX.vst3/Contents/x86_64-linux/VandrelKX.so)
==4242==    by 0x4DA3D75: ARDOUR::PluginInsert::run(ARDOUR::BufferSet&, long, long, double, unsigned int, bool) (in /usr/lib/ardour7/libardour.so.3.0.0)
==4242==  Address 0x1660ed79 is 0 bytes after a block of size 4,096 alloc'd
==4242==    at 0x4843F6F: operator new[](unsigned long) (in /usr/libexec/valgrind/vgpreload_memcheck-amd64-linux.so)
==4242==    by 0x9A1B000: ??? (in /x/home/.vst3/VandrelKX.vst3/Contents/x86_64-linux/VandrelKX.so)
==4242== 
"""
# The host frees what the plug-in freed before: only the second stack is the plug-in's, and with
# debug information its frames name the project's sources instead of the module.
HOST_FREES_AGAIN = """==4242== Invalid free() / delete / delete[] / realloc()
==4242==    at 0x48431EF: free (in /usr/libexec/valgrind/vgpreload_memcheck-amd64-linux.so)
==4242==    by 0x4E13B66: ARDOUR::ExportGraphBuilder::reset() (in /usr/lib/ardour7/libardour.so.3.0.0)
==4242==  Address 0x1a0dddb8 is 0 bytes inside a block of size 64 free'd
==4242==    at 0x48431EF: free (in /usr/libexec/valgrind/vgpreload_memcheck-amd64-linux.so)
==4242==    by 0x9A1C010: Steinberg::Vst::AudioEffect::terminate() (%s/sdk-supplement/public.sdk/source/vst/vstaudioeffect.cpp:88)
==4242== 
""" % driver.ROOT
MEMCHECK_SUMMARY = """==4242== HEAP SUMMARY:
==4242==     in use at exit: 1,024 bytes in 3 blocks
==4242== 
==4242== ERROR SUMMARY: 3 errors from 3 contexts (suppressed: 0 from 0)
"""


class MemcheckLogs(unittest.TestCase):
    def test_the_plugins_errors_are_told_from_the_hosts(self):
        cases = [
            ("a clean run", "", 0, []),
            ("an error of Ardour's alone", ARDOURS_OWN, 1, []),
            ("an overrun of the plug-in's block", ARDOURS_OWN + OVERRUN_IN_MODULE, 2, ["Invalid write of size 4"]),
            ("the host freeing again what the plug-in freed", HOST_FREES_AGAIN + ARDOURS_OWN, 2,
             ["Invalid free() / delete / delete[] / realloc()"]),
        ]
        for what, errors, count, ours in cases:
            with self.subTest(what):
                found, found_ours = driver.memcheck_errors(MEMCHECK_HEADER + errors + MEMCHECK_SUMMARY)
                self.assertEqual(len(found), count)
                self.assertEqual([block[0] for block in found_ours], ours)


if __name__ == "__main__":
    unittest.main()
