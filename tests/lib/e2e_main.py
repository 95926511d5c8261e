"""The common start of the end-to-end scripts: the path options their ctest
entries give (--engine, --search, --example ...) and unittest over the rest
of the command line (a test class or method, or nothing for all).

    if __name__ == "__main__":
        e2e_main.main(globals(), "engine", "search", optional=("fixtures",))

sets the script's globals ENGINE, SEARCH and FIXTURES and runs its tests;
a script that must look around first (a tool that may be missing) calls
parse() and run_tests() itself.
"""
import argparse
import sys
import unittest


def parse(into=None, *required, optional=(), switches=(), positional=(), extend=None):
    """Reads --NAME VALUE for each name of required (each must be given)
    and optional, a bare --NAME for each of switches, and one plain value
    for each name of positional, in order; extend(parser) may add more. When into (a script's globals()) is given, each value also
    becomes its global NAME in upper case ('-' read as '_'). Answers
    (args, rest): rest is left for unittest."""
    parser = argparse.ArgumentParser()
    for name in required:
        parser.add_argument("--" + name, required=True)
    for name in optional:
        parser.add_argument("--" + name)
    for name in switches:
        parser.add_argument("--" + name, action="store_true")
    for name in positional:
        parser.add_argument(name)
    if extend is not None:
        extend(parser)
    args, rest = parser.parse_known_args()
    if into is not None:
        for key, value in vars(args).items():
            into[key.upper()] = value
    return args, rest


def run_tests(rest, verbosity=2):
    """Runs the script's tests that rest names (all when it names none) and
    exits: status 0 when they passed, 1 otherwise."""
    unittest.main(module="__main__", argv=[sys.argv[0], *rest], verbosity=verbosity)


def main(into, *required, optional=(), switches=(), positional=()):
    """parse(into, ...), then run_tests on the rest."""
    _args, rest = parse(into, *required, optional=optional, switches=switches, positional=positional)
    run_tests(rest)


class Checks:
    """For a test class whose test checks many things of one run:
    expect() reports a failed check as a subtest and goes on, so one run
    lists every failure; lines (a log) are shown with it."""

    def expect(self, cond, what, lines=None):
        with self.subTest():
            if not cond:
                self.fail(what + ("" if lines is None else "\n  log:\n    " + "\n    ".join(lines)))
