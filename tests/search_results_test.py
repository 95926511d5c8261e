"""End-to-end tests of the result page: golden pages of the search program
over a small garden-club index, and the result-block rules that matter
(numbering, summaries, hints, sizes, URLs, escaping, RSS items).

The index is written by tests/lib/index_fixture.py from page texts, so the
context snippets are rebuilt from real page-text tokens. Golden pages live
in tests/fixtures/results/ (three engine pages are shared with the golden
suite in tests/fixtures/golden/); `--update` rewrites them (review the diff).
"""
import os
import re
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
from cgi_harness import DataFolder, run_cgi  # noqa: E402
from index_fixture import FIRST_WORD_ID, PUNCTUATION, Index  # noqa: E402
import results_site  # noqa: E402
from results_site import strip_timing  # noqa: E402

SEARCH = FIXTURES = ENGINE = None
UPDATE = False
TEMPLATE = "<html><body>\n<!--VESKSEARCH-->\n</body></html>\n"
DAY = 86400
FIRST_DATE = 1700000000

# (url path, title, description, date index, size, text). Titles and texts
# are entity-encoded, as the engine stores them.
PAGES = [
    ("index.html", "Garden club home", "The garden club: news, guides and meetings.", 3, 2048,
     "Welcome to the garden club. We grow tomatoes, beans and herbs together every spring."),
    ("guides/watering.html", "Watering guide", "How often to water a vegetable garden.", 5, 500,
     "Water the garden early in the morning, when the soil is cool. Tomatoes need deep watering."),
    ("guides/compost.html", "Compost guide", "Turning kitchen scraps into compost.", 1, 10240,
     "A compost heap feeds the garden. Mix green scraps and brown leaves (one to three), keep it damp."),
    ("guides/pests.html", "Pests and slugs", "Keeping slugs away from the garden.", 4, 3000,
     "Slugs love a wet garden. Copper tape, beer traps and hedgehogs keep them away from young beans."),
    ("meetings.html", "Meetings", "When and where the club meets.", 2, 1500,
     "The club meets on the first Monday of the month in the community garden shed."),
    ("odd-title.html", "&#60;script&#62;alert(1)&#60;/script&#62; seed swap", "A title that looks like a script.",
     0, 800, "Bring seeds to the seed swap in the garden: tomatoes, squash and rare beans."),
]
# More pages with the word, for several result pages.
for n in range(6):
    PAGES.append(("archive/%d.html" % n, "Garden notes %d" % n, "Old notes.", 6 + n, 4096,
                  "Notes %d from the garden diary, with the compost rota." % n))

BASE = "http://www.example.test/garden/"
PUNCT_GROUP = {".": 1, ",": 1, ":": 1, ")": 1, "(": 2, "-": 3}  # spacing groups of the characters used


def tokenize(text):
    return re.findall(r"[A-Za-z0-9]+|&#[0-9]+;|[^\sA-Za-z0-9]", text)


def build_index(**settings):
    """The garden index; settings are replaced after the fixture's own."""
    ix = Index()
    ix.settings.update({
        "UseStemming": 0, "DefaultSort": 0, "UseCats": 0, "UseMetaFields": 0, "MapAccents": 0,
        "DisplayNumber": 1, "DisplayTitle": 1, "DisplayMetaDesc": 1, "DisplayContext": 1,
        "DisplayTerms": 1, "DisplayScore": 1, "DisplayDate": 1, "DisplayURL": 1, "DisplayFilesize": 1,
        "ContextSize": 12, "MaxContextKeywords": 2, "Highlighting": 1, "GotoHighlight": 0,
        "UseLinkTarget": 0, "Logging": 0, "Spelling": 0, "DefaultToAnd": 0,
    })
    ix.settings.update(settings)
    ix.cats = False
    ix.meta = False
    vocabulary = {}
    variants = {}
    for _p, title, _d, _i, _s, text in PAGES:
        for tok in tokenize(title) + tokenize(text):
            if tok[0].isalnum():
                vocabulary.setdefault(tok.lower(), [])
    ids = {w: FIRST_WORD_ID + i for i, w in enumerate(vocabulary)}
    for page, (path, title, desc, day, size, text) in enumerate(PAGES):
        ix.page(BASE + path, title, desc=desc, date=FIRST_DATE + day * DAY, size=size)
        tokens, where = [], []
        for part, score in ((title, 20), (text, 5)):
            for tok in tokenize(part):
                if tok[0].isalnum():
                    where.append((tok.lower(), len(tokens), score))
                    variant = 1 if tok != tok.lower() else 0
                    tokens.append((ids[tok.lower()], variant, tok))
                elif tok in PUNCT_GROUP:
                    tokens.append((PUNCT_GROUP[tok] * 41 + 2 + PUNCTUATION.index(tok), 0, tok))
            tokens.append((0, 0, None))
        at = ix.tokens([(i, v) for i, v, _t in tokens])
        for word, k, score in where:
            vocabulary[word].append((page, score, 0x20, at + k * ix.dict_id_len))
        # Case variants in the text: the dictionary holds each once.
        for i, v, tok in tokens:
            if v == 1:
                variants.setdefault(i, tok)
    for word in vocabulary:
        variant = variants.get(ids[word])
        ix.word(word, [variant] if variant else [], hits=vocabulary[word])
    return ix


