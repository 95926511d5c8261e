#!/usr/bin/env python3
"""The spider's smoke test: the real engine, in console mode with a front-end
id, crawls a site served by tests/lib/crawl_server.py and leaves an output
folder whose search.cgi finds a page three links deep; then, driven by the
front-end double, it shows its download threads, pauses and stops.

usage: spider_run_test.py ENGINE EXAMPLE_VCFG
"""
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
import cgi_harness  # noqa: E402
import engine_run  # noqa: E402
from engine_run import log_lines  # noqa: E402
import vesk_frontend as vf  # noqa: E402
from crawl_server import CrawlServer, generate_site, html_page  # noqa: E402
from temp_folder import temp_folder  # noqa: E402

ENGINE = EXAMPLE = None


def write_config(example, path, start, out, extra=(), base=None):
    engine_run.write_config(example, path, {"#SPIDERURL:": start, "#BASEURL:": base or start, "#OUTDIR:": out},
                            extra=extra, bom=False)


def run_engine(engine, udp, config):
    return engine_run.run_engine(engine, udp, config, timeout=200, before_id=["-s"], before_config=[])


def route(body):
    return {"headers": {"Content-Type": "text/html; charset=utf-8"}, "body": body}


SITE = {
    "/": route(html_page("Home", ["welcome"], [("/a.html", "first"), ("/private/secret.html", "secret")])),
    # The start page under a second address: the example's duplicate check
    # indexes it once.
    "/index.html": route(html_page("Home", ["welcome"], [("/a.html", "first"), ("/private/secret.html", "secret")])),
    "/a.html": route(html_page("First", ["alphaword"], [("/b.html", "second")])),
    "/b.html": route(html_page("Second", ["betaword"], [("/deep/c.html", "third"), ("/", "home"),
                                                        ("/index.html", "home again")])),
    "/deep/c.html": route(html_page("Deep page", ["deepestword"], [("/a.html", "back")])),
    "/private/secret.html": route(html_page("Secret", ["secretword"], [])),
    "/robots.txt": {"headers": {"Content-Type": "text/plain"},
                    "body": "User-agent: *\nDisallow: /private/\n"},
}


def search(out, query):
    folder = type("Folder", (), {"path": out})()
    return cgi_harness.run_cgi(os.path.join(out, "search.cgi"), folder, query="vesk_query=" + query)


def wait_for(predicate, what, timeout=30.0):
    return engine_run.wait_for(predicate, what, timeout)


def front_end_run(server, tmp, start_path, expect, stop_when):
    """The engine waiting for a front end on a fresh id: start, watch the
    thread table until stop_when(status, front) says to stop, then quit."""
    out = tempfile.mkdtemp(prefix="out_", dir=tmp)
    config = os.path.join(tmp, "front.vcfg")
    write_config(EXAMPLE, config, server.base_url + start_path, out, ["#LOGDEBUGMODE:0"],
                 base=server.base_url + "/")
    log = []
    with engine_run.own_ipc_id(os.path.dirname(os.path.abspath(ENGINE))) as (ipc_id, front):
        proc = vf.EngineProcess(ENGINE, config, ipc_id, tmp, ["-s"])
        try:
            front.attach()
            front.send(vf.CMD_START)
            stop_when(front)
            # The log buffer holds what the front end has not taken yet: take
            # it while the run ends, as the front end does, so no line is lost.
            log.extend(r["text"] for r in front.read_log())
            front.send(vf.CMD_STOP)

            def ended():
                log.extend(r["text"] for r in front.read_log())
                return front.read_status()["state"] == vf.STATE_WAITING_FOR_QUIT
            wait_for(ended, "the run's end")
            log.extend(r["text"] for r in front.read_log())
            # The finished run's threads are gone from the table.
            try:
                wait_for(lambda: front.read_status()["thread_count"] == 0
                         and not any(front.read_status()["thread_state"]), "an empty thread table", 5)
            except AssertionError:
                status = front.read_status()
                expect(False, "thread table after the run: %r %r" % (status["thread_count"], status["thread_state"]))
            front.send(vf.CMD_QUIT)
            expect(proc.wait(60) == 0, "front-end run: exit status")
        finally:
            proc.kill()
    return out, log


