"""End-to-end tests of the search itself: word lookup, matching and filters,
kept results and their order, over index folders written by
tests/lib/index_fixture.py. The match probe runs the real road of a request
up to the sorted results and prints them; the search program is run for
the failures that finish the page."""
import os
import sys
import unittest
from urllib.parse import quote

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
from cgi_harness import DataFolder, run_cgi  # noqa: E402
from index_fixture import Index  # noqa: E402

SEARCH = PROBE = FIXTURES = None

APPLE, PIE, FOO, BANANA, GHOST, NANDU, RUN = range(166, 173)
COMMA = 1 * 41 + 2 + 1   # ',' in the second punctuation group
TOKEN = 4                # DictIDLen


def corpus(**settings):
    """Four pages. Page 1 holds "apple, pie", page 2 "apple foo pie"."""
    ix = Index()
    ix.settings.update({"UseStemming": 0, "MaxResultsPerQuery": 500, "DefaultSort": 0})
    ix.settings.update(settings)
    ix.page("https://a.example/one", "One", date=1000, cats=(0,), author="Ann", colours=(0,))
    ix.page("https://B.example/two", "Two", date=2000, cats=(1,), author="Bob", colours=(1, 2))
    ix.page("https://a.example/three", "Three", date=3000, cats=(0, 2), author="Worldwide")
    ix.page("https://c.example/four", "Four", date=4000)
    p0 = ix.tokens([(APPLE, 0), (NANDU, 0), (0, 0)])
    p1 = ix.tokens([(APPLE, 0), (COMMA, 0), (PIE, 0), (0, 0)])
    p2 = ix.tokens([(APPLE, 0), (FOO, 0), (PIE, 0), (0, 0)])
    p3 = ix.tokens([(BANANA, 1), (RUN, 0), (0, 0)])
    ix.word("apple", hits=[(0, 10, 0x80, p0), (1, 5, 0x20, p1), (2, 7, 0x20, p2)])
    ix.word("pie", hits=[(1, 4, 0x20, p1 + 2 * TOKEN), (2, 3, 0x20, p2 + 2 * TOKEN)])
    ix.word("foo", hits=[(2, 2, 0x20, p2 + TOKEN)])
    ix.word("banana", ["Banana", "BANANAS"], hits=[(3, 6, 0x80, p3)])
    ix.word("ghost")
    ix.word("ñandú", hits=[(0, 3, 0x20, p0 + TOKEN)])
    ix.word("run", hits=[(3, 2, 0x20, p3 + TOKEN)])
    return ix


def request(query, **params):
    q = "vesk_query=" + quote(query)
    params.setdefault("vesk_and", 0)
    params.setdefault("vesk_sort", 0)
    for k, v in params.items():
        for one in (v if isinstance(v, list) else [v]):
            q += "&%s=%s" % (quote(k), quote(str(one)))
    return q


def run(index, query, program=None, settings_text=None, replace=None, **params):
    with DataFolder(FIXTURES) as d:
        index.write(d.path, FIXTURES, replace=replace, settings_text=settings_text)
        d.write("search_template.html", "<!--VESK_SHOW_RESULTS-->\n")
        return run_cgi(program or PROBE, d, query=request(query, **params))


def found(index, query, **kw):
    """(pages in result order, fields) of a search."""
    r = run(index, query, **kw)
    f = r.fields()
    assert "probe" in r.text and "failed" not in f, r.text[-600:]
    pages = []
    k = 0
    while "result.%d" % k in f:
        pages.append(int(f["result.%d" % k].split(":")[0]))
        k += 1
    return pages, f


