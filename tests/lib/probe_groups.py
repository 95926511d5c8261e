"""Runs one named group of checks over a probe program as a unittest test.
A failed check() is reported as a subtest and the group goes on, so one run
lists every failure.

usage of a script: SCRIPT --probe PROBE --fixtures DIR --sanitized 0|1 GROUP
"""
import argparse
import sys
import unittest

from temp_folder import temp_folder

_case = None


def check(cond, what):
    with _case.subTest(what):
        _case.assertTrue(cond, what)


def main(groups, tmp_prefix, start):
    """Parses the arguments, then runs the named group after start(args, tmp)
    has seen them and a fresh temporary folder; returns the exit status."""
    p = argparse.ArgumentParser()
    p.add_argument("--probe", required=True)
    p.add_argument("--fixtures", required=True)
    p.add_argument("--sanitized", default="0")
    p.add_argument("group", choices=sorted(groups))
    args = p.parse_args()
    args.sanitized = args.sanitized in ("1", "ON", "TRUE", "true", "on")

    class Group(unittest.TestCase):
        def setUp(self):
            global _case
            _case = self
            start(args, temp_folder(self, tmp_prefix))

        def test_group(self):
            groups[args.group]()

    Group.__name__ = args.group
    result = unittest.TextTestRunner(verbosity=2).run(unittest.TestSuite([Group("test_group")]))
    return 0 if result.wasSuccessful() else 1