def check_front_end(tmp, expect):
    routes = generate_site(200, links_per_page=4)
    with CrawlServer({"routes": routes, "delay": 0.05}) as server:
        seen = {}

        def pause_mid_crawl(front):
            def busy():
                status = front.read_status()
                urls = [u for u in status["thread_urls"] if u]
                if status["thread_count"] == 3 and urls and int(status["statistics"]["files_indexed"] or 0) >= 5:
                    seen["urls"], seen["states"] = urls, status["thread_state"][:3]
                    return True
                seen["last"] = (status["thread_count"], status["thread_urls"], status["statistics"]["files_indexed"],
                                status["state"])
                return False
            try:
                wait_for(busy, "three busy download threads")
            except AssertionError:
                raise AssertionError("no busy threads; last status %r" % (seen.get("last"),))
            front.send(vf.CMD_PAUSE)
            wait_for(lambda: front.read_status()["state"] == vf.STATE_PAUSED, "the paused state")
            time.sleep(0.5)
            seen["at_pause"] = len(server.requests())
            time.sleep(0.5)
            seen["later"] = len(server.requests())

        out, log = front_end_run(server, tmp, "/p0.html", expect, pause_mid_crawl)
        expect(all(u.startswith(server.base_url + "/") for u in seen.get("urls", [])),
               "thread URLs %r" % seen.get("urls"))
        expect(any(s in (2, 3, 6, 13, 0) for s in seen.get("states", [])), "thread states %r" % seen.get("states"))
        expect(seen.get("at_pause") == seen.get("later"), "requests went on while paused: %r" % seen)
        expect(any(t.startswith("Partial indexing completed (stopped by user)") for t in log),
               "no partial completion line", log)
        pages = page_urls(out)
        expect(0 < len(pages) < 200, "partial index holds %d pages" % len(pages))

    slow = {"/": {"headers": {"Content-Type": "text/html"}, "body": "<html>late</html>", "delay": 3}}
    with CrawlServer({"routes": slow}) as server:
        out, log = front_end_run(server, tmp, "/", expect,
                                 lambda front: wait_for(lambda: server.requests(), "the first request"))
        expect(("No files found to spider from %s/" % server.base_url) in log, "stop before the first page", log)
        expect(not os.path.exists(os.path.join(out, "vesk_pagedata.vdat")), "a stopped empty run wrote pages")


def page_urls(out):
    try:
        with open(os.path.join(out, "vesk_pagedata.vdat"), "rb") as f:
            return [l.split(b"|")[0] for l in f.read().splitlines() if l and not l.startswith(b"#")]
    except FileNotFoundError:
        return []


class SpiderRun(e2e_main.Checks, unittest.TestCase):
    def setUp(self):
        self.tmp = temp_folder(self, "vesk_spider_e2e_")

    def test_console_crawl_then_a_missing_start_then_the_front_end(self):
        tmp, expect = self.tmp, self.expect
        with CrawlServer({"routes": SITE}) as server:
            out = os.path.join(tmp, "out")
            os.makedirs(out)
            config = os.path.join(tmp, "spider.vcfg")
            start = server.base_url + "/"
            write_config(EXAMPLE, config, start, out)
            result = run_engine(ENGINE, tmp, config)
            lines = log_lines(result)
            expect(result.returncode == 0, "exit status %d" % result.returncode, lines)
            expect(any(l.startswith("Start indexing (spider mode)") for l in lines), "no start line", lines)
            expect(any(l.startswith("Indexing completed") for l in lines), "no 'Indexing completed'", lines)
            for name in ("vesk_pagedata.vdat", "vesk_dictionary.vdat", "vesk_wordmap.vdat", "vesk_pageinfo.vdat",
                         "settings.vdat", "search_template.html", "search.cgi"):
                expect(os.path.isfile(os.path.join(out, name)), "no %s in the output folder" % name)
            gets = [r["path"] for r in server.requests() if r["method"] == "GET"]
            for path in ("/", "/a.html", "/b.html", "/deep/c.html"):
                expect(gets.count(path) == 1, "%s fetched %d times" % (path, gets.count(path)))
            starts = [u for u in page_urls(out) if u in (start.encode(), (start + "index.html").encode())]
            expect(len(starts) == 1, "the start page indexed as %r" % starts)
            if os.path.isfile(os.path.join(out, "search.cgi")):
                deep = search(out, "deepestword").text
                expect(server.base_url + "/deep/c.html" in deep, "the deep page is not found:\n" + deep[-2000:])
                secret = search(out, "secretword").text
                expect("/private/secret.html" not in secret, "the robots-disallowed page was indexed")
            # A stop before the first page: nothing found, nothing written.
            dead = os.path.join(tmp, "dead.vcfg")
            out2 = os.path.join(tmp, "out2")
            os.makedirs(out2)
            write_config(EXAMPLE, dead, server.base_url + "/missing/", out2)
            result = run_engine(ENGINE, tmp, dead)
            lines = log_lines(result)
            expect(("No files found to spider from %s/missing/" % server.base_url) in lines,
                   "no 'No files found' for a missing start URL", lines)
            expect(not os.path.exists(os.path.join(out2, "vesk_pagedata.vdat")), "a failed run wrote page data")

            # Driven by the front-end double: thread table, pause, stop.
            check_front_end(tmp, expect)


if __name__ == "__main__":
    e2e_main.main(globals(), positional=("engine", "example"))