class Lookup(unittest.TestCase):
    def test_word_forms(self):
        cases = [
            ("exact word", "apple", {}, [0, 1, 2]),
            ("upper case folded", "APPLE", {}, [0, 1, 2]),
            ("a variant is no base word", "bananas", {}, []),
            ("a pattern reaches the variants", "bananas*", {}, [3]),
            ("star pattern", "app*", {}, [0, 1, 2]),
            ("star inside", "a*le", {}, [0, 1, 2]),
            ("one UTF-8 character", "?andú", {}, [0]),
            ("question mark needs a character", "?nandú", {}, []),
            ("absent word", "zzz", {}, []),
            ("stemmed word", "running", {"UseStemming": 1, "StemmingAlgo": 2}, [3]),
            ("substring search", "ppl", {"SearchAsSubstring": 1}, [0, 1, 2]),
        ]
        for what, query, settings, pages in cases:
            with self.subTest(what):
                got, _f = found(corpus(**settings), query)
                self.assertEqual(sorted(got), pages)

    def test_case_rule_of_patterns(self):
        got, _f = found(corpus(ToLowerSearchWords=0), "APP*")
        self.assertEqual(got, [])
        got, _f = found(corpus(ToLowerSearchWords=1), "APP*")
        self.assertEqual(sorted(got), [0, 1, 2])

    def test_word_without_hits_is_skipped(self):
        _got, f = found(corpus(), "ghost apple")
        self.assertEqual(f["skipped"], '"<b>ghost</b>"')
        self.assertEqual(f["matched"], "3")
        _got, f = found(corpus(), "ghost*")
        self.assertEqual(f["skipped"], "")

    def test_word_state_for_the_output(self):
        _got, f = found(corpus(), "apple")
        self.assertEqual(f["word.0"], "apple|%d|3|0|" % APPLE)

    def test_phrases(self):
        cases = [
            ("across punctuation", '"apple pie"', [1]),
            ("across another word", '"foo pie"', [2]),
            ("not across another word", '"apple foo pie"', [2]),
            ("words never together", '"pie foo"', []),
            ("unknown word", '"apple zzz"', []),
        ]
        for what, query, pages in cases:
            with self.subTest(what):
                got, _f = found(corpus(), query)
                self.assertEqual(got, pages)
        # Substring search leaves phrases whole.
        for what, query, pages in [("phrase", '"apple pie"', [1]), ("beside a word", 'ppl "apple pie"', [0, 1, 2])]:
            with self.subTest("substring " + what):
                got, _f = found(corpus(SearchAsSubstring=1), query)
                self.assertEqual(sorted(got), pages)
        _got, f = found(corpus(), '"apple pie"')
        self.assertTrue(f["word.0"].endswith("|%d,%d,0" % (APPLE, PIE)), f["word.0"])
        # The phrase position is where the phrase starts.
        self.assertEqual(f["result.0"].split(":")[3], str(len(b"") + 3 * TOKEN))

    def test_page_text_test_limit(self):
        # Pages 1 and 2 hold both words in neighbouring contexts: two tests.
        cases = [(2, [1], "0"), (1, [1], "1"), (0, [], "1")]
        for seeks, pages, stopped in cases:
            with self.subTest(seeks=seeks):
                got, f = found(corpus(MaxContextSeeks=seeks), '"apple pie"')
                self.assertEqual((got, f["stopped"]), (pages, stopped))

    def test_many_entries_on_one_page(self):
        ix = corpus(MaxContextKeywords=3)
        ix.tokens([(0, 0)] * 40)  # page text that holds the positions below
        for n in range(45):
            ix.word("sat%d" % n, hits=[(3, 255, 0x20, 100 + n)])
        _got, f = found(ix, "sat*")
        page, _score, hits, c1, c2, c3 = f["result.0"].split(":")
        self.assertEqual((page, hits), ("3", "45"))
        self.assertEqual((c1, c2, c3), ("100", "101", "102"))

    def test_match_limits(self):
        # Two words of which the pattern may take only one entry each.
        _got, f = found(corpus(MaxMatches=2), "a* b*")
        self.assertEqual(f["word.0"].split("|")[1], str(APPLE))
        _got, f = found(corpus(MaxMatches=1), "a* b*")
        self.assertEqual(f["stopped"], "1")
        self.assertEqual(f["word.1"].split("|")[2], "0")

    def test_common_words_message_only_for_phrases(self):
        def summary(index, query):
            with DataFolder(FIXTURES) as d:
                index.write(d.path, FIXTURES)
                d.write("search_template.html", "<!--VESK_SHOW_SUMMARY-->\n")
                r = run_cgi(SEARCH, d, query=request(query))
                self.assertEqual(r.status, 0, r.stderr)
                return r.text
        # A pattern that meets the match limit says "more than", no phrase message.
        text = summary(corpus(MaxMatches=1), "a* b*")
        self.assertNotIn("phrase contains common words", text)
        self.assertIn("morethan", text)
        text = summary(corpus(MaxContextSeeks=0), '"apple pie"')
        self.assertIn("phrase contains common words", text)


