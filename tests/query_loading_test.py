"""End-to-end tests of query loading in the search program: the HTTP header
and the XML head, the requests that end before the index is opened, and a
whole request over the basic fixture's index."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
from cgi_harness import DataFolder, run_cgi  # noqa: E402

SEARCH = FIXTURES = None
TEMPLATE = "[S]<!--VESK_SHOW_SUMMARY-->[P]<!--VESK_SHOW_PAGENUMBERS-->[R]<!--VESK_SHOW_RESULTS-->[Q]<!--VESK_SHOW_QUERY-->[F]<!--VESK_SHOW_SEARCHBOX-->[E]"
INDEX_FILES = ("vesk_dictionary.vdat", "vesk_wordmap.vdat", "vesk_pagedata.vdat",
               "vesk_pageinfo.vdat", "vesk_pagetext.vdat")
POWERED = ('\n<center><p><small>Search powered by <a href="https://vesk.example.org/" target="_blank">'
           '<b>Vesk Search Engine</b></a></small></p></center>\n')
VERSION = "<!--Vesk Search Engine Version 7.1 (1004 for Linux) 64-bit-->\n"


def settings(**changes):
    with open(os.path.join(FIXTURES, "basic", "settings.vdat"), encoding="utf-8") as f:
        text = f.read()
    for key, value in changes.items():
        text, n = re.subn(r"(?m)^%s = .*$" % key, lambda _m: "%s = %s" % (key, value), text)
        assert n == 1, key
    return text


def request(query, index=True, **changes):
    with DataFolder(FIXTURES, "basic") as d:
        d.write("settings.vdat", settings(**changes))
        d.write("search_template.html", TEMPLATE)
        if not index:
            for name in INDEX_FILES:
                os.remove(os.path.join(d.path, name))
        r = run_cgi(SEARCH, d, query=query)
        assert r.status == 0, r.stderr
        return r


def parts(text):
    """The template's pieces by their bracket labels."""
    body = text.split("\n\n", 1)[1]
    m = re.match(r"(.*)\[S\](.*)\[P\](.*)\[R\](.*)\[Q\](.*)\[F\](.*)\[E\]$", body, re.S)
    assert m, body
    return dict(zip(("before", "summary", "pages", "results", "query", "box"), m.groups()))


class Output(unittest.TestCase):
    def test_content_type_and_xml_head(self):
        r = request("vesk_query=bus", UseXML=1)
        self.assertTrue(r.text.startswith("Content-type: text/xml; charset=UTF-8\n\n<?xml "), r.text[:200])
        # Any value but 0 is the feed, head and body.
        r = request("vesk_query=bus&vesk_xml=2")
        self.assertTrue(r.text.startswith("Content-type: text/xml; charset=UTF-8\n\n<?xml "), r.text[:200])
        self.assertNotIn("<form", r.text)
        r = request("vesk_query=bus", NoCharset=1)
        self.assertTrue(r.text.startswith("Content-type: text/html;\n\n"), r.text[:200])

    def test_results_per_page_and_match_default(self):
        with DataFolder(FIXTURES, "basic") as d:
            d.write("settings.vdat", settings(FormFormat=1, MaxResultsPerQuery=1000, DefaultToAnd=0))
            d.write("search_template.html", "<!--VESK_SHOW_FORMSTART-->")
            r = run_cgi(SEARCH, d, query="vesk_query=bus&vesk_per_page=5000")
        self.assertIn('<input type="hidden" name="vesk_per_page" value="1000" />', r.text)
        self.assertIn('<input type="hidden" name="vesk_and" value="0" />', r.text)

    def test_html_page_carries_the_version_and_the_normalised_query(self):
        p = parts(request("vesk_query=E-mail+x%2B%2B+a%2Bb+(c)").text)
        self.assertTrue(p["results"].startswith(VERSION), p["results"])
        self.assertEqual(p["query"], "e-mail x++ a b  c")
        self.assertIn('value="E-mail x++ a+b (c)"', p["box"])


class Ends(unittest.TestCase):
    def test_empty_query_without_meta_fields(self):
        p = parts(request("vesk_query=", index=False, UseMetaFields=0).text)
        self.assertEqual(p["summary"], '<div class="summary">No search query entered.</div>\n')
        self.assertEqual(p["pages"], POWERED)
        self.assertNotIn("Unable to open", p["before"])
        p = parts(request("vesk_query=", index=False, UseMetaFields=0, VeskInfo=0).text)
        self.assertEqual(p["pages"], "")
        # No query parameter at all: no summary either.
        p = parts(request("vesk_page=1", index=False, UseMetaFields=0).text)
        self.assertEqual(p["summary"], "")

    def test_empty_query_with_meta_fields(self):
        # Sent, even empty: a search on meta fields alone, which opens the index.
        r = request("vesk_query=", index=False)
        self.assertIn("Unable to open vesk_pagedata.vdat", r.text)
        r = request("vesk_page=1", index=False)
        self.assertNotIn("Unable to open", r.text)

    def test_pages_beyond_the_results_limit(self):
        r = request("vesk_query=bus&vesk_per_page=5000&vesk_page=2", index=False, MaxResultsPerQuery=1000)
        self.assertEqual(parts(r.text)["results"], VERSION + "Maximum number of results reached.<br />")
        r = request("vesk_query=bus&vesk_per_page=5000&vesk_page=1", index=False, MaxResultsPerQuery=1000)
        self.assertIn("Unable to open vesk_pagedata.vdat", r.text)
        r = request("vesk_query=bus&vesk_per_page=10&vesk_page=101&vesk_xml=1", index=False,
                    MaxResultsPerQuery=1000)
        self.assertIn("<vesk:error>Maximum number of results reached.</vesk:error>", r.text)
        self.assertTrue(r.text.rstrip().endswith("</rss>"), r.text[-200:])
        r = request("vesk_query=bus&vesk_per_page=10&vesk_page=9223372036854775807", index=False)
        self.assertIn("Maximum number of results reached.<br />", r.text)

    def test_autocomplete_with_an_empty_query_goes_on(self):
        r = request("vesk_query=&vesk_ac=1", index=False, UseMetaFields=0)
        self.assertNotIn("No search query entered.", r.text)


class Road(unittest.TestCase):
    def test_a_search_request_loads_the_index(self):
        for query in ("vesk_query=bus", "vesk_query=bus&vesk_xml=1", "vesk_query=%22alpha+page%22+-bus"):
            with self.subTest(query):
                r = request(query)
                self.assertNotIn("Unable to open", r.text)
                self.assertNotIn("Error", r.text)
                self.assertNotIn("Failed to load", r.text)


if __name__ == "__main__":
    e2e_main.main(globals(), "search", "fixtures")
