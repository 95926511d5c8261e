"""Sitemaps, the search log and autocomplete data end to end.

Run 1 of the real engine indexes a generated folder for the CGI platform
with logging, sitemaps and autocomplete on; the search program answers
searches and logs them; run 2 imports that log, by path and over HTTP from
the static test server, and a 404 server with credentials in its URL shows
that a failed download writes the rest, leaves no temporary file and logs
no password."""
import glob
import os
import sys
import unittest
import urllib.parse
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
from cgi_harness import run_cgi  # noqa: E402
import results_site  # noqa: E402
import test_servers  # noqa: E402
from temp_folder import temp_folder  # noqa: E402

SEARCH = ENGINE = EXAMPLE = None
NS = "{http://www.sitemaps.org/schemas/sitemap/0.9}"

# name -> (title, unique word)
PAGES = {
    "beds.html": ("Garden beds", "quillbed"),
    "sheds.html": ("Garden sheds", "marmoshed"),
    "paths/gravel.html": ("Gravel paths", "xerusgravel"),
    "odd & 'quoted'.html": ("Odd name", "vireoodd"),
}
LOG = "logs/search.log"
SUGGESTIONS = ["gravel", "Seed swap"]  # the first is a base word of the page titles


def config_lines(import_url=None):
    lines = ["#LOGGING:1", "#LOGGING_FILE:./" + LOG, "#SITEMAP_XML:1", "#SITEMAP_TXT:1",
             "#SITEMAP_BASEURL:" + results_site.BASE_URL, "#USEAUTOCOMPLETE:1",
             "#AUTOCOMPLETE_USEPAGETITLE:1", "#AUTOCOMPLETE_START:"] + SUGGESTIONS + ["#AUTOCOMPLETE_END"]
    if import_url is not None:
        lines += ["#USEAUTOCOMPLETE_IMPORT:1", "#AUTOCOMPLETE_IMPORTNUM:10", "#AUTOCOMPLETE_IMPORTURL:" + import_url]
    return lines


class SearchLogs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = temp_folder(cls, "vesk_search_logs_")
        cls.site = os.path.join(cls.tmp, "site")
        cls.out = os.path.join(cls.tmp, "out")
        for name, (title, word) in PAGES.items():
            path = os.path.join(cls.site, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write("<html><head><title>%s</title></head><body><p>%s garden tools</p></body></html>\n"
                        % (title, word))
        os.makedirs(cls.out)
        cls.log1 = cls.run_engine("run1")
        cls.autocomplete1 = cls.read("vesk_autocomplete.vdat")
        # The site's administrator makes the log folder; the engine does not.
        os.mkdir(os.path.join(cls.out, "logs"))
        for _ in range(3):
            cls.search("garden")
        cls.search("garden", vesk_page="2")
        cls.search("zzqqxxnothing")

    @classmethod
    def run_engine(cls, name, import_url=None):
        config = os.path.join(cls.tmp, name + ".vcfg")
        results_site.write_config(EXAMPLE, config, cls.site, cls.out, config_lines(import_url))
        result = results_site.run_engine(ENGINE, cls.tmp, config)
        text = result.stdout.decode("utf-8", "replace")
        if result.returncode != 0 or "Indexing completed" not in text:
            raise RuntimeError("engine run %s failed:\n%s" % (name, text[-3000:]))
        return text

    @classmethod
    def read(cls, name):
        with open(os.path.join(cls.out, name), "rb") as f:
            return f.read()

    @classmethod
    def search(cls, query, **params):
        r = run_cgi(SEARCH, cls.out, query=urllib.parse.urlencode(dict(vesk_query=query, **params)),
                    remote_addr="10.0.0.9", script_name="/cgi-bin/search.cgi")
        assert r.status == 0, r.stderr
        return r.text

    def page_urls(self):
        return {results_site.BASE_URL + urllib.parse.quote(name, safe="/&'") for name in PAGES}

    def test_run_1_sitemaps_list_every_page(self):
        root = ET.fromstring(self.read("sitemap.xml"))
        locs = {e.text for e in root.iter(NS + "loc")}
        self.assertEqual(locs, self.page_urls())
        index = ET.fromstring(self.read("sitemap_index.xml"))
        self.assertEqual([e.text for e in index.iter(NS + "loc")], [results_site.BASE_URL + "sitemap.xml"])
        self.assertEqual(set(self.read("urllist.txt").decode().splitlines()), self.page_urls())

    def test_run_2_imports_the_log_by_path_and_over_http(self):
        # The title word is listed as written; the suggestion equal to its
        # base word is not listed again, the other one is.
        self.assertIn(b"\nGravel\n", self.autocomplete1)
        self.assertNotIn(b"gravel\n", self.autocomplete1)
        self.assertTrue(self.autocomplete1.endswith(b"\nSeed swap\n"), self.autocomplete1)
        expected = self.autocomplete1 + b"garden\n"
        self.run_engine("by-path", os.path.join(self.out, LOG))
        self.assertEqual(self.read("vesk_autocomplete.vdat"), expected)
        server, port = test_servers.start("static", self.out)
        try:
            log = self.run_engine("over-http", "http://127.0.0.1:%d/%s" % (port, LOG))
        finally:
            server.shutdown()
            server.server_close()
        self.assertIn("Downloading log file from website", log)
        self.assertEqual(self.read("vesk_autocomplete.vdat"), expected)
        self.assertEqual(glob.glob(os.path.join(self.out, "*.tmp")), [])
        ac = self.search("gar", vesk_ac="1")
        self.assertIn("garden", ac)
        for name, (title, word) in PAGES.items():
            self.assertIn(title, self.search(word), word)

    def test_a_failed_download_writes_the_rest_and_logs_no_password(self):
        server, port = test_servers.start("404")
        try:
            log = self.run_engine("missing", "http://keeper:s3cretword@127.0.0.1:%d/%s" % (port, LOG))
        finally:
            server.shutdown()
            server.server_close()
        self.assertIn("Failed to download log file to include in autocomplete file.", log)
        self.assertIn("Created autocomplete file (vesk_autocomplete.vdat)", log)
        self.assertEqual(self.read("vesk_autocomplete.vdat"), self.autocomplete1)
        self.assertEqual(glob.glob(os.path.join(self.out, "*.tmp")), [])
        self.assertNotIn("s3cretword", log)
        for path in glob.glob(os.path.join(self.tmp, "temp", "*.txt")):
            with open(path, "rb") as f:
                self.assertNotIn(b"s3cretword", f.read(), path)


if __name__ == "__main__":
    e2e_main.main(globals(), "search", "engine", "example")