class Matching(unittest.TestCase):
    def test_all_any_and_excluded(self):
        cases = [
            ("any", "apple pie", 0, [0, 1, 2], "3", "2"),
            ("all", "apple pie", 1, [1, 2], "2", "2"),
            ("all, a short word passed over", "apple pie x", 1, [1, 2], "2", "2"),
            ("excluded keeps the others", "apple -foo", 0, [0, 1], "2", "2"),
            ("excluded with all", "apple -foo", 1, [0, 1], "2", "2"),
            ("excluded only", "-apple", 0, [], "0", "0"),
            ("excluded phrase", 'apple -"apple pie"', 0, [0, 2], "2", "2"),
        ]
        for what, query, and_, pages, matched, allwords in cases:
            with self.subTest(what):
                got, f = found(corpus(), query, vesk_and=and_)
                self.assertEqual(sorted(got), pages)
                self.assertEqual((f["matched"], f["allwords"]), (matched, allwords))

    def test_categories_and_dates(self):
        cases = [
            ("one category", {"vesk_cat[]": 0}, {}, [0, 2]),
            ("two categories", {"vesk_cat[]": [1, 2]}, {}, [1, 2]),
            ("all categories", {"vesk_cat[]": -1}, {}, [0, 1, 2]),
            ("date numbers", {"vesk_ltimefrom": 1500, "vesk_ltimeto": 3000}, {"DateRangeSearch": 1}, [1, 2]),
            ("one date number", {"vesk_ltimefrom": 1500, "vesk_ltimeto": 0}, {"DateRangeSearch": 1}, [0, 1, 2]),
            ("date range off", {"vesk_ltimefrom": 1500, "vesk_ltimeto": 3000}, {}, [0, 1, 2]),
            ("date texts", {"vesk_datefrom": "01/01/1970", "vesk_dateto": "01/01/1970"},
             {"DateRangeSearch": 1}, [0, 1, 2]),
            ("date text with a zero", {"vesk_datefrom": "0/01/1970", "vesk_dateto": "01/01/1970"},
             {"DateRangeSearch": 1}, [0, 1, 2]),
            ("date texts before the pages", {"vesk_datefrom": "01/01/1960", "vesk_dateto": "02/01/1960"},
             {"DateRangeSearch": 1}, []),
        ]
        for what, params, settings, pages in cases:
            with self.subTest(what):
                got, _f = found(corpus(**settings), "apple", **params)
                self.assertEqual(sorted(got), pages)

    def test_category_counts(self):
        _got, f = found(corpus(DisplayCatSummary=1), "apple")
        self.assertEqual(f["catcounts"], "2,1,1")
        _got, f = found(corpus(DisplayCatSummary=1), "apple", **{"vesk_cat[]": [0, 1]})
        self.assertEqual(f["catcounts"], "2,1,0")

    def test_meta_fields(self):
        contains = lambda text: text.replace("author\nAuthor\nBy author\n0\n", "author\nAuthor\nBy author\n5\n")
        cases = [
            ("text equal in any case", {"author": "ann"}, None, [0]),
            ("text equal needs the whole", {"author": "an"}, None, []),
            ("text contains", {"author": "WIDE"}, contains, [2]),
            ("text contains, not longer", {"author": "worldwider"}, contains, []),
            ("one of several options", {"colour[]": 2}, None, [1]),
            ("any option", {"colour[]": [2, -1]}, None, [0, 1, 2]),
            ("no value sent", {}, None, [0, 1, 2]),
        ]
        for what, params, settings_text, pages in cases:
            with self.subTest(what):
                got, _f = found(corpus(), "apple", settings_text=settings_text, **params)
                self.assertEqual(sorted(got), pages)

    def test_site_term(self):
        got, f = found(corpus(), "apple site:a.example")
        self.assertEqual(sorted(got), [0, 2])
        self.assertEqual((f["site"], f["excluded"]), ("a.example", "1"))
        # Alone, the site term selects pages by itself (case-insensitive).
        got, f = found(corpus(), "site:b.example")
        self.assertEqual(got, [1])
        self.assertEqual(f["result.0"].split(":")[2], "3")  # 1 + one per meta field


