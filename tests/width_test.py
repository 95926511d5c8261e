#!/usr/bin/env python3
"""The engine's two widths: files past 32 bits are never read, and the 32-bit
and 64-bit engines write the same index for the same folder.

usage: width_test.py --engine E --example VCFG --site FOLDER [--other-dist DIST]

--other-dist names the program folder of the other width's build; without
it the comparison is skipped.
"""
import os
import shutil
import sys
import types
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
import engine_run  # noqa: E402
import vesk_frontend as vf  # noqa: E402
from cgi_harness import run_cgi  # noqa: E402
from temp_folder import temp_folder  # noqa: E402

ARGS = None


def write_config(example, path, site, out, output_os):
    engine_run.write_config(example, path, {"#STARTDIR:": site, "#OUTDIR:": out,
                                            "#OUTPUT_OS:": "%d" % output_os})


def run_engine(engine, udp, config):
    return engine_run.run_engine(engine, udp, config, timeout=300)


def index(engine, site, work, name, output_os=4):
    out = os.path.join(work, name)
    os.makedirs(out)
    udp = os.path.join(work, name + "-udp")
    os.makedirs(udp)
    config = os.path.join(work, name + ".vcfg")
    write_config(ARGS.example, config, site, out, output_os)
    result = run_engine(engine, udp, config)
    return out, result.returncode, result.stdout.decode("utf-8", "replace")


def finds(out, word):
    r = run_cgi(os.path.join(out, "search.cgi"), types.SimpleNamespace(path=out),
                query="vesk_query=" + word + "&vesk_xml=1")
    return r.status == 0 and "<item>" in r.text


class Width(unittest.TestCase):
    def setUp(self):
        self.work = temp_folder(self, "vesk_width_")
        self.site = os.path.join(self.work, "site")
        shutil.copytree(ARGS.site, self.site, symlinks=True)

    def test_files_past_32_bits_are_skipped_unread(self):
        # Sparse: no disk space, but sizes whose low 32 bits look small.
        for name, size in (("huge.html", 4 * 1024 ** 3 + 100), ("big.html", 3 * 1024 ** 3)):
            with open(os.path.join(self.site, name), "wb") as f:
                f.truncate(size)
        out, status, log = index(ARGS.engine, self.site, self.work, "out")
        self.assertEqual(status, 0, log[-3000:])
        for name in ("huge.html", "big.html"):
            self.assertIn("Skipping %s (Max. file size limit reached)" % os.path.join(self.site, name), log)
        self.assertTrue(finds(out, "front"), log[-3000:])

    def test_both_widths_write_the_same_index(self):
        if not ARGS.other_dist:
            self.skipTest("no program folder of the other width")
        other = os.path.join(ARGS.other_dist, vf.engine_file(ARGS.other_dist))
        mine, status, log = index(ARGS.engine, self.site, self.work, "mine")
        self.assertEqual(status, 0, log[-3000:])
        theirs, status, log = index(other, self.site, self.work, "theirs")
        self.assertEqual(status, 0, log[-3000:])
        names = sorted(n for n in os.listdir(mine) if n.startswith("vesk_") and n.endswith(".vdat"))
        self.assertIn("vesk_dictionary.vdat", names)
        self.assertEqual(names, sorted(n for n in os.listdir(theirs) if n.startswith("vesk_") and n.endswith(".vdat")))
        for name in names:
            with open(os.path.join(mine, name), "rb") as a, open(os.path.join(theirs, name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)

        def settings(folder):
            with open(os.path.join(folder, "settings.vdat"), "rb") as f:
                return f.read().split(b"\n")
        a, b = settings(mine), settings(theirs)
        self.assertEqual(len(a), len(b))
        differ = [x for x, y in zip(a, b) if x != y]
        self.assertEqual(len(differ), 1, differ)
        self.assertTrue(differ[0].startswith(b"Version"), differ)
        # Each output folder's search program (the same Linux64 one) answers.
        self.assertTrue(finds(mine, "front"))
        self.assertTrue(finds(theirs, "front"))

    def test_32_bit_search_program_answers(self):
        # OUTPUT_OS 1 deploys the 32-bit search program as search.cgi.
        folder = os.path.dirname(os.path.abspath(ARGS.engine))
        program = os.path.join(folder, "scripts", "CGI", "Linux_search.cgi")
        if not os.path.isfile(program):
            self.skipTest("no 32-bit search program in the program folder")
        out, status, log = index(ARGS.engine, self.site, self.work, "linux32", output_os=1)
        self.assertEqual(status, 0, log[-3000:])
        with open(os.path.join(out, "search.cgi"), "rb") as f:
            head = f.read(5)
        self.assertEqual(head, b"\x7fELF\x01")  # an ELF file of 32-bit class
        self.assertTrue(finds(out, "front"), log[-3000:])


if __name__ == "__main__":
    ARGS, rest = e2e_main.parse(None, "engine", "example", "site", optional=("other-dist",))
    e2e_main.run_tests(rest)
