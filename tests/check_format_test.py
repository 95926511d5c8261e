#!/usr/bin/env python3
"""scripts/check-format over a small repository of its own: the changed
files against main by default, every source with --all.

usage: check_format_test.py REPOSITORY
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

REPOSITORY = None
FORMATTED = "int Sum(int a, int b) { return a + b; }\n"
UNFORMATTED = "int  Sum( int a,int b ){return a+b;}\n"


def git(root, *args):
    subprocess.run(["git", "-C", root, *args], check=True, capture_output=True)


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


@unittest.skipIf(shutil.which("clang-format") is None, "clang-format is not installed")
class CheckFormat(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)
        os.makedirs(os.path.join(self.root, "scripts"))
        shutil.copy(os.path.join(REPOSITORY, "scripts/check-format"), os.path.join(self.root, "scripts"))
        shutil.copy(os.path.join(REPOSITORY, ".clang-format"), self.root)
        git(self.root, "init", "-q", "-b", "main")
        git(self.root, "config", "user.email", "t@example.invalid")
        git(self.root, "config", "user.name", "t")
        write(self.root, "engine/core/old.cpp", UNFORMATTED)  # left as it was: only --all sees it
        write(self.root, "search/good.cpp", FORMATTED)
        write(self.root, "resources/notes.txt", UNFORMATTED)  # not a source
        git(self.root, "add", "-A")
        git(self.root, "commit", "-qm", "start")
        git(self.root, "checkout", "-qb", "work")

    def run_check(self, *args):
        return subprocess.run([os.path.join(self.root, "scripts/check-format"), *args],
                              capture_output=True, text=True)

    def test_unchanged_branch_passes_and_all_finds_the_old_file(self):
        result = self.run_check()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        result = self.run_check("--all")
        self.assertEqual(result.returncode, 1)
        self.assertIn("--- engine/core/old.cpp", result.stdout)
        self.assertNotIn("good.cpp", result.stdout)
        self.assertIn("1 of 2 file(s)", result.stderr)

    def test_changed_files_are_checked_committed_or_not(self):
        cases = [
            ("committed", "search/good.cpp", True),
            ("uncommitted", "layout/new.h", False),
            ("untracked", "docxtract/fresh.cpp", None),
        ]
        for name, rel, commit in cases:
            with self.subTest(name):
                self.setUp()
                write(self.root, rel, UNFORMATTED)
                if commit is not None:
                    git(self.root, "add", "-A")
                    if commit:
                        git(self.root, "commit", "-qm", "change")
                result = self.run_check()
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"--- {rel}", result.stdout)
                self.assertNotIn("old.cpp", result.stdout)
                write(self.root, rel, FORMATTED)
                self.assertEqual(self.run_check().returncode, 0)

    def test_a_removed_file_is_not_checked(self):
        os.remove(os.path.join(self.root, "engine/core/old.cpp"))
        result = self.run_check()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    REPOSITORY = sys.argv[1]
    unittest.main(argv=sys.argv[:1])
