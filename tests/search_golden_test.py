"""Golden pages of the search program for a table of queries over three
index folders: one written by the engine's offline run (the result-page
fixture site), one by the fixture writer (the benchmark's synthetic pages,
with categories and dates) and the basic fixture folder (stemming, variants
and spelling suggestions); and the benchmark's pages at 20,000 written by
the engine, answered alike with and without the dictionary's lookup file. The pages are compared whole, search time
aside, so a change in how the index files are read cannot change a byte of
what a request answers. `--update` rewrites tests/fixtures/golden/ (review
the diff).
"""
import os
import shutil
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "bench"))
import e2e_main  # noqa: E402
from cgi_harness import DataFolder, run_cgi  # noqa: E402
import results_site  # noqa: E402
from results_site import strip_timing  # noqa: E402
import search_bench  # noqa: E402
import index_fixture  # noqa: E402

SEARCH = FIXTURES = ENGINE = None
UPDATE = False
TEMPLATE = "<html><body>\n<!--VESKSEARCH-->\n</body></html>\n"

# The synthetic pages: 1/rank word frequencies, dates 15,000 s apart from
# 1500000000, categories page % 3.
SYNTHETIC_PAGES = 300
SYNTHETIC = [
    ("common", "vesk_query=w0"),
    ("rare", "vesk_query=w321"),
    ("any", "vesk_query=w1+w2&vesk_and=0"),
    ("all", "vesk_query=w1+w2&vesk_and=1"),
    ("pattern", "vesk_query=w12*"),
    ("pattern_inner", "vesk_query=w*9"),
    ("phrase", "vesk_query=%22w0+w1%22"),
    ("excluded", "vesk_query=w3+-w4"),
    ("sort_date", "vesk_query=w5&vesk_sort=1"),
    ("sort_date_ascending", "vesk_query=w5&vesk_sort=2"),
    ("page_2", "vesk_query=w0&vesk_per_page=10&vesk_page=2"),
    ("category", "vesk_query=w6&vesk_cat=1"),
    ("categories", "vesk_query=w6&vesk_cat[]=0&vesk_cat[]=2"),
    ("date_range", "vesk_query=w7&vesk_ltimefrom=1501000000&vesk_ltimeto=1503000000"),
    ("xml", "vesk_query=w8&vesk_xml=1&vesk_per_page=5"),
    ("no_match", "vesk_query=zzz"),
    ("empty", "vesk_query="),
]
BASIC = [
    ("word", "vesk_query=alpha"),
    ("variants", "vesk_query=bus"),
    ("pattern", "vesk_query=b*"),
    ("misspelt", "vesk_query=alfa"),
    ("xml", "vesk_query=alpha&vesk_xml=1"),
    ("any", "vesk_query=alpha+omega&vesk_and=0"),
]
ENGINE_QUERIES = [
    ("word", "vesk_query=garden"),
    ("pattern", "vesk_query=gard*"),
    ("phrase", "vesk_query=%22garden+club%22"),
    ("excluded", "vesk_query=garden+-compost"),
    ("sort_date", "vesk_query=garden&vesk_sort=1"),
    ("sort_date_ascending", "vesk_query=garden&vesk_sort=2"),
    ("page_2", "vesk_query=garden&vesk_per_page=2&vesk_page=2"),
    ("xml", "vesk_query=garden&vesk_xml=1"),
    ("misspelt", "vesk_query=gardn"),
    ("all", "vesk_query=garden+compost&vesk_and=1"),
]


def compare_pages(case, folder, prefix, queries, engine_written=False):
    for name, query in queries:
        with case.subTest(prefix + name):
            r = run_cgi(SEARCH, folder, query=query, script_name="/cgi-bin/search.cgi",
                        remote_addr="127.0.0.1")
            case.assertEqual(r.status, 0, r.stderr)
            got = strip_timing(r.text)
            path = os.path.join(FIXTURES, "golden", prefix + name + (".xml" if "vesk_xml=1" in query else ".html"))
            if UPDATE:
                with open(path, "w", encoding="utf-8") as f:
                    f.write(got)
            with open(path, encoding="utf-8") as f:
                expected = f.read()
            if engine_written and os.path.basename(ENGINE) == "VeskEngine":
                # The 32-bit engine's version text has no width mark.
                expected = expected.replace(") 64-bit-->", ")-->")
            case.assertEqual(got, expected)


