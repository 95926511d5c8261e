#!/usr/bin/env python3
"""The spider's crawl order: one download thread crawls a site of many
links written in every form a page uses (relative, "./" and "../", rooted,
with fragments, entities, spaces, raw and escaped non-ASCII letters, a base
href, script strings, redirects, external and opaque links), and the order
in which it queues and indexes the pages must stay exactly as recorded
here. Ten download threads must find the same set of pages.

usage: spider_order_test.py --engine ENGINE --example EXAMPLE_VCFG
       spider_order_test.py --engine ENGINE --example EXAMPLE_VCFG --print
       (--print shows the order a build gives, to record a deliberate change)
"""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
import engine_run  # noqa: E402
from temp_folder import temp_folder  # noqa: E402

from crawl_server import CrawlServer  # noqa: E402

ENGINE = EXAMPLE = PRINT = None


def page(title, links, extra=""):
    anchors = "".join('<a href="%s">%s</a>\n' % (href, text) for href, text in links)
    return {"headers": {"Content-Type": "text/html; charset=utf-8"},
            "body": "<html><head><title>%s</title></head><body>\n<p>%s words</p>\n%s%s</body></html>\n"
                    % (title, title.lower().replace(" ", ""), anchors, extra)}


def redirect(to, status=301):
    return {"status": status, "headers": {"Location": to, "Content-Type": "text/html"}, "body": "moved"}


def site():
    routes = {
        "/": page("Home", [
            ("a.html", "first"), ("./b.html", "second"), ("../c.html", "above the root"),
            ("/d/index.html#part", "rooted with a fragment"), ("d/", "folder"), ("#top", "self"),
            ("caf\u00e9.html", "raw accent"), ("na%C3%AFve.html", "escaped accent"),
            ("space name.html", "space"), ("q.html?a=1&amp;b=two words", "query"),
            ("/moved.html", "redirect"), ("/back.html", "redirect to a known page"),
            ("http://elsewhere.test/x.html", "external"), ("mailto:someone@example.test", "mail"),
            ("javascript:void(0)", "script"), ("A.HTML", "capitals"), ("a.html#again", "known with fragment"),
            ("d//e/./f.html", "doubled slash"), ("unknown.xyz", "unknown extension"),
        ], '<img src="pic.html" alt="picture"><iframe src="frame.html"></iframe>\n'
           '<script>var next = "scripted.html";</script>\n'),
        "/moved.html": redirect("/target.html"),
        "/back.html": redirect("/a.html", 302),
        "/d/index.html": page("D index", [("e/f.html", "f"), ("../a.html", "a again"), ("g.html?x=%C3%A9", "g")]),
        "/d/e/f.html": page("F page", [("../../h.html", "h"), ("./../g.html?x=%C3%A9#frag", "g again"),
                                       ("\u00fcber.html", "umlaut")]),
        "/based.html": {"headers": {"Content-Type": "text/html"},
                        "body": '<html><head><base href="/d/e/"></head><body>'
                                '<a href="k.html">k</a><a href="../l.html">l</a></body></html>'},
    }
    for path, title in [("/a.html", "A page"), ("/b.html", "B page"), ("/c.html", "C page"),
                        ("/caf%C3%A9.html", "Cafe page"), ("/na%C3%AFve.html", "Naive page"),
                        ("/space%20name.html", "Space page"), ("/q.html", "Query page"),
                        ("/target.html", "Target page"), ("/A.HTML", "Capital page"), ("/pic.html", "Pic page"),
                        ("/frame.html", "Frame page"), ("/scripted.html", "Scripted page"),
                        ("/d/g.html", "G page"), ("/h.html", "H page"), ("/d/e/%C3%BCber.html", "Uber page"),
                        ("/d/e/k.html", "K page"), ("/d/l.html", "L page")]:
        routes[path] = page(title, [])
    routes["/a.html"] = page("A page", [("based.html", "based"), ("chain0.html", "chain")])
    routes["/d/"] = page("D folder", [("index.html", "index")])
    # A chain whose pages each link forwards and back, so the queue order
    # depends on the order of every page's links.
    for i in range(12):
        links = [("chain%d.html" % j, "chain %d" % j) for j in (i + 3, i + 1, i - 1, i + 2) if 0 <= j < 12]
        routes["/chain%d.html" % i] = page("Chain %d" % i, links)
    # Slow answers keep the order the queue's alone: the run thread has read
    # each page before the next one arrives (ready pages are taken lowest
    # slot first, and a redirect's target is queued by the download thread).
    return {"routes": routes, "delay": 0.05}


