#!/usr/bin/env python3
"""What a spider run leaves in the output folder a web server serves: a
failed crawl exits 2, removes its temporaries and keeps the previous index
answering; a replacement an earlier run left half done is finished first;
the credentials of a start URL reach the site but no file, log line or
result page.

usage: spider_folder_test.py --engine ENGINE --example EXAMPLE_VCFG
"""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
import cgi_harness  # noqa: E402
import engine_run  # noqa: E402
from crawl_server import CrawlServer, html_page  # noqa: E402
from temp_folder import temp_folder  # noqa: E402

ENGINE = EXAMPLE = None
INDEX_SET = ["vesk_dictionary", "vesk_wordmap", "vesk_pagedata", "vesk_pagetext", "vesk_pageinfo"]


def page(body, auth=None):
    route = {"headers": {"Content-Type": "text/html; charset=utf-8"}, "body": body}
    if auth:
        route["auth"] = auth
    return route


def site(word, auth=None):
    """A three-page site whose pages hold `word`."""
    return {"routes": {
        "/": page(html_page("Home " + word, [word, "homeword"], [("/a.html", "a")]), auth),
        "/a.html": page(html_page("A " + word, [word], [("/b.html", "b")]), auth),
        "/b.html": page(html_page("B " + word, [word, "deepword"], [("/", "home")]), auth),
    }}


class SpiderFolder(unittest.TestCase):
    def setUp(self):
        self.tmp = temp_folder(self, "vesk_spider_folder_")
        self.out = os.path.join(self.tmp, "out")
        os.makedirs(self.out)

    def crawl(self, start, base=None, out=None, extra=()):
        config = os.path.join(self.tmp, "run.vcfg")
        engine_run.write_config(EXAMPLE, config, {"#SPIDERURL:": start, "#BASEURL:": base or start,
                                                  "#OUTDIR:": out or self.out}, extra=extra, bom=False)
        result = engine_run.run_engine(ENGINE, self.tmp, config, timeout=120, before_id=["-s"], before_config=[])
        return result.returncode, engine_run.log_lines(result)

    def search(self, word, out=None):
        folder = type("Folder", (), {"path": out or self.out})()
        return cgi_harness.run_cgi(os.path.join(folder.path, "search.cgi"), folder, query="vesk_query=" + word).text

    def temporaries(self, out=None):
        return sorted(n for n in os.listdir(out or self.out) if n.endswith(".tmp"))

    def test_failed_crawls_exit_2_remove_their_temporaries_and_keep_the_old_index(self):
        with CrawlServer(site("plantedword")) as server:
            base = server.base_url + "/"
            status, log = self.crawl(base)
            self.assertEqual(status, 0, log)
            self.assertIn(server.base_url + "/b.html", self.search("deepword"))
            rows = [
                ("nothing found", dict(start=server.base_url + "/missing/"),
                 "No files found to spider from %s/missing/" % server.base_url),
                ("base URL without '/'", dict(start=base, base=server.base_url + "/a"),
                 "Base URL does not end with a '/'"),
                ("missing output folder", dict(start=base, out=os.path.join(self.tmp, "gone")),
                 "Output directory does not exist"),
            ]
            for name, args, text in rows:
                with self.subTest(name):
                    status, log = self.crawl(**args)
                    self.assertEqual(status, 2, log)
                    self.assertIn(text, log)
                    self.assertIn("Indexing failed", log)
                    self.assertEqual(self.temporaries(), [])
                    self.assertIn(server.base_url + "/b.html", self.search("deepword"))

    def test_a_pending_replacement_is_finished_before_the_crawl(self):
        other = os.path.join(self.tmp, "other")
        os.makedirs(other)
        with CrawlServer(site("oldword")) as server:
            status, log = self.crawl(server.base_url + "/")
            self.assertEqual(status, 0, log)
        with CrawlServer(site("journalword")) as server:
            status, log = self.crawl(server.base_url + "/", out=other)
            self.assertEqual(status, 0, log)
        # A run stopped during its renames: the new set under its temporary
        # names and the journal naming them.
        pairs = [(n + ".tmp", n + ".vdat") for n in INDEX_SET] + [("settings.vdat.tmp", "settings.vdat")]
        for temporary, final in pairs:
            shutil.copy(os.path.join(other, final), os.path.join(self.out, temporary))
        with open(os.path.join(self.out, "vesk_swap.pending"), "w") as f:
            f.write("".join("%s %s\n" % p for p in pairs))

        with CrawlServer(site("newword")) as server:
            # A crawl that fails still finishes the replacement first.
            status, log = self.crawl(server.base_url + "/missing/")
            self.assertEqual(status, 2, log)
            self.assertTrue(any(l.startswith("Finishing the replacement of the index files") for l in log), log)
            self.assertFalse(os.path.exists(os.path.join(self.out, "vesk_swap.pending")))
            self.assertEqual(self.temporaries(), [])
            self.assertIn("3 results", self.search("journalword"))

            status, log = self.crawl(server.base_url + "/")
            self.assertEqual(status, 0, log)
            self.assertIn("3 results", self.search("newword"))
            self.assertIn("Nothing matched your search", self.search("journalword"))

    def test_credentials_reach_the_site_and_nothing_else(self):
        with CrawlServer(site("guardedword", auth="alice:s3cret")) as server:
            start = server.base_url.replace("://", "://alice:s3cret@") + "/"
            status, log = self.crawl(start, extra=["#SITEMAP_XML:1", "#SITEMAP_TXT:1", "#USEAUTOCOMPLETE:1"])
            self.assertEqual(status, 0, log)
            gets = [r for r in server.requests() if r["method"] == "GET"]
            self.assertTrue(any(r["path"] == "/b.html" for r in gets), gets)
            # The site answers 401 to a request without them.
            self.assertTrue(all(r["headers"].get("Authorization") for r in gets), gets)
            page = self.search("deepword")
            self.assertIn(server.base_url + "/b.html", page)
            for text in ["\n".join(log), page]:
                self.assertNotIn("s3cret", text)
                self.assertNotIn("alice", text)
            for folder, _, names in os.walk(self.tmp):
                for name in names:
                    path = os.path.join(folder, name)
                    if path == os.path.join(self.tmp, "run.vcfg") or os.path.islink(path):
                        continue
                    with open(path, "rb") as f:
                        data = f.read()
                    self.assertNotIn(b"s3cret", data, path)
                    self.assertNotIn(b"alice", data, path)
            with open(os.path.join(self.out, "urllist.txt")) as f:
                self.assertIn(server.base_url + "/a.html\n", f.read())


if __name__ == "__main__":
    e2e_main.main(globals(), "engine", "example")
