#!/usr/bin/env python3
"""The spider's smoke test: the real engine, in console mode with a front-end
id, crawls a site served by tests/lib/crawl_server.py and leaves an output
folder whose search.cgi finds a page three links deep.

usage: spider_run_test.py ENGINE EXAMPLE_VCFG
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import cgi_harness  # noqa: E402
import vesk_frontend as vf  # noqa: E402
from crawl_server import CrawlServer, html_page  # noqa: E402


def write_config(example, path, start, out, extra=()):
    lines = []
    with open(example, "rb") as f:
        for line in f.read().decode("utf-8-sig").splitlines():
            if line.startswith("#SPIDERURL:"):
                line = "#SPIDERURL:" + start
            elif line.startswith("#BASEURL:"):
                line = "#BASEURL:" + start
            elif line.startswith("#OUTDIR:"):
                line = "#OUTDIR:" + out
            lines.append(line)
    lines += list(extra)
    with open(path, "wb") as f:
        f.write("\r\n".join(lines).encode() + b"\r\n")


def run_engine(engine, udp, config):
    folder = os.path.dirname(os.path.abspath(engine))
    ipc_id = vf.claim_ipc_id(folder)
    keys = vf.FrontEnd(folder, ipc_id)
    try:
        return subprocess.run([engine, "-c", "-s", "-p", str(ipc_id), "-udp", udp, config],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=200)
    finally:
        for key in (keys.status_key, keys.log_key, keys.page_key):
            vf.remove_segment(key)


def log_lines(result):
    lines = []
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("[") and "] " in line:
            line = line.split("] ", 1)[1]
        lines.append(line)
    return lines


def route(body):
    return {"headers": {"Content-Type": "text/html; charset=utf-8"}, "body": body}


SITE = {
    "/": route(html_page("Home", ["welcome"], [("/a.html", "first"), ("/private/secret.html", "secret")])),
    "/a.html": route(html_page("First", ["alphaword"], [("/b.html", "second")])),
    "/b.html": route(html_page("Second", ["betaword"], [("/deep/c.html", "third"), ("/", "home")])),
    "/deep/c.html": route(html_page("Deep page", ["deepestword"], [("/a.html", "back")])),
    "/private/secret.html": route(html_page("Secret", ["secretword"], [])),
    "/robots.txt": {"headers": {"Content-Type": "text/plain"},
                    "body": "User-agent: *\nDisallow: /private/\n"},
}


def search(out, query):
    folder = type("Folder", (), {"path": out})()
    return cgi_harness.run_cgi(os.path.join(out, "search.cgi"), folder, query="vesk_query=" + query)


def main():
    engine, example = sys.argv[1:3]
    failures = []

    def expect(cond, what, lines=None):
        if not cond:
            failures.append(what + ("" if lines is None else "\n  log:\n    " + "\n    ".join(lines)))

    with tempfile.TemporaryDirectory(prefix="vesk_spider_e2e_") as tmp, CrawlServer({"routes": SITE}) as server:
        out = os.path.join(tmp, "out")
        os.makedirs(out)
        config = os.path.join(tmp, "spider.vcfg")
        start = server.base_url + "/"
        write_config(example, config, start, out)
        result = run_engine(engine, tmp, config)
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
        if os.path.isfile(os.path.join(out, "search.cgi")):
            deep = search(out, "deepestword").text
            expect(server.base_url + "/deep/c.html" in deep, "the deep page is not found:\n" + deep[-2000:])
            secret = search(out, "secretword").text
            expect("/private/secret.html" not in secret, "the robots-disallowed page was indexed")
        # A stop before the first page: nothing found, nothing written.
        dead = os.path.join(tmp, "dead.vcfg")
        out2 = os.path.join(tmp, "out2")
        os.makedirs(out2)
        write_config(example, dead, server.base_url + "/missing/", out2)
        result = run_engine(engine, tmp, dead)
        lines = log_lines(result)
        expect(("No files found to spider from %s/missing/" % server.base_url) in lines,
               "no 'No files found' for a missing start URL", lines)
        expect(not os.path.exists(os.path.join(out2, "vesk_pagedata.vdat")), "a failed run wrote page data")

    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