def run(query, **settings):
    ix = build_index(**settings)
    with DataFolder(FIXTURES) as d:
        ix.write(d.path, os.path.join(FIXTURES, "search"))
        d.write("search_template.html", TEMPLATE)
        r = run_cgi(SEARCH, d, query=query, script_name="/cgi-bin/search.cgi", remote_addr="127.0.0.1")
    assert r.status == 0, r.stderr
    return strip_timing(r.text)


def body(text):
    """The page after the search form (the form is the form layer's)."""
    if "</form>" in text:
        return text.split("</form>\n", 1)[1]
    return text


GOLDEN = [
    ("one_page", "vesk_query=compost"),
    ("several_pages", "vesk_query=garden&vesk_per_page=3&vesk_page=2"),
    ("no_results", "vesk_query=zebra"),
    ("max_results", "vesk_query=garden&vesk_page=60"),
    ("sorted_by_date", "vesk_query=garden&vesk_sort=1&vesk_per_page=4"),
    ("rss", "vesk_query=garden&vesk_xml=1&vesk_per_page=3"),
]


class Golden(unittest.TestCase):
    def test_golden_pages(self):
        folder = os.path.join(FIXTURES, "results")
        for name, query in GOLDEN:
            with self.subTest(name):
                got = body(run(query))
                path = os.path.join(folder, name + (".xml" if "vesk_xml=1" in query else ".html"))
                if UPDATE:
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(got)
                with open(path, encoding="utf-8") as f:
                    self.assertEqual(got, f.read())


class EngineGolden(unittest.TestCase):
    """Golden pages over the engine's own output for the fixture site
    (tests/fixtures/results/site); skipped until the engine writes an index."""

    # Pages under fixtures/golden/ are the same requests over the same folder
    # in search_golden_test.py's table: one file, checked by both suites.
    ENGINE_GOLDEN = [
        ("golden/engine_word", "vesk_query=garden"),
        ("results/engine_pages", "vesk_query=garden&vesk_per_page=3&vesk_page=2"),
        ("golden/engine_sort_date", "vesk_query=garden&vesk_sort=1"),
        ("results/engine_no_results", "vesk_query=zebra"),
        ("golden/engine_xml", "vesk_query=garden&vesk_xml=1"),
    ]

    def test_engine_written_index(self):
        site = results_site.make_site(SEARCH, ENGINE, FIXTURES)
        try:
            if not site.engine_written:
                self.skipTest("the engine wrote no index")
            for name, query in self.ENGINE_GOLDEN:
                with self.subTest(name):
                    r = run_cgi(SEARCH, site, query=query, script_name="/cgi-bin/search.cgi",
                                remote_addr="127.0.0.1")
                    self.assertEqual(r.status, 0, r.stderr)
                    got = strip_timing(r.text)
                    path = os.path.join(FIXTURES, name + (".xml" if "vesk_xml=1" in query else ".html"))
                    if UPDATE:
                        with open(path, "w", encoding="utf-8") as f:
                            f.write(got)
                    with open(path, encoding="utf-8") as f:
                        expected = f.read()
                    if os.path.basename(ENGINE) == "VeskEngine":
                        # The 32-bit engine's version text has no width mark.
                        expected = expected.replace(") 64-bit-->", ")-->")
                    self.assertEqual(got, expected)
            # The page whose title looks like a script shows it as text.
            page = run_cgi(SEARCH, site, query="vesk_query=seed").text
            self.assertIn("&#60;script&#62;alert(1)&#60;/script&#62;", page)
            self.assertNotIn("<script>alert", page)
        finally:
            site.remove()


