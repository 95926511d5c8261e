"""Older configuration files end to end: the engine runs in console mode on
files in the sectioned layout (versions 2.1 and 3.0, and without a marker)
that tests/lib/legacy_config.py writes, indexes the folder they name, and
the search program finds a unique word on its page; a file that lacks a
required section ends the engine with exit status 3 and the reason."""
import os
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
from cgi_harness import run_cgi  # noqa: E402
import legacy_config  # noqa: E402
import results_site  # noqa: E402
from temp_folder import temp_folder  # noqa: E402

SEARCH = ENGINE = None
BASE = "http://www.example.test/old/"


class LegacyConfig(unittest.TestCase):
    def setUp(self):
        self.tmp = temp_folder(self, "vesk_legacy_")
        self.site = os.path.join(self.tmp, "site")
        os.makedirs(self.site)
        with open(os.path.join(self.site, "page.html"), "w") as f:
            f.write("<html><head><title>Old config page</title></head><body><p>xenopuslegacy</p></body></html>\n")

    def run_file(self, name, marker, line_end="\n", **extra):
        out = os.path.join(self.tmp, "out-" + name)
        os.makedirs(out)
        values = legacy_config.site_config(self.site, out, BASE, **extra)
        path = os.path.join(self.tmp, name + ".vcfg")
        legacy_config.write(path, values, marker, line_end)
        result = results_site.run_engine(ENGINE, self.tmp, path)
        return result.returncode, result.stdout.decode("utf-8", "replace"), out

    def search(self, out, word):
        r = run_cgi(SEARCH, out, query=urllib.parse.urlencode({"vesk_query": word}))
        self.assertEqual(r.status, 0, r.stderr)
        return r.text

    def test_each_version_indexes_the_folder_it_names(self):
        for name, marker, line_end in (("v30", "__3_0", "\n"), ("v21", "__2_1", "\n"), ("plain", "", "\n"),
                                        ("crlf", "__3_0", "\r\n")):
            with self.subTest(name):
                status, log, out = self.run_file(name, marker, line_end)
                self.assertEqual(status, 0, log[-2000:])
                self.assertIn("Indexing completed", log)
                self.assertIn("Old config page", self.search(out, "xenopuslegacy"))
                self.assertIn(BASE + "page.html", self.search(out, "xenopuslegacy"))

    def test_a_missing_required_section_ends_the_engine(self):
        out = os.path.join(self.tmp, "out-bad")
        os.makedirs(out)
        values = legacy_config.site_config(self.site, out, BASE)
        del values["BASEURL"]
        path = os.path.join(self.tmp, "bad.vcfg")
        legacy_config.write(path, values)
        result = results_site.run_engine(ENGINE, self.tmp, path)
        log = result.stdout.decode("utf-8", "replace")
        self.assertEqual(result.returncode, 3, log[-2000:])
        self.assertIn("Could not find expected [BASEURL] section.", log)


if __name__ == "__main__":
    e2e_main.main(globals(), "search", "engine")
