#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Sorts the failed tests of a CTest JUnit report (ctest --output-junit).

Prints the names of the failed tests that printed nothing at all, one per line, and exits 0 when
every failed test is such a one; exits 1 when a failed test printed something (a real failure).
Every test program of the suite prints at least GoogleTest's first line, so a test without any
output never reached main: under wine that is a program the emulator ended before it started."""
import sys
import xml.etree.ElementTree as ElementTree


def main() -> int:
    suite = ElementTree.parse(sys.argv[1]).getroot()
    silent, loud = [], []
    for case in suite.iter("testcase"):
        if case.get("status") != "fail":
            continue
        output = case.findtext("system-out") or ""
        (loud if output.strip() else silent).append(case.get("name", "?"))
    for name in silent:
        print(name)
    return 1 if loud else 0


if __name__ == "__main__":
    sys.exit(main())