class Ordering(unittest.TestCase):
    def test_relevance_and_dates(self):
        cases = [
            ("relevance", {"vesk_sort": 0}, [0, 2, 1]),
            ("newest first", {"vesk_sort": 1}, [2, 1, 0]),
            ("oldest first", {"vesk_sort": 2}, [0, 1, 2]),
            ("unknown sort is relevance", {"vesk_sort": 7}, [0, 2, 1]),
        ]
        for what, params, pages in cases:
            with self.subTest(what):
                got, _f = found(corpus(), "apple", **params)
                self.assertEqual(got, pages)

    def test_scores(self):
        _got, f = found(corpus(), "apple")
        # Page 0: title flag, one hit, WeightProximity 5: 10 x (128/255 x 2.2 + 1.3).
        self.assertEqual(f["result.0"], "0:24:1:0:0:0")

    def test_kept_results(self):
        cases = [
            ({"vesk_sort": 0}, [0, 2]),
            ({"vesk_sort": 1}, [2, 1]),
            ({"vesk_sort": 2}, [0, 1]),
        ]
        for params, pages in cases:
            with self.subTest(params):
                got, _f = found(corpus(MaxResultsPerQuery=2), "apple", **params)
                self.assertEqual(got, pages)

    def test_deleted_pages_and_boost(self):
        ix = corpus()
        ix.words[0][2][1] = (1, 0, 0x20, 0)      # score 0: page 1 was deleted
        ix.pages[2]["boost"] = -7                 # boost byte 3: 7 x 0.3 + 0.5 = 2
        got, f = found(ix, "apple")
        self.assertEqual(got, [0, 2])
        self.assertEqual(f["matched"], "2")


    def test_domain_diversity(self):
        ix = Index()
        ix.settings.update({"UseStemming": 0, "UseDomainDiversity": 1, "MaxDomainDiversity": 9})
        domains = ["a", "A", "b", "a", "c", "d"]
        for n, dom in enumerate(domains):
            ix.page("https://%s.example/%d" % (dom, n), "P%d" % n)
        ix.tokens([(APPLE, 0), (0, 0)])
        # Falling scores keep the sorted order the page order.
        ix.word("apple", hits=[(n, 60 - 5 * n, 0x20, 0) for n in range(6)])
        got, f = found(ix, "apple")
        self.assertEqual(got, [0, 1, 2, 3, 4, 5])
        self.assertEqual(f["diversity"], "0,2,4")
        got, f = found(ix, "apple", vesk_page=2)
        self.assertEqual(f["diversity"], "")
        ix.words[0][2].pop()
        _got, f = found(ix, "apple")
        self.assertEqual(f["diversity"], "")  # 5 pages are too few


class Program(unittest.TestCase):
    def test_search_page(self):
        r = run(corpus(), "apple", program=SEARCH)
        self.assertEqual(r.status, 0)
        self.assertIn('<div class="results">', r.text)
        self.assertNotIn("Error", r.text)

    def test_broken_word_maps_finish_the_page(self):
        ix = corpus()
        wordmap, _d = ix.wordmap_and_dictionary()
        bad_page = bytearray(wordmap)
        bad_page[4 + 2:4 + 10] = (4).to_bytes(8, "little")   # page 4 of 4
        cases = [
            ("page beyond the index", bytes(bad_page), "Error in wordmap: page number is invalid."),
            ("row cut short", wordmap[:12], "Error in wordmap file: expected data not found."),
        ]
        for what, data, message in cases:
            with self.subTest(what):
                r = run(ix, "apple", program=SEARCH, replace={"vesk_wordmap.vdat": data})
                self.assertEqual(r.status, 0)
                self.assertIn(message, r.text)
                self.assertIn("<!--Vesk Search Engine", r.text)
        r = run(ix, '"apple pie"', program=SEARCH, replace={"vesk_wordmap.vdat": wordmap[:40]})
        self.assertIn("Error in wordmap file: expected data not found.", r.text)


if __name__ == "__main__":
    e2e_main.main(globals(), "search", "probe", "fixtures")