class Blocks(unittest.TestCase):
    def test_script_title_is_text(self):
        page = run("vesk_query=seed")
        self.assertIn("&#60;script&#62;alert(1)&#60;/script&#62;", page)
        self.assertNotIn("<script>", page)
        self.assertNotIn("</script>", page)

    def test_numbering_and_start_index(self):
        page = run("vesk_query=garden&vesk_per_page=2&vesk_page=3")
        self.assertEqual(re.findall(r"<b>(\d+)\.</b>", page), ["5", "6"])
        rss = run("vesk_query=garden&vesk_per_page=2&vesk_page=3&vesk_xml=1")
        self.assertIn("<opensearch:startIndex>5</opensearch:startIndex>", rss)
        self.assertIn("<opensearch:totalResults>12</opensearch:totalResults>", rss)

    def test_summaries_and_hints(self):
        # Any words: 1 page has both, 11 only one.
        page = run("vesk_query=garden+squash&vesk_and=0")
        self.assertIn("1 result summary found containing all terms 11 results summary found containing some terms",
                      page)
        # All words with two matches or fewer: the hint drops the all-words rule.
        page = run("vesk_query=garden+squash&vesk_and=1")
        m = re.search(r'<div class="suggestion"><br />possibly get more results <a href="([^"]*)">any of terms</a>',
                      page)
        self.assertTrue(m, page)
        self.assertIn("vesk_and=0", m.group(1))
        self.assertTrue(m.group(1).startswith("https://example.test/cgi-bin/search.cgi?site=docs&amp;"
                                              "vesk_query=garden+squash"), m.group(1))

    def test_info_line(self):
        page = run("vesk_query=watering", TruncateShowURL=20)
        info = re.search(r'<div class="infoline">(.*?)</div>', page).group(1)
        parts = info.split("&nbsp; - &nbsp;")
        self.assertEqual(parts[2:], ["19 Nov 2023", "1k", "result url http://www.example.t..."])
        rss = run("vesk_query=watering&vesk_xml=1")
        self.assertIn("<vesk:fileSize>1k</vesk:fileSize>", rss)
        self.assertIn("<pubDate>Sun, 19 Nov 2023 22:13:20 UTC</pubDate>", rss)

    def test_links_carry_the_query_safely(self):
        page = run("vesk_query=garden+%22%3E%3Cx&vesk_per_page=2")
        for href in re.findall(r'href="([^"]*)"', page):
            self.assertNotIn("<", href)
            self.assertNotIn(">", href)
        self.assertIn("vesk_query=garden+%22%3E%3Cx&amp;", page)

    def test_meta_and_category_values_from_the_request(self):
        # The basic settings' meta fields (author text, colour choices) and
        # categories, with unsafe values from the visitor.
        ix = Index()
        ix.settings.update({"UseStemming": 0, "DefaultToAnd": 0, "DisplayCatSummary": 1})
        ix.page(BASE + "a.html", "Alpha", cats=(0,), author="Ann")
        ix.page(BASE + "b.html", "Bravo", cats=(1,), author="Bob")
        at = ix.tokens([(FIRST_WORD_ID, 0), (0, 0)])
        ix.word("garden", hits=[(0, 5, 0x20, at), (1, 5, 0x20, at)])
        cases = [
            "vesk_query=garden&author=x%22%3E%3Cscript%3E",
            "vesk_query=garden&vesk_cat=-5",
            "vesk_query=garden&vesk_cat[]=-5&vesk_cat[]=1",
            "vesk_query=garden&colour[]=300&vesk_per_page=0",
        ]
        for query in cases:
            with self.subTest(query):
                with DataFolder(FIXTURES) as d:
                    ix.write(d.path, os.path.join(FIXTURES, "search"))
                    d.write("search_template.html", TEMPLATE)
                    r = run_cgi(SEARCH, d, query=query, script_name="/cgi-bin/search.cgi")
                self.assertEqual(r.status, 0, r.stderr)
                self.assertIn("</body></html>", r.text)
                self.assertNotIn("<script>", r.text)
                for href in re.findall(r'href="([^"]*)"', r.text):
                    self.assertNotIn('"', href)
                    self.assertNotIn("<", href)

    def test_skipped_words_are_escaped(self):
        # A word shorter than MinWordLen (2) is skipped and named in the summary.
        page = run("vesk_query=garden+%3C")
        self.assertIn('<div class="summary">skipped following words "<b>&#60;</b>"<br />', page)
        rss = run("vesk_query=garden+%3C&vesk_xml=1")
        self.assertIn('<vesk:summary>skipped following words "<b>&#60;</b>"</vesk:summary>', rss)

    def test_highlight_and_pdf_links(self):
        page = run("vesk_query=compost", GotoHighlight=1)
        self.assertIn('href="http://www.example.test/garden/guides/compost.html?vesk_highlight=compost"', page)
        self.assertIn('<span class="highlight">compost</span>', page)

    def test_rss_items_parse(self):
        rss = run("vesk_query=garden&vesk_xml=1&vesk_per_page=20")
        root = ET.fromstring(rss.split("\n\n", 1)[1].encode("utf-8"))
        items = root.findall("./channel/item")
        self.assertEqual(len(items), 12)
        self.assertIn("&lt;script&gt;", ET.tostring(root, encoding="unicode"))


if __name__ == "__main__":
    e2e_main.main(globals(), "search", "fixtures", optional=("engine",), switches=("update",))
