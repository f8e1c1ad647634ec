#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs scripts/check-layering.py on small trees: a clean one that passes, and the same tree with one
planted break of each rule, which must be the one thing reported."""
import importlib.util
import pathlib
import unittest

_spec = importlib.util.spec_from_file_location("planted_tree_cases",
                                               pathlib.Path(__file__).with_name("planted-tree-cases.py"))
_cases = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_cases)

CHECKER = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layering.py"

# A tree that keeps every rule, and uses what each rule allows: root-named includes in both forms,
# the SDK and platform headers above the portable folders, a forward declaration of a type no folder
# defines and of a lower layer's type, a commented-out include and declaration, links down the
# table, folders without sources and a build tree outside the table.
CLEAN = {
    "CMakeLists.txt": "add_subdirectory(core)\n",
    "cmake/vst3-sdk.cmake": "add_library(vkx_vst3sdk STATIC ${SDK_SOURCES})\n",
    "core/CMakeLists.txt": "add_library(vkx_core STATIC constants.cpp)\n",
    "core/constants.h": "#pragma once\nnamespace kx {\nstruct Constants {\n    int rate;\n};\n}\n",
    "core/constants.cpp": '#include "core/constants.h"\n',
    "dsp/CMakeLists.txt": "add_library(vkx_dsp STATIC gain.cpp)\ntarget_link_libraries(vkx_dsp PUBLIC PkgConfig::FFTW3F)\n",
    "dsp/gain.cpp": '#include "dsp/gain.h"\n#include <cmath>\n#include <immintrin.h>\n'
                    '// #include "editor/view.h" and "class View;" stay comments\n'
                    'const char* kName = "class View;";\n',
    "dsp/gain.h": "#pragma once\nstruct Gain : public Base {\n    float db;\n};\n",
    "parameters/CMakeLists.txt": "add_library(vkx_parameters STATIC block.cpp)\n"
                                 "target_link_libraries(vkx_parameters PUBLIC vkx_dsp)\n",
    "parameters/block.cpp": "#include <dsp/gain.h>\n#include <core/constants.h>\n#include <vector>\n",
    "ui-size/CMakeLists.txt": "add_library(vkx_ui_size STATIC registry.cpp)\n"
                              "target_link_libraries(vkx_ui_size\n  PUBLIC vkx_core  # the constants\n)\n",
    "ui-size/registry.h": '#pragma once\n#include "core/constants.h"\n'
                          "namespace Steinberg::Vst { class EditController; }\n"
                          "class SizeView {\npublic:\n    virtual void resize() = 0;\n};\n",
    "ui-size/registry.cpp": '#include "ui-size/registry.h"\n',
    "editor/CMakeLists.txt": "add_library(vkx_editor STATIC view.cpp)\n"
                             "target_link_libraries(vkx_editor PUBLIC vkx_ui_size vkx_dsp vkx_vst3sdk PRIVATE X11::X11)\n",
    "editor/view.h": "#pragma once\n#include <ui-size/registry.h>\n#include \"pluginterfaces/gui/iplugview.h\"\n"
                     "#include <X11/Xlib.h>\n#include <windows.h>\nstruct Gain;\n"
                     "class View final : public SizeView {\n    void resize() override;\n};\n",
    "editor/view.cpp": '#include "editor/view.h"\n',
    "tests/editor/view-test.cpp": '#include "editor/view.h"\n#include "dsp/gain.h"\n',
    "Resources/index.html": "<!doctype html>\n",
    "scripts/tool.py": "print('x')\n",
    "build/CMakeFiles/CompilerId.cpp": '#include "editor/view.h"\n',
}

# (what is planted, the files it writes over the clean tree, the path:line and text reported)
PLANTED = [
    ("an angled include up the layers", {"dsp/gain.cpp": "#include <editor/view.h>\n"},
     "dsp/gain.cpp:1: dsp/ must not include editor/view.h"),
    ("a quoted include up the layers", {"ui-size/registry.cpp": '#include "ui-size/registry.h"\n#include "editor/view.h"\n'},
     "ui-size/registry.cpp:2: ui-size/ must not include editor/view.h"),
    ("an include not named from the root", {"ui-size/registry.cpp": '#include "registry.h"\n'},
     "ui-size/registry.cpp:1: 'registry.h' is not named from the tree's root"),
    ("a folder of sources outside the table", {"gui/panel.cpp": "int panel;\n"},
     "gui/panel.cpp:1: gui/ holds sources but is not in the layering table"),
    ("a source at the tree's root", {"main.cpp": "int main() {}\n"},
     "main.cpp:1: a source at the tree's root belongs to no layer"),
    ("an SDK header in the DSP", {"dsp/gain.cpp": '#include <cmath>\n#include "pluginterfaces/base/ftypes.h"\n'},
     "dsp/gain.cpp:2: dsp/ must not include the VST3 SDK header pluginterfaces/base/ftypes.h"),
    ("an SDK header in the parameters", {"parameters/block.cpp": "#include <base/source/fobject.h>\n"},
     "parameters/block.cpp:1: parameters/ must not include the VST3 SDK header base/source/fobject.h"),
    ("a Windows header in the parameters", {"parameters/block.cpp": "#include <vector>\n#include <Windows.h>\n"},
     "parameters/block.cpp:2: parameters/ must not include the platform header Windows.h"),
    ("a POSIX header in the DSP", {"dsp/gain.h": "#pragma once\n#include <unistd.h>\n"},
     "dsp/gain.h:2: dsp/ must not include the platform header unistd.h"),
    ("a platform folder's header in the DSP", {"dsp/gain.h": "#pragma once\n#include <sys/mman.h>\n"},
     "dsp/gain.h:2: dsp/ must not include the platform header sys/mman.h"),
    ("an X11 header in the parameters", {"parameters/block.cpp": "#include <X11/Xlib.h>\n"},
     "parameters/block.cpp:1: parameters/ must not include the platform header X11/Xlib.h"),
    ("a link up the layers", {"core/CMakeLists.txt": "add_library(vkx_core STATIC constants.cpp)\n"
                                                     "target_link_libraries(vkx_core PUBLIC vkx_ui_size)\n"},
     "core/CMakeLists.txt:2: core/'s vkx_core must not link vkx_ui_size of ui-size/"),
    ("a link up the layers over several lines",
     {"dsp/CMakeLists.txt": "add_library(vkx_dsp STATIC gain.cpp)\n"
                            "# target_link_libraries(vkx_dsp PUBLIC vkx_editor) would be wrong\n"
                            "target_link_libraries(vkx_dsp\n  PUBLIC PkgConfig::FFTW3F  # the FFT\n"
                            "  PRIVATE $<$<CONFIG:Debug>:debug-tools> vkx_parameters)\n"},
     "dsp/CMakeLists.txt:3: dsp/'s vkx_dsp must not link vkx_parameters of parameters/"),
    ("a link to the SDK from the DSP", {"dsp/CMakeLists.txt": "add_library(vkx_dsp STATIC gain.cpp)\n"
                                                              "target_link_libraries(vkx_dsp PRIVATE vkx_vst3sdk)\n"},
     "dsp/CMakeLists.txt:2: dsp/'s vkx_dsp must not link the VST3 SDK's vkx_vst3sdk"),
    ("a platform library in the parameters",
     {"parameters/CMakeLists.txt": "add_library(vkx_parameters STATIC block.cpp)\n"
                                   "if(WIN32)\n  target_link_libraries(vkx_parameters PRIVATE user32)\nendif()\n"},
     "parameters/CMakeLists.txt:3: parameters/'s vkx_parameters must not link the platform library user32"),
    ("a forward declaration of a higher layer's type",
     {"ui-size/registry.h": "#pragma once\nnamespace kx {\nclass View;\n}\n"},
     "ui-size/registry.h:3: ui-size/ declares View, a type of editor/, which it must not use"),
    ("a forward declaration on the line of its namespace",
     {"dsp/gain.h": "#pragma once\nnamespace kx { struct Constants; }\n"},
     "dsp/gain.h:2: dsp/ declares Constants, a type of core/, which it must not use"),
]


CheckedTrees = _cases.planted_tree_cases(CHECKER, CLEAN, PLANTED)


if __name__ == "__main__":
    unittest.main()