class FixtureGolden(unittest.TestCase):
    def test_synthetic_index(self):
        ix = search_bench.build(SYNTHETIC_PAGES)
        ix.settings.update({"Spelling": 0, "DateRangeSearch": 1, "MaxResultsPerQuery": 500})
        # Without and with the page offsets the engine writes beside the page info.
        for offsets in (False, True):
            with self.subTest(offsets=offsets), DataFolder(FIXTURES) as d:
                ix.offsets = offsets
                ix.write(d.path, os.path.join(FIXTURES, "search"))
                d.write("search_template.html", TEMPLATE)
                compare_pages(self, d, "synthetic_", SYNTHETIC)

    def test_basic_folder(self):
        with DataFolder(os.path.join(FIXTURES, "search"), "basic") as d:
            d.write("search_template.html", TEMPLATE)
            compare_pages(self, d, "basic_", BASIC)


class Damage(unittest.TestCase):
    """Truncated and bit-flipped dictionary, word-map and page-text files:
    every request ends with a page (status 0, nothing on standard error, so
    no sanitizer report either)."""

    QUERIES = ("vesk_query=w0", "vesk_query=w12*", "vesk_query=%22w0+w1%22", "vesk_query=w1+w2&vesk_xml=1")

    def test_damaged_files(self):
        ix = search_bench.build(60)
        with DataFolder(FIXTURES) as d:
            ix.write(d.path, os.path.join(FIXTURES, "search"))
            d.write("search_template.html", TEMPLATE)
            originals = {n: d.read(n) for n in ("vesk_dictionary.vdat", "vesk_wordmap.vdat", "vesk_pagetext.vdat")}
            for name, data in originals.items():
                damaged = [data[:len(data) * k // 7] for k in range(7)]
                for k in range(1, 6):
                    flipped = bytearray(data)
                    for i in range(k * 131 % 97, len(flipped), 53 + k * 17):
                        flipped[i] ^= 1 << (i % 8)
                    damaged.append(bytes(flipped))
                for n, bad in enumerate(damaged):
                    d.write(name, bad)
                    for query in self.QUERIES:
                        with self.subTest(file=name, case=n, query=query):
                            r = run_cgi(SEARCH, d, query=query)
                            self.assertEqual(r.status, 0, r.stderr[-2000:])
                            self.assertEqual(r.stderr, b"")
                d.write(name, data)


class EngineGolden(unittest.TestCase):
    def test_engine_written_index(self):
        if not ENGINE:
            self.skipTest("no engine")
        site = results_site.make_site(SEARCH, ENGINE, FIXTURES)
        try:
            compare_pages(self, site, "engine_", ENGINE_QUERIES, engine_written=True)
            # The page offsets the engine wrote only spare the page-info
            # walk: without them, or with a damaged file, every page is the same.
            path = os.path.join(site.path, "vesk_pageoffsets.vdat")
            with open(path, "rb") as f:
                offsets = f.read()
            with open(os.path.join(site.path, "vesk_pageinfo.vdat"), "rb") as f:
                info = f.read()
            cats = index_fixture.read_settings(site.path).get("UseCats") == "1"
            self.assertEqual(offsets, index_fixture.page_offsets(info, True, 1 if cats else 0))
            flipped_header = bytearray(offsets)
            flipped_header[20] ^= 0x04
            flipped_table = bytearray(offsets)
            flipped_table[-3] ^= 0x10
            for what, data in (("none", None), ("cut", offsets[:len(offsets) // 2]),
                               ("header bit", bytes(flipped_header)), ("table bit", bytes(flipped_table))):
                with self.subTest(offsets=what):
                    if os.path.exists(path):
                        os.remove(path)
                    if data is not None:
                        with open(path, "wb") as f:
                            f.write(data)
                    compare_pages(self, site, "engine_", ENGINE_QUERIES, engine_written=True)
        finally:
            site.remove()


# The benchmark's synthetic site at 20,000 pages, indexed by the engine with
# spelling on: its dictionary is large enough that reading it through its
# lookup file matters.
LARGE_PAGES = 20000
LARGE = [
    ("rare", "vesk_query=w4321"),
    ("pattern", "vesk_query=w12*"),
    ("misspelt", "vesk_query=pagee"),
    ("page_2", "vesk_query=w0&vesk_per_page=10&vesk_page=2"),
    ("phrase", "vesk_query=%22w0+w1%22"),
    ("all", "vesk_query=w1+w2&vesk_and=1"),
    ("title_word", "vesk_query=19999"),
]
LOOKUP = "vesk_dictlookup.vdat"


class LargeIndex(unittest.TestCase):
    """Every page the same with the dictionary's lookup file, without it, and
    with one that is of another run, cut or damaged."""

    def pages(self, folder, queries):
        out = []
        for name, query in queries:
            r = run_cgi(folder.program, None, argv0=folder.program, query=query)
            self.assertEqual(r.status, 0, r.stderr)
            self.assertEqual(r.stderr, b"")
            out.append(strip_timing(r.text))
        return out

    def test_with_and_without_the_lookup_file(self):
        if not ENGINE:
            self.skipTest("no engine")
        with search_bench.EngineFolder(ENGINE, LARGE_PAGES, extra={"SPELLING": "1"}) as big, \
                search_bench.EngineFolder(ENGINE, 300) as small:
            lookup = os.path.join(big.path, LOOKUP)
            with open(lookup, "rb") as f:
                good = f.read()
            self.assertGreater(len(good), 80, "the engine wrote a usable lookup file")
            with_file = self.pages(big, LARGE)
            self.assertIn("Did you mean", with_file[LARGE.index(("misspelt", "vesk_query=pagee"))])
            os.unlink(lookup)
            without = self.pages(big, LARGE)
            for (name, _), a, b in zip(LARGE, with_file, without):
                with self.subTest(name):
                    self.assertEqual(a, b)
            shutil.copy(os.path.join(small.path, LOOKUP), lookup)
            self.assertEqual(self.pages(big, LARGE), without, "a lookup file of another run")
            queries = [q for q in LARGE if q[0] != "pattern"]
            expected = [p for q, p in zip(LARGE, without) if q[0] != "pattern"]
            damaged = [good[:n] for n in (0, 79, 80, len(good) // 2, len(good) - 1)]
            for at in (20, 100, len(good) // 3, len(good) - 9000, len(good) - 4):
                flipped = bytearray(good)
                flipped[at] ^= 0x10
                damaged.append(bytes(flipped))
            for n, bad in enumerate(damaged):
                with open(lookup, "wb") as f:
                    f.write(bad)
                with self.subTest(damaged=n):
                    self.assertEqual(self.pages(big, queries), expected)
            # The page offsets: without them, another run's or cut, every page is the same.
            with open(lookup, "wb") as f:
                f.write(good)
            offsets = os.path.join(big.path, "vesk_pageoffsets.vdat")
            with open(offsets, "rb") as f:
                whole = f.read()
            with open(os.path.join(small.path, "vesk_pageoffsets.vdat"), "rb") as f:
                other = f.read()
            for what, data in (("none", None), ("another run's", other), ("cut", whole[:len(whole) // 3])):
                if os.path.exists(offsets):
                    os.unlink(offsets)
                if data is not None:
                    with open(offsets, "wb") as f:
                        f.write(data)
                with self.subTest(offsets=what):
                    self.assertEqual(self.pages(big, LARGE), without)


if __name__ == "__main__":
    e2e_main.main(globals(), "search", "fixtures", optional=("engine",), switches=("update",))
