"""A result page in a real browser: headless chromium loads a search page
served by Apache, renders it to a PNG and dumps its DOM, which must hold the
result titles. Exits 77 (skipped) when chromium or Apache is missing."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
import apache_server  # noqa: E402
from apache_server import ApacheServer  # noqa: E402
import results_site  # noqa: E402
from headless_browser import chromium, run_browser  # noqa: E402
from temp_folder import temp_folder  # noqa: E402

SKIP = 77
ARGS = BROWSER = None


class BrowserResults(e2e_main.Checks, unittest.TestCase):
    def test_result_page_renders_with_its_titles(self):
        expect = self.expect
        site = results_site.make_site(ARGS.search, ARGS.engine, ARGS.fixtures)
        self.addCleanup(site.remove)
        with ApacheServer(ARGS.search, site.path) as server:
            url = "http://127.0.0.1:%d/vesk/search.cgi?vesk_query=%s" % (server.port, site.query)
            png = os.path.join(temp_folder(self, "vesk_shot_"), "results.png")
            status, _ = run_browser(BROWSER, url, "--window-size=1024,768", "--screenshot=" + png)
            expect(status == 0 and os.path.exists(png), "no screenshot (exit status %d)" % status)
            if status == 0 and os.path.exists(png):
                with open(png, "rb") as f:
                    expect(f.read(8) == b"\x89PNG\r\n\x1a\n", "the screenshot is not a PNG")
            status, dom = run_browser(BROWSER, url, "--dump-dom")
            expect(status == 0 and "<body" in dom, "the page did not load (exit status %d): %s" % (status, dom[:300]))
            for title in site.titles:
                expect(title in dom, "the rendered page lacks the title %r" % title)
            expect("vesk_searchbox" in dom or not site.engine_written, "the rendered page lacks the search box")
            expect("<script>alert" not in dom, "a page title became a script")


if __name__ == "__main__":
    ARGS, rest = e2e_main.parse(None, "search", "fixtures", optional=("engine",))
    BROWSER = chromium()
    if BROWSER is None or not apache_server.available():
        print("SKIP: chromium or apache2 is not installed (scripts/setup installs them)")
        sys.exit(SKIP)
    e2e_main.run_tests(rest)
