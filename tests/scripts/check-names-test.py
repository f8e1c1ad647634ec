#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs scripts/check-names.py on small trees: a clean one that passes, and the same tree with one
planted name ending in an underscore, which must be the one thing reported."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-names.py"

# Underscores where they may stand: inside names, in strings (raw ones too), comments and
# preprocessor lines, the compiler's own names, `_` for an unread value, the SDK's supplement and
# a build tree.
CLEAN = {
    "webview/browser.h": "#pragma once\n#include \"webview/ico_re_.h\"\n#define VKX_SHIM_ \"x\"\n"
                         "class Browser {\n    int view_count = 0;  // not view_\n"
                         "    const char* event = \"WebView.remove_\";\n"
                         "    const char* raw = R\"(a1_\n b_)\";\n"
                         "    __attribute__((unused)) int IID_IUnknown;\n};\n",
    "bench/run.cpp": "void run() {\n    /* state_ of\n       the run */\n    for (auto _ : state) {}\n}\n",
    "sdk-supplement/fobject.h": "class FObject {\n    int refCount_;\n};\n",
    "build/release/generated.cpp": "int made_;\n",
    "Resources/page.js": "let held_ = 1;\n",
}

# (what is planted, the files it writes over the clean tree, the path:line and text reported)
PLANTED = [
    ("a data member", {"webview/browser.h": "#pragma once\nclass Browser {\n    int views_ = 0;\n};\n"},
     "webview/browser.h:3: 'views_' ends in an underscore"),
    ("a member used after a multi-line comment and a string",
     {"editor/view.cpp": "/* one\n   two */\nconst char* s = \"x\";\nvoid View::open() { window_ = 0; }\n"},
     "editor/view.cpp:4: 'window_' ends in an underscore"),
    ("a parameter in a configured source", {"core/version.cpp.in": "int version(int major_) { return major_; }\n"},
     "core/version.cpp.in:1: 'major_' ends in an underscore"),
]


def run_checker(root: pathlib.Path):
    result = subprocess.run([sys.executable, str(CHECKER), str(root)], capture_output=True, text=True, check=False)
    return result.returncode, result.stdout.splitlines(), result.stderr


def write_tree(root: pathlib.Path, files):
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


class CheckNames(unittest.TestCase):
    def test_the_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as folder:
            write_tree(pathlib.Path(folder), CLEAN)
            code, lines, errors = run_checker(pathlib.Path(folder))
            self.assertEqual((code, lines, errors), (0, [], ""))

    def test_each_planted_name_is_the_one_thing_reported(self):
        for what, planted, expected in PLANTED:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                root = pathlib.Path(folder)
                write_tree(root, CLEAN)
                write_tree(root, planted)
                code, lines, errors = run_checker(root)
                self.assertEqual((code, lines, errors), (1, [expected], ""))


if __name__ == "__main__":
    unittest.main()
