"""A result page in a real browser: headless chromium loads a search page
served by Apache, renders it to a PNG and dumps its DOM, which must hold the
result titles. Exits 77 (skipped) when chromium or Apache is missing."""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import apache_server  # noqa: E402
from apache_server import ApacheServer  # noqa: E402
import results_site  # noqa: E402
from headless_browser import chromium, run_browser  # noqa: E402
from temp_folder import TempFolder  # noqa: E402

SKIP = 77


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--search", required=True)
    parser.add_argument("--engine")
    parser.add_argument("--fixtures", required=True)
    args = parser.parse_args()
    browser = chromium()
    if browser is None or not apache_server.available():
        print("SKIP: chromium or apache2 is not installed (scripts/setup installs them)")
        return SKIP

    site = results_site.make_site(args.search, args.engine, args.fixtures)
    failures = []
    try:
        with ApacheServer(args.search, site.path) as server:
            url = "http://127.0.0.1:%d/vesk/search.cgi?vesk_query=%s" % (server.port, site.query)
            with TempFolder("vesk_shot_") as shot_dir:
                png = os.path.join(shot_dir, "results.png")
                status, _ = run_browser(browser, url, "--window-size=1024,768", "--screenshot=" + png)
                if status != 0 or not os.path.exists(png):
                    failures.append("no screenshot (exit status %d)" % status)
                else:
                    with open(png, "rb") as f:
                        if f.read(8) != b"\x89PNG\r\n\x1a\n":
                            failures.append("the screenshot is not a PNG")
            status, dom = run_browser(browser, url, "--dump-dom")
            if status != 0 or "<body" not in dom:
                failures.append("the page did not load (exit status %d): %s" % (status, dom[:300]))
            for title in site.titles:
                if title not in dom:
                    failures.append("the rendered page lacks the title %r" % title)
            if "vesk_searchbox" not in dom and site.engine_written:
                failures.append("the rendered page lacks the search box")
            if "<script>alert" in dom:
                failures.append("a page title became a script")
    finally:
        site.remove()
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