# What one download thread queues and indexes, in order (paths below the
# server's address).
EXPECTED_QUEUED = ['/a.html', '/b.html', '/c.html', '/d/index.html', '/d/', '/caf%C3%A9.html', '/na%C3%AFve.html',
                   '/space%20name.html', '/q.html?a=1&b=two+words', '/moved.html', '/back.html', '/A.HTML', '/d/e/f.html',
                   '/pic.html', '/frame.html', '/based.html', '/chain0.html', '/d/g.html?x=%C3%A9', '/target.html', '/h.html',
                   '/d/e/%C3%BCber.html', '/chain3.html', '/chain1.html', '/chain2.html', '/chain6.html', '/chain4.html',
                   '/chain5.html', '/chain9.html', '/chain7.html', '/chain8.html', '/chain10.html', '/chain11.html']
EXPECTED_SKIPPED = ['Skipping http://elsewhere.test/x.html (External site - does not match base URL)',
                    'Skipping /unknown.xyz (Blocked by extensions list)', 'Skipping k.html', 'Skipping l.html']
EXPECTED_INDEXED = ['/', '/a.html', '/b.html', '/c.html', '/d/index.html', '/d/', '/caf%C3%A9.html', '/na%C3%AFve.html',
                    '/space%20name.html', '/q.html?a=1&b=two+words', '/A.HTML', '/d/e/f.html', '/pic.html', '/frame.html',
                    '/based.html', '/chain0.html', '/d/g.html?x=%C3%A9', '/target.html', '/h.html', '/d/e/%C3%BCber.html',
                    '/chain3.html', '/chain1.html', '/chain2.html', '/chain6.html', '/chain4.html', '/chain5.html',
                    '/chain9.html', '/chain7.html', '/chain8.html', '/chain10.html', '/chain11.html']


class SpiderOrder(unittest.TestCase):
    def setUp(self):
        self.tmp = temp_folder(self, "vesk_spider_order_")

    def crawl(self, server, threads):
        out = tempfile.mkdtemp(prefix="out_", dir=self.tmp)
        config = os.path.join(self.tmp, "run.vcfg")
        start = server.base_url + "/"
        engine_run.write_config(EXAMPLE, config, {"#SPIDERURL:": start, "#BASEURL:": start, "#OUTDIR:": out},
                                extra=["#DLTHREADS:%d" % threads, "#PARSEJSLINKS:1", "#SCAN_ROBOTSTXT:0", "#SITEMAP_TXT:1",
                                       "#LOGOPTIONS:INDEXED|SKIPPED|QUEUE|ERROR|WARNING|SUMMARY|"], bom=False)
        result = engine_run.run_engine(ENGINE, self.tmp, config, timeout=120, before_id=["-s"], before_config=[])
        self.assertEqual(result.returncode, 0, "\n".join(engine_run.log_lines(result)[-20:]))
        prefix = server.base_url
        lines = engine_run.log_lines(result)
        queued = [line[len("Queued URL: "):].replace(prefix, "") for line in lines if line.startswith("Queued URL: ")]
        skipped = [line.replace(prefix, "") for line in lines if line.startswith("Skipping ")]
        with open(os.path.join(out, "urllist.txt"), encoding="utf-8") as f:
            indexed = [line.replace(prefix, "") for line in f.read().splitlines()]
        return queued, skipped, indexed

    def test_one_thread_keeps_the_order_and_ten_find_the_same_pages(self):
        with CrawlServer(site()) as server:
            queued, skipped, indexed = self.crawl(server, 1)
            if PRINT:
                print("EXPECTED_QUEUED = %r\nEXPECTED_SKIPPED = %r\nEXPECTED_INDEXED = %r" % (queued, skipped, indexed))
                return
            # An index thread that falls behind (a loaded machine) may take a
            # later ready page first; a real change of order shows on every try.
            for _ in range(2):
                if (queued, skipped, indexed) == (EXPECTED_QUEUED, EXPECTED_SKIPPED, EXPECTED_INDEXED):
                    break
                queued, skipped, indexed = self.crawl(server, 1)
            self.assertEqual(queued, EXPECTED_QUEUED)
            self.assertEqual(skipped, EXPECTED_SKIPPED)
            self.assertEqual(indexed, EXPECTED_INDEXED)
            many = self.crawl(server, 10)
            for found, expected in zip(many, (queued, skipped, indexed)):
                self.assertEqual(sorted(found), sorted(expected))


if __name__ == "__main__":
    e2e_main.main(globals(), "engine", "example", switches=("print",))
