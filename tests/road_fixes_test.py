"""Faults found by running the programs from outside, each with the request
or run that showed it: the search over index folders written by
tests/lib/index_fixture.py (and the match probe for the kept results), and
the engine's offline run followed by the search over its output folder."""
import html
import os
import re
import sys
import unittest
import urllib.parse
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
from cgi_harness import DataFolder, run_cgi  # noqa: E402
from index_fixture import Index, FIRST_WORD_ID  # noqa: E402
import results_site  # noqa: E402
from search_log import read_log_line  # noqa: E402
from temp_folder import TempFolder, run_folders  # noqa: E402

SEARCH = PROBE = ENGINE = FIXTURES = EXAMPLE = None
HEADER = "Content-type: text/html; charset=UTF-8\n\n"


def search(index, query, program=None, extra_files=None, logs=False, **params):
    """One request over the index; answers (response, folder contents read
    afterwards as {name: bytes} for the names in `logs`)."""
    with DataFolder(FIXTURES) as d:
        index.write(d.path, FIXTURES)
        d.write("search_template.html", "<html><body>\n<!--VESKSEARCH-->\n</body></html>\n")
        for name, data in (extra_files or {}).items():
            d.write(name, data)
        if logs:
            os.mkdir(os.path.join(d.path, "logs"))
        q = urllib.parse.urlencode([("vesk_query", query)] + [
            (k, v) for k, vs in params.items() for v in (vs if isinstance(vs, list) else [vs])])
        r = run_cgi(program or SEARCH, d, query=q, script_name="/cgi-bin/search.cgi")
        log = b""
        if logs and os.path.exists(os.path.join(d.path, "logs", "searches.log")):
            log = d.read(os.path.join("logs", "searches.log"))
        return r, log


def probe_results(r):
    f = r.fields()
    assert "probe" in r.text and "failed" not in f, r.text[-600:]
    out, k = [], 0
    while "result.%d" % k in f:
        out.append(int(f["result.%d" % k].split(":")[0]))
        k += 1
    return out


def links(page):
    return [html.unescape(h) for h in re.findall(r'<a href="([^"]*)"', page)]


def link_params(link):
    return urllib.parse.parse_qs(urllib.parse.urlsplit(link).query, keep_blank_values=True)


