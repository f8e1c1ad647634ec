#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs scripts/check-names.py on small trees: a clean one that passes, and the same tree with one
planted name ending in an underscore, which must be the one thing reported."""
import importlib.util
import pathlib
import unittest

_spec = importlib.util.spec_from_file_location("planted_tree_cases",
                                               pathlib.Path(__file__).with_name("planted-tree-cases.py"))
_cases = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_cases)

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


CheckedTrees = _cases.planted_tree_cases(CHECKER, CLEAN, PLANTED)


if __name__ == "__main__":
    unittest.main()
