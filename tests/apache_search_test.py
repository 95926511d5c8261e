"""The search program behind a real Apache httpd: GET and POST searches, the
RSS feed, unsafe request values and parallel requests.

The server runs over a copy of a data folder: the engine's output for the
results fixture site when --engine is given (and the run wrote an index),
otherwise the basic index fixture with a small template. Exits 77 (skipped)
when Apache is not installed."""
import concurrent.futures
import os
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
import apache_server  # noqa: E402
from apache_server import ApacheServer  # noqa: E402
import results_site  # noqa: E402

ARGS = None
SITE = None  # the data folder served, made once


def setUpModule():
    global SITE
    SITE = results_site.make_site(ARGS.search, ARGS.engine, ARGS.fixtures)


def tearDownModule():
    if SITE:
        SITE.remove()


class Apache(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = ApacheServer(ARGS.search, SITE.path).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)

    def html(self, status, headers, body):
        self.assertEqual(status, 200, body[:300])
        self.assertTrue(headers.get("content-type", "").startswith("text/html"), headers)
        text = body.decode("utf-8", "replace")
        self.assertIn(SITE.template_end, text, "the page was not finished: " + text[-300:])
        return text

    def test_get_and_post_find_the_same_results(self):
        got = self.html(*self.server.get("vesk_query=%s" % SITE.query))
        posted = self.html(*self.server.post({"vesk_query": SITE.query}))
        for title in SITE.titles:
            self.assertIn(title, got)
        # The search time differs from one request to the next.
        strip = results_site.strip_timing
        self.assertEqual(strip(got), strip(posted))

    def test_rss_feed_parses(self):
        status, headers, body = self.server.get("vesk_query=%s&vesk_xml=1" % SITE.query)
        self.assertEqual(status, 200)
        self.assertTrue(headers.get("content-type", "").startswith("text/xml"), headers)
        root = ET.fromstring(body)
        self.assertEqual(root.tag, "rss")
        titles = [t.text for t in root.iter("title")]
        if SITE.engine_written:
            for title in SITE.titles:
                self.assertIn(title, titles)

    def test_folder_argument_from_the_visitor_is_ignored(self):
        # A query string without '=' reaches the program as its arguments.
        plain = self.html(*self.server.get(""))
        moved = self.html(*self.server.get("/I+/tmp"))
        self.assertNotIn("Unable to open /tmp", moved)
        self.assertEqual(results_site.strip_timing(plain), results_site.strip_timing(moved))

    def test_unsafe_values_are_harmless(self):
        cases = [
            "vesk_query=%s&vesk_per_page=0" % SITE.query,
            "vesk_query=%s&vesk_cat[]=-5" % SITE.query,
            "vesk_query=%s&vesk_cat=-5" % SITE.query,
            "vesk_query=%s&author=x%%22%%3E%%3Cscript%%3E" % SITE.query,
            "vesk_query=%%3Cscript%%3Ealert(1)%%3C/script%%3E",
            "vesk_query=%s&vesk_page=-3&vesk_sort=9" % SITE.query,
        ]
        for query in cases:
            with self.subTest(query):
                text = self.html(*self.server.get(query))
                self.assertNotIn("<script>", text)
                self.assertNotIn('x"><', text)

    def test_parallel_searches_all_answer(self):
        def one(i):
            return self.server.get("vesk_query=%s&vesk_page=%d" % (SITE.query, 1 + i % 3))

        with concurrent.futures.ThreadPoolExecutor(max_workers=20) as pool:
            answers = list(pool.map(one, range(20)))
        for status, headers, body in answers:
            self.html(status, headers, body)
        self.assertEqual(len(answers), 20)
        self.assertNotIn("Segmentation", self.server.error_log())


if __name__ == "__main__":
    ARGS, rest = e2e_main.parse(None, "search", "fixtures", optional=("engine",))
    if not apache_server.available():
        print("SKIP: apache2 with mod_cgi is not installed (scripts/setup installs it)")
        sys.exit(apache_server.SKIP)
    e2e_main.run_tests(rest)