class Search(unittest.TestCase):
    def test_more_than_is_shown_when_max_matches_stops_the_lookup(self):
        ix = Index()
        ix.settings.update({"UseStemming": 0, "MaxMatches": 1})
        for n in range(3):
            ix.page("https://a.example/%d" % n, "Page %d" % n)
        ix.word("apple", hits=[(0, 5, 0x20, 0), (1, 5, 0x20, 0)])
        ix.word("apricot", hits=[(2, 5, 0x20, 0)])
        r, _ = search(ix, "ap*")
        self.assertIn("morethan 2 results", r.text)
        ix.settings["MaxMatches"] = 1000
        r, _ = search(ix, "ap*")
        self.assertNotIn("morethan", r.text)
        self.assertIn("3 results", r.text)

    def test_category_ticked_beside_all_is_the_choice_everywhere(self):
        ix = Index()
        ix.settings.update({"UseStemming": 0, "Logging": 1, "DisplayCatSummary": 0})
        for n in range(4):
            ix.page("https://a.example/%d" % n, "Page %d" % n, cats=(1,) if n % 2 else (0,))
        ix.word("apple", hits=[(n, 5, 0x20, 0) for n in range(4)])
        r, log = search(ix, "apple", logs=True, **{"vesk_cat[]": ["-1", "1"], "vesk_per_page": 1})
        self.assertEqual(r.status, 0, r.stderr)
        page = r.text
        # Results: the two pages of category 1 only.
        self.assertIn("https://a.example/1", page)
        self.assertNotIn("https://a.example/0", page)
        self.assertIn("2 results", page)
        self.assertIn('results in category "Products"', page)
        self.assertNotIn("results in all categories", page)
        # Page and sort links keep the filter.
        follow = [l for l in links(page) if "vesk_page=" in l]
        self.assertTrue(follow, page)
        for link in follow:
            self.assertEqual(link_params(link).get("vesk_cat[]"), ["1"], link)
        tokens, _ = read_log_line(log)
        self.assertIn(b"Cat = Products", [t.strip() for t in tokens])

    def test_did_you_mean_link_searches_the_suggested_words(self):
        ix = Index()
        ix.settings.update({"UseStemming": 0, "Spelling": 1, "SpellingWhenLessThan": 2, "NumSpellings": 1})
        for n in range(3):
            ix.page("https://a.example/%d" % n, "Page %d" % n)
        ix.word("c++", hits=[(n, 5, 0x20, 0) for n in range(3)])
        tutorial = ix.word("tutorial", hits=[(n, 5, 0x20, 0) for n in range(3)])
        spelling = b"TTRL %d\n" % tutorial
        r, _ = search(ix, "c++ tutorail", extra_files={"vesk_spelling.vdat": spelling})
        m = re.search(r'didyoumean <a href="([^"]*)">([^<]*)</a>', r.text)
        self.assertTrue(m, r.text[-2000:])
        self.assertEqual(html.unescape(m.group(2)), "c++ tutorial")
        self.assertEqual(link_params(html.unescape(m.group(1)))["vesk_query"], ["c++ tutorial"])

    def test_date_order_keeps_the_newest_and_oldest_with_undated_pages(self):
        # 2,500 matches, every tenth without a date, 1,000 kept.
        ix = Index()
        ix.settings.update({"UseStemming": 0, "MaxResultsPerQuery": 1000, "MaxMatches": 10000})
        dates = {}
        for n in range(2500):
            date = -1 if n % 10 == 3 else 1_000_000 + ((n * 7919) % 2500) * 1000
            dates[n] = date
            ix.page("https://a.example/%d" % n, "P%d" % n, date=date)
        ix.word("apple", hits=[(n, 5, 0x20, 0) for n in range(2500)])
        dated = sorted((d, n) for n, d in dates.items() if d != -1)
        for sort, expected in ((1, [n for _d, n in reversed(dated[-10:])]), (2, None)):
            with self.subTest(sort=sort):
                r, _ = search(ix, "apple", program=PROBE, vesk_sort=sort, vesk_and=0)
                got = probe_results(r)
                self.assertEqual(len(got), 1000)
                if expected is not None:
                    self.assertEqual(got[:10], expected)
                    # Undated pages come after every dated one; none was needed.
                    self.assertTrue(all(dates[p] != -1 for p in got))
                else:
                    # Oldest first: the undated pages lead, as they sort first.
                    self.assertEqual([dates[p] for p in got[:250]], [-1] * 250)
                    self.assertEqual([dates[p] for p in got[250:260]], [d for d, _n in dated[:10]])

    def test_xml_settings_list_escapes_settings_texts(self):
        ix = Index()
        ix.settings.update({"UseStemming": 0, "WordJoinChars": '"&<"', "XMLTitle": '"Tom & Jerry <b>"'})
        ix.page("https://a.example/0", "Page 0")
        ix.word("apple", hits=[(0, 5, 0x20, 0)])
        r, _ = search(ix, "apple", vesk_xml=1, masternode=1)
        body = r.text.split("\n\n", 1)[1]
        root = ET.fromstring(body.encode())
        channel = root.find("channel")
        self.assertEqual(channel.find("title").text, "Tom & Jerry <b>")
        joins = [e.get("value") for e in channel.iter("{urn:vesk:search-response:1}setting")
                 if e.get("name") == "WordJoinChars"]
        self.assertEqual(joins, ["&<"])

    def test_page_count_stops_at_the_reachable_pages(self):
        ix = Index()
        ix.settings.update({"UseStemming": 0, "MaxResultsPerQuery": 20})
        for n in range(50):
            ix.page("https://a.example/%d" % n, "P%d" % n)
        ix.word("apple", hits=[(n, 5, 0x20, 0) for n in range(50)])
        r, _ = search(ix, "apple", vesk_per_page=5, vesk_sort=0)
        self.assertIn("4 pages of results", r.text)
        pages = {int(link_params(l)["vesk_page"][0]) for l in links(r.text) if "vesk_page=" in l}
        self.assertEqual(max(pages), 4)

    def test_rss_file_size_is_in_kilobytes(self):
        ix = Index()
        ix.settings.update({"UseStemming": 0, "DisplayFilesize": 1})
        ix.page("https://a.example/0", "Page 0", size=67315)
        ix.word("apple", hits=[(0, 5, 0x20, 0)])
        r, _ = search(ix, "apple", vesk_xml=1)
        self.assertIn("<vesk:fileSize>65k</vesk:fileSize>", r.text)
        r, _ = search(ix, "apple")
        self.assertIn("65k", r.text)


