#!/usr/bin/env python3
"""Converters kept in bounds: an offline run of the real engine whose PDF
converter is tests/tools/unruly_converter.py. A converter that hangs is
stopped at the time-out, one that floods its output file at the size limit,
one that floods standard output fills no log, and a child it starts in a
session of its own does not outlive its file; the run ends, the other files
are indexed and nothing is left running or on disk.

usage: converter_containment_test.py --engine E --search S --tools TESTS_TOOLS
"""
import os
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
from cgi_harness import run_cgi  # noqa: E402
from results_site import run_engine  # noqa: E402
from temp_folder import run_folders, temp_folder  # noqa: E402

ARGS = None
BASE_URL = "http://unruly.example.test/"
LIMIT = 1024 * 1024
TIMEOUT_MS = 3000


def write_config(path, site, out, app):
    lines = [
        "__7_01004 for Linux",
        "#STARTDIR:" + site, "#BASEURL:" + BASE_URL, "#OUTDIR:" + out, "#APPDATAPATH:" + app,
        "#CURRENTMODE:0", "#OUTPUT:CGI", "#OUTPUT_OS:4", "#USE-UTF8:1", "#CODEPAGE:65001",
        "#INDEXOPTIONS:METADESC|CONTENT|TITLE|KEYWORDS|FILENAME|LINKTEXT|ALTTEXT|URLPATH|",
        "#LOGOPTIONS:INDEXED|SKIPPED|FILTERED|INIT|FILEIO|PLUGIN|INFO|ERROR|WARNING|SUMMARY|",
        "#MAXPAGES_LIMIT:1000", "#MAXWORDS_LIMIT:100000", "#MAXFILESIZE_LIMIT:%d" % LIMIT,
        "#PLUGINUSETIMEOUT:1", "#PLUGINTIMEOUTVALUE:%d" % TIMEOUT_MS,
        "#EXTENSIONS_START", ".pdf|FILETYPE:5", ".txt|FILETYPE:1", "#EXTENSIONS_END",
    ]
    with open(path, "w") as f:
        f.write("\r\n".join(lines) + "\r\n")


def orphans(marker):
    """Processes whose arguments hold "unruly-orphan" and the marker."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if b"unruly-orphan" in args and marker.encode() in args:
            found.append(int(pid))
    return found


class ConverterContainment(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = temp_folder(cls, "vesk_unruly_")
        cls.site, cls.out = run_folders(cls.tmp)
        app = os.path.join(cls.tmp, "app")
        os.makedirs(os.path.join(app, "plugins"))
        name = "pdftotext_x64" if os.path.basename(ARGS.engine) == "VeskEngine64" else "pdftotext"
        os.symlink(os.path.join(ARGS.tools, "unruly_converter.py"), os.path.join(app, "plugins", name))
        for file, text in (("a_hang.pdf", "hang"), ("b_floodfile.pdf", "floodfile"),
                           ("c_floodout.pdf", "floodout"), ("d_setsid.pdf", "setsid orphanparentword"),
                           ("e_fine.pdf", "fine finepdfword"), ("plain.txt", "plaintextword")):
            with open(os.path.join(cls.site, file), "w") as f:
                f.write(text + "\n")
        config = os.path.join(cls.tmp, "unruly.vcfg")
        write_config(config, cls.site, cls.out, app)
        started = time.monotonic()
        result = run_engine(ARGS.engine, cls.tmp, config)
        cls.seconds = time.monotonic() - started
        cls.log = result.stdout.decode("utf-8", "replace")
        cls.status = result.returncode

    @classmethod
    def tearDownClass(cls):
        for pid in orphans(cls.site):
            os.kill(pid, 9)

    def found(self, word):
        return run_cgi(ARGS.search, self.out, query="vesk_query=" + urllib.parse.quote(word)).text

    def test_run_ends_and_its_log_stays_small(self):
        self.assertEqual(self.status, 0, self.log[-3000:])
        self.assertLess(self.seconds, 20)
        self.assertLess(len(self.log), 100000, self.log[:3000])
        self.assertIn("Indexing completed", self.log)

    def test_each_misbehaviour_is_stopped_and_logged(self):
        site = self.site
        for line in ("[PDF plugin error] Converter stopped after %d ms (%s/a_hang.pdf)" % (TIMEOUT_MS, site),
                     "[PDF plugin error] Converter stopped: its output exceeds max file size (%d bytes) "
                     "(%s/b_floodfile.pdf)" % (LIMIT, site),
                     "[PDF plugin error] unruly line one",
                     "[PDF plugin error] unruly line two"):
            with self.subTest(line):
                self.assertEqual(self.log.count(line), 1, self.log[-4000:])
        self.assertNotIn("b_floodfile.pdf", self.found("floodfileword"))

    def test_no_child_outlives_its_file(self):
        self.assertEqual(orphans(self.site), [])
        # The converter that left the child still converted its file.
        self.assertIn("d_setsid.pdf", self.found("orphanparentword"))

    def test_other_files_are_indexed_and_nothing_is_left_on_disk(self):
        self.assertIn("e_fine.pdf", self.found("finepdfword"))
        self.assertIn("plain.txt", self.found("plaintextword"))
        self.assertEqual([n for n in os.listdir(self.out) if n.startswith("vesk_plugin")], [])
        sizes = {os.path.join(d, n): os.path.getsize(os.path.join(d, n))
                 for d, _s, names in os.walk(self.tmp) for n in names if n != "search.cgi"}
        self.assertLess(sum(sizes.values()), 2 * LIMIT, sizes)


if __name__ == "__main__":
    ARGS, rest = e2e_main.parse(None, "engine", "search", "tools")
    e2e_main.run_tests(rest)
