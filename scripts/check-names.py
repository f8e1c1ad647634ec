#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that no name in the tree's own C++ ends in an underscore (the README's conventions: data
members are lowerCamelCase like every variable).

Reads every source of the folders at the tree's root as text, with string literals, comments and
preprocessor lines blanked out; sdk-supplement/ keeps the VST3 SDK's names and is not read, and the
compiler's own names (those that begin with two underscores, `__attribute__`) and the name `_` of
a value nobody reads are let through.

Prints every such name as path:line: text and exits 1 when there is one."""
import pathlib
import re
import sys

# Folders whose names are someone else's.
FOREIGN = {"sdk-supplement"}
SOURCE_SUFFIXES = {".h", ".hh", ".hpp", ".inl", ".c", ".cc", ".cpp", ".cxx", ".m", ".mm"}
# String literals (raw ones too), comments and whole preprocessor lines (an #include of a file
# with an underscore in its name, a macro of a library's).
HIDDEN = re.compile(
    r'R"([^()\\\s]{0,16})\((?:.|\n)*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|//[^\n]*|/\*(?:.|\n)*?\*/'
    r'|^[ \t]*#(?:[^\n\\]|\\.)*', re.MULTILINE)
NAME = re.compile(r'\b[A-Za-z_]\w*')


def is_skipped_folder(name: str) -> bool:
    # Hidden folders and the build trees (as .gitignore has them) are not part of the source tree.
    return name.startswith(".") or name == "build" or name.startswith("build-")


def is_source(path: pathlib.Path) -> bool:
    suffix = pathlib.PurePath(path.stem).suffix if path.suffix == ".in" else path.suffix
    return suffix in SOURCE_SUFFIXES


def sources(root: pathlib.Path):
    for folder in sorted(p for p in root.iterdir() if p.is_dir()):
        if is_skipped_folder(folder.name) or folder.name in FOREIGN:
            continue
        for path in sorted(folder.rglob("*")):
            inner = path.relative_to(folder).parts[:-1]
            if path.is_file() and is_source(path) and not any(is_skipped_folder(part) for part in inner):
                yield path


def blank_out(match: re.Match) -> str:
    # Keeps the line breaks, so that line numbers stay right.
    return " " + "\n" * match.group(0).count("\n")


def violations(root: pathlib.Path):
    for path in sources(root):
        text = HIDDEN.sub(blank_out, path.read_text(encoding="utf-8", errors="replace"))
        for number, line in enumerate(text.splitlines(), 1):
            for name in dict.fromkeys(NAME.findall(line)):
                if name.endswith("_") and name.strip("_") and not name.startswith("__"):
                    yield f"{path.relative_to(root).as_posix()}:{number}: '{name}' ends in an underscore"


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    found = list(violations(root))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
