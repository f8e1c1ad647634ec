#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that the tree's folders depend on each other only down the layers.

Each folder at the tree's root that holds C++ sources is one layer; a file may use its own folder
and the folders listed for it below. The check reads the sources and the CMake files as text:

- every #include of a project folder, "quoted" or <angled>, names an allowed folder, and a quoted
  include is named from the tree's root;
- every folder at the root holding sources is in the table (and no source lies at the root itself);
- the DSP and the parameter model include no VST3 SDK header and no platform header, and link
  neither the SDK's library nor a platform library;
- every library a folder's CMake files link, when it is one of the tree's, comes from an allowed
  folder;
- a forward declaration of a type the tree defines only in folders the declaring folder may not use
  is a dependency on that folder too.

Prints every break of the rules as path:line: text and exits 1 when there is one."""
import pathlib
import re
import sys

# folder -> the project folders its files may use, besides their own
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
ABOVE_ALL = {"tests", "bench", "fuzz"}
EVERYTHING = set(ALLOWED) | ABOVE_ALL
for _folder in ABOVE_ALL:
    ALLOWED[_folder] = EVERYTHING

# Folders whose code is portable C++ on its own: no VST3 SDK, no operating system.
PORTABLE = {"dsp", "parameters"}
SDK_INCLUDE_FOLDERS = {"pluginterfaces", "public.sdk", "base", "vstgui"}
# The CMake file that makes the SDK's libraries.
SDK_CMAKE_FILE = "cmake/vst3-sdk.cmake"
# Platform headers, compared in lower case: whole names, and folders of them.
PLATFORM_HEADERS = {
    "windows.h", "windowsx.h", "winbase.h", "winuser.h", "winsock2.h", "ws2tcpip.h", "objbase.h", "ole2.h",
    "combaseapi.h", "shlobj.h", "shlwapi.h", "shellapi.h", "commctrl.h", "winhttp.h", "wrl.h", "process.h",
    "io.h", "direct.h", "malloc.h", "unistd.h", "pthread.h", "dlfcn.h", "fcntl.h", "poll.h", "spawn.h",
    "dirent.h", "termios.h", "syslog.h", "pwd.h", "sched.h", "semaphore.h", "glib.h", "gtk.h",
}
PLATFORM_HEADER_FOLDERS = {
    "x11", "xcb", "gtk", "gdk", "glib", "gio", "webkit", "webkit2", "wayland", "sys", "arpa", "netinet",
    "linux", "mach", "corefoundation", "appkit", "cocoa", "wrl", "winrt",
}
# Platform libraries a CMake file may link: whole names and prefixes of imported targets.
PLATFORM_LIBRARIES = {
    "gdi32", "user32", "kernel32", "shell32", "ole32", "oleaut32", "shlwapi", "uuid", "winhttp", "ws2_32",
    "comctl32", "dwmapi", "version", "advapi32", "dl", "${CMAKE_DL_LIBS}", "rt",
}
PLATFORM_LIBRARY_PREFIXES = ("X11::", "PkgConfig::VKX_WEBKITGTK", "PkgConfig::GTK")

SOURCE_SUFFIXES = {".h", ".hh", ".hpp", ".inl", ".c", ".cc", ".cpp", ".cxx", ".m", ".mm"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# String literals and comments, which hide declarations from the parser below.
STRINGS_AND_COMMENTS = re.compile(
    r'R"([^()\\\s]{0,16})\((?:.|\n)*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|//[^\n]*|/\*(?:.|\n)*?\*/')
DEFINITION = re.compile(
    r'\b(?:class|struct|union|enum)\s+(?:(?:class|struct)\s+)?(?:alignas\s*\([^)]*\)\s*)?(?:\[\[[^\]]*\]\]\s*)?'
    r'([A-Za-z_]\w*)\s*(?:final\b\s*)?(?:\{|:(?!:))')
FORWARD_DECLARATION = re.compile(r'(\bfriend\s+)?\b(?:class|struct)\s+([A-Za-z_]\w*)\s*;')
CMAKE_COMMAND = re.compile(r'\b(add_library|add_executable|target_link_libraries)\s*\(([^)]*)\)', re.IGNORECASE)
CMAKE_COMMENT = re.compile(r'#\[(=*)\[(?:.|\n)*?\]\1\]|"(?:\\.|[^"\\])*"|#[^\n]*')
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE", "LINK_INTERFACE_LIBRARIES",
                 "debug", "optimized", "general"}


def is_source(path: pathlib.Path) -> bool:
    if path.suffix == ".in":
        return pathlib.PurePath(path.stem).suffix in SOURCE_SUFFIXES
    return path.suffix in SOURCE_SUFFIXES


def is_skipped_folder(name: str) -> bool:
    # Hidden folders and the build trees (as .gitignore has them) are not part of the source tree.
    return name.startswith(".") or name == "build" or name.startswith("build-")


def root_folders(root: pathlib.Path):
    return sorted(p for p in root.iterdir() if p.is_dir() and not is_skipped_folder(p.name))


def files_of(folder: pathlib.Path, wanted):
    for path in sorted(folder.rglob("*")):
        if path.is_file() and wanted(path) and not any(is_skipped_folder(part) for part in
                                                       path.relative_to(folder).parts[:-1]):
            yield path


def blank_out(match: re.Match) -> str:
    # Keeps the line breaks, so that line numbers stay right.
    text = match.group(0)
    if text.startswith('"') or text.startswith("'") or text.startswith('R"'):
        return '""' + "\n" * text.count("\n")
    return " " + "\n" * text.count("\n")


def line_of(text: str, offset: int) -> int:
    return text.count("\n", 0, offset) + 1


def is_platform_header(target: str) -> bool:
    lowered = target.lower()
    return lowered in PLATFORM_HEADERS or lowered.split("/", 1)[0] in PLATFORM_HEADER_FOLDERS and "/" in lowered


def is_platform_library(name: str) -> bool:
    return name in PLATFORM_LIBRARIES or name.startswith(PLATFORM_LIBRARY_PREFIXES)


class Tree:
    def __init__(self, root: pathlib.Path):
        self.root = root
        # folder -> its source files
        self.sources = {folder.name: list(files_of(folder, is_source)) for folder in root_folders(root)}

    def rel(self, path: pathlib.Path) -> str:
        return path.relative_to(self.root).as_posix()

    def folder_violations(self):
        for name, files in self.sources.items():
            if files and name not in ALLOWED:
                yield f"{self.rel(files[0])}:1: {name}/ holds sources but is not in the layering table"
        for path in sorted(self.root.iterdir()):
            if path.is_file() and is_source(path):
                yield f"{self.rel(path)}:1: a source at the tree's root belongs to no layer"

    def include_violations(self):
        for folder in ALLOWED:
            for path in self.sources.get(folder, []):
                text = path.read_text(encoding="utf-8", errors="replace")
                for number, line in enumerate(text.splitlines(), 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    quoted, target = match.group(1) == '"', match.group(2).strip()
                    where = f"{self.rel(path)}:{number}"
                    top = target.split("/", 1)[0]
                    if "/" not in target:
                        if quoted:
                            yield f"{where}: '{target}' is not named from the tree's root"
                        elif folder in PORTABLE and is_platform_header(target):
                            yield f"{where}: {folder}/ must not include the platform header {target}"
                        continue
                    if top in ALLOWED and top != folder and top not in ALLOWED[folder]:
                        yield f"{where}: {folder}/ must not include {target}"
                    elif folder in PORTABLE and top in SDK_INCLUDE_FOLDERS:
                        yield f"{where}: {folder}/ must not include the VST3 SDK header {target}"
                    elif folder in PORTABLE and is_platform_header(target):
                        yield f"{where}: {folder}/ must not include the platform header {target}"

    def declaration_violations(self):
        stripped = {}
        defined = {}  # type name -> the layer folders that define it
        for folder in ALLOWED:
            if folder in ABOVE_ALL:
                continue
            for path in self.sources.get(folder, []):
                text = STRINGS_AND_COMMENTS.sub(blank_out, path.read_text(encoding="utf-8", errors="replace"))
                stripped[path] = (folder, text)
                for match in DEFINITION.finditer(text):
                    defined.setdefault(match.group(1), set()).add(folder)
        for path, (folder, text) in stripped.items():
            for match in FORWARD_DECLARATION.finditer(text):
                if match.group(1):
                    continue
                name = match.group(2)
                owners = defined.get(name, set())
                if not owners or folder in owners or owners & ALLOWED[folder]:
                    continue
                listed = ", ".join(f"{owner}/" for owner in sorted(owners))
                yield (f"{self.rel(path)}:{line_of(text, match.start(2))}: {folder}/ declares {name}, "
                       f"a type of {listed}, which it must not use")

    def link_violations(self):
        targets = {}  # target -> (folder, CMake file)
        links = []  # (CMake file, folder, offset, text, target, linked libraries)
        for folder in root_folders(self.root):
            wanted = lambda p: p.name == "CMakeLists.txt" or p.suffix == ".cmake"
            for path in files_of(folder, wanted):
                text = CMAKE_COMMENT.sub(lambda m: m.group(0) if m.group(0).startswith('"') else blank_out(m),
                                         path.read_text(encoding="utf-8", errors="replace"))
                for match in CMAKE_COMMAND.finditer(text):
                    words = match.group(2).split()
                    if not words or "${" in words[0]:
                        continue
                    if match.group(1).lower() == "target_link_libraries":
                        linked = [w for w in words[1:] if w not in LINK_KEYWORDS]
                        links.append((path, folder.name, match.start(), text, words[0], linked))
                    else:
                        targets.setdefault(words[0], (folder.name, self.rel(path)))
        for path, folder, offset, text, target, linked in links:
            owner = targets.get(target, (folder, None))[0]
            if owner not in ALLOWED:
                continue
            where = f"{self.rel(path)}:{line_of(text, offset)}"
            for library in linked:
                origin, origin_file = targets.get(library, (None, None))
                if origin in ALLOWED and origin != owner and origin not in ALLOWED[owner]:
                    yield f"{where}: {owner}/'s {target} must not link {library} of {origin}/"
                elif owner in PORTABLE and origin_file == SDK_CMAKE_FILE:
                    yield f"{where}: {owner}/'s {target} must not link the VST3 SDK's {library}"
                elif owner in PORTABLE and is_platform_library(library):
                    yield f"{where}: {owner}/'s {target} must not link the platform library {library}"


def violations(root: pathlib.Path):
    tree = Tree(root)
    yield from tree.folder_violations()
    yield from tree.include_violations()
    yield from tree.link_violations()
    yield from tree.declaration_violations()


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    found = list(violations(root))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