class EngineRun:
    """An offline run of the real engine over a site folder that a test
    writes; `out` is the output folder."""

    def __init__(self, files, extra_config=(), base_url=results_site.BASE_URL):
        self.temp = TempFolder("vesk_roadfix_")
        self.tmp = self.temp.path
        self.site, self.out = run_folders(self.tmp)
        for name, data in files.items():
            path = os.path.join(self.site, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data.encode() if isinstance(data, str) else data)
        self.config = os.path.join(self.tmp, "run.vcfg")
        results_site.write_config(EXAMPLE, self.config, self.site, self.out, extra_config)

    def run(self, env=None):
        old = dict(os.environ)
        os.environ.update(env or {})
        try:
            result = results_site.run_engine(ENGINE, self.tmp, self.config)
        finally:
            os.environ.clear()
            os.environ.update(old)
        self.log = result.stdout.decode("utf-8", "replace")
        return result

    def search(self, query, **params):
        q = urllib.parse.urlencode(dict(vesk_query=query, **params))
        r = run_cgi(SEARCH, self.out, query=q, script_name="/cgi-bin/search.cgi")
        return r.text

    def close(self):
        self.temp.remove()


def page_html(title, body):
    return "<html><head><title>%s</title></head><body><p>%s</p></body></html>\n" % (title, body)


class Engine(unittest.TestCase):
    def run_engine(self, files, extra=(), env=None):
        run = EngineRun(files, extra)
        self.addCleanup(run.close)
        result = run.run(env)
        self.assertEqual(result.returncode, 0, run.log[-3000:])
        return run

    def test_file_urls_name_their_files(self):
        names = ["a#b.html", "100%.html", "my docs/c d.html", "dossier \u00e9/a b+c d#e.html", "plain.html"]
        run = self.run_engine({n: page_html("T%d" % i, "kiwi fruit") for i, n in enumerate(names)})
        from index_fixture import read_pages
        urls = [p[0] for p in read_pages(run.out)]
        self.assertEqual(len(urls), len(names), run.log[-2000:])
        back = sorted(urllib.parse.unquote(u[len(results_site.BASE_URL):]) for u in urls)
        self.assertEqual(back, sorted(names))
        self.assertTrue(all(" " not in u and u.count("#") == 0 for u in urls), urls)
        # URL words come from the path as written.
        self.assertIn("c%20d.html", run.search("docs"))
        self.assertNotIn("c%20d.html", run.search("20d"))

    def test_long_word_keeps_every_character_in_the_snippet(self):
        word = "".join(chr(ord("a") + (i * 7) % 26) for i in range(100))
        run = self.run_engine({"long.html": page_html("Long", "before %s after" % word)})
        page = run.search("before")
        m = re.search(r'<div class="context">(.*?)</div>', page, re.S)
        self.assertTrue(m, page[-2000:])
        # The pieces of a cut word are words of the page text, shown apart;
        # together they hold every character.
        text = re.sub(r"<[^>]*>", "", m.group(1))
        between = re.search(r"before (.*) after", text)
        self.assertTrue(between, text)
        self.assertEqual(between.group(1).replace(" ", ""), word)

    def test_query_is_folded_as_page_text(self):
        run = self.run_engine({"keys.html": page_html("Keys", "A foreign key links tables. بحثاً في النص.")},
                              ["#STRIPDIACRITICS:1"])
        cases = ['"foreign key"', "\u201cforeign key\u201d", "foreign\u00a0key", "بحثاً", "بحثا"]
        for query in cases:
            with self.subTest(query=query):
                self.assertIn("keys.html", run.search(query))


if __name__ == "__main__":
    e2e_main.main(globals(), "search", "probe", "engine", "fixtures", "example")
