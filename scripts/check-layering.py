#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that every #include of the project's own folders points down the layers.

Each folder is one layer; a file may include its own folder and the folders listed for it below.
Includes of the VST3 SDK (pluginterfaces/, public.sdk/, base/) and of system headers are not
checked. Prints every include that breaks the rule and exits 1 when there is one."""
import pathlib
import re
import sys

# folder -> the project folders its files may include, besides their own
ALLOWED = {
    "sdk-supplement": set(),
    "core": set(),
    "dsp": set(),
    "parameters": {"core", "dsp"},
    "ui-size": {"core"},
    "presets": {"core", "dsp", "parameters"},
    "update": {"core"},
    "webview": {"sdk-supplement", "core"},
    "webview-plugin": {"sdk-supplement", "core", "webview"},
    "plugin": {"sdk-supplement", "core", "dsp", "parameters", "ui-size", "presets", "update", "webview",
               "webview-plugin"},
    "editor": {"sdk-supplement", "core", "dsp", "parameters", "ui-size", "presets", "update", "webview",
               "webview-plugin", "plugin"},
    "module": {"sdk-supplement", "core", "dsp", "parameters", "ui-size", "presets", "update", "webview",
               "webview-plugin", "plugin", "editor"},
    "host": {"sdk-supplement"},
    "tools": {"sdk-supplement", "core", "host"},
}
# Tests, benchmarks and fuzz targets stand above everything.
EVERYTHING = set(ALLOWED) | {"tests", "bench", "fuzz"}
ALLOWED["tests"] = EVERYTHING
ALLOWED["bench"] = EVERYTHING
ALLOWED["fuzz"] = EVERYTHING

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".in", ".mm"}


def violations(root: pathlib.Path):
    for folder in ALLOWED:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                top = target.split("/", 1)[0]
                if "/" not in target:
                    yield f"{path.relative_to(root)}:{number}: '{target}' is not named from the tree's root"
                    continue
                if top in ALLOWED and top != folder and top not in ALLOWED[folder]:
                    yield f"{path.relative_to(root)}:{number}: {folder}/ must not include {target}"


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    found = list(violations(root))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
