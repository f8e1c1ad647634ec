#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The cases both tree checkers are held to: a small clean tree passes, and the same tree with one
planted fault reports that fault and nothing else."""
import pathlib
import subprocess
import sys
import tempfile
import unittest


def run_checker(checker: pathlib.Path, root: pathlib.Path):
    result = subprocess.run([sys.executable, str(checker), str(root)], capture_output=True, text=True, check=False)
    return result.returncode, result.stdout.splitlines(), result.stderr


def write_tree(root: pathlib.Path, files):
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def planted_tree_cases(checker: pathlib.Path, clean, planted):
    """A test case class for a checker, a clean tree (path: text) and the planted faults
    (what is planted, the files it writes over the clean tree, the one line reported)."""

    class PlantedTreeCases(unittest.TestCase):
        def test_the_clean_tree_passes(self):
            with tempfile.TemporaryDirectory() as folder:
                write_tree(pathlib.Path(folder), clean)
                self.assertEqual(run_checker(checker, pathlib.Path(folder)), (0, [], ""))

        def test_each_planted_fault_is_the_one_thing_reported(self):
            for what, files, expected in planted:
                with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                    root = pathlib.Path(folder)
                    write_tree(root, clean)
                    write_tree(root, files)
                    self.assertEqual(run_checker(checker, root), (1, [expected], ""))

    return PlantedTreeCases

