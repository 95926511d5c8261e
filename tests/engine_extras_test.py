"""Spelling suggestions, recommended links and the search log over the
engine's own output: an offline run of the real engine over the garden site
(tests/fixtures/results/site) with spelling, logging and one recommended
link on, then the real search program over that output folder."""
import os
import re
import shutil
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
from cgi_harness import run_cgi  # noqa: E402
import results_site  # noqa: E402
from search_log import entry, read_log_line  # noqa: E402
from temp_folder import temp_folder  # noqa: E402

SEARCH = ENGINE = FIXTURES = EXAMPLE = None
SHOP = "http://www.example.test/shop/seeds.html"
LOG = os.path.join("logs", "garden.log")
# Added to the example configuration; a later key wins over the example's.
EXTRA_CONFIG = [
    "#SPELLING:1",
    "#LOGGING:1",
    "#LOGGING_FILE:./" + LOG,
    "#RECOMMENDED_START:",
    "seeds;seed swap",
    SHOP,
    "Seed shop",
    "Seeds for the club beds.",
    "",  # no image
    "#RECOMMENDED_END",
]


class EngineExtras(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = temp_folder(cls, "vesk_engine_extras_")
        site, out = os.path.join(cls.tmp, "site"), os.path.join(cls.tmp, "out")
        shutil.copytree(os.path.join(FIXTURES, "results", "site"), site)
        os.makedirs(out)
        config = os.path.join(cls.tmp, "extras.vcfg")
        results_site.write_config(EXAMPLE, config, site, out, EXTRA_CONFIG)
        result = results_site.run_engine(ENGINE, cls.tmp, config)
        written = [n for n in ("vesk_spelling.vdat", "vesk_recommended.vdat", "settings.vdat")
                   if os.path.isfile(os.path.join(out, n))]
        if result.returncode != 0 or len(written) != 3:
            raise RuntimeError("engine run: exit status %d, wrote %s:\n%s" % (
                result.returncode, written, result.stdout.decode("utf-8", "replace")[-3000:]))
        # The site's administrator makes the log folder; the engine does not.
        os.mkdir(os.path.join(out, "logs"))
        cls.out = out

    def search(self, query, **params):
        r = run_cgi(SEARCH, self.out, query=urllib.parse.urlencode(dict(vesk_query=query, **params)),
                    remote_addr="10.0.0.2", script_name="/cgi-bin/search.cgi")
        self.assertEqual(r.status, 0, r.stderr)
        return r.text

    def test_did_you_mean_from_the_engine_spelling_file(self):
        # Each misspelling shares its Double Metaphone key with an indexed
        # word; the suggestion shows the word's first written form.
        cases = [("gardn", "Garden"), ("compst", "Compost"), ("kompost", "Compost")]
        for query, word in cases:
            with self.subTest(query):
                page = self.search(query)
                m = re.search(r'<div class="suggestion"><br />Did you mean <a href="([^"]*)">([^<]*)</a>', page)
                self.assertTrue(m, page)
                self.assertEqual(m.group(2), word)
                self.assertIn("vesk_query=%s&amp;" % word, m.group(1))
        # A word that is indexed often enough is not weak: no suggestion.
        self.assertNotIn("Did you mean", self.search("garden"))

    def test_recommended_link_from_the_engine_file(self):
        for query in ("seeds", "seed swap"):
            with self.subTest(query):
                page = self.search(query)
                block = re.search(r'<div class="recommend_title"><a href="([^"]*)" >(.*?)</a>', page)
                self.assertTrue(block, page)
                # The title's query words are highlighted.
                self.assertEqual((block.group(1), re.sub(r"<[^>]*>", "", block.group(2))), (SHOP, "Seed shop"))
        self.assertNotIn(SHOP, self.search("compost"))
        rss = self.search("seeds", vesk_xml=1)
        self.assertIn("<vesk:recommended>\n<title>Seed shop</title>\n<link>%s</link>\n" % SHOP, rss)

    def test_one_search_appends_one_line_the_engine_reads(self):
        path = os.path.join(self.out, LOG)
        before = b""
        if os.path.exists(path):  # the other tests' searches
            with open(path, "rb") as f:
                before = f.read()
        self.search("Seeds", vesk_page=1)
        with open(path, "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(before))
        line = data[len(before):]
        self.assertEqual(line.count(b"\r\n"), 1, line)
        tokens, rest = read_log_line(line)
        self.assertEqual(rest, b"")
        _date, client, query, matches, page = entry(tokens)
        # One page holds the word; the recommended link is shown once.
        self.assertEqual((client, query, matches, page), (b"10.0.0.2", b"seeds", 1, 1))
        self.assertEqual(tokens[-1], b"Rec = 1")


if __name__ == "__main__":
    e2e_main.main(globals(), "search", "engine", "fixtures", "example")
