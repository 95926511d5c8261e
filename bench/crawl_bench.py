#!/usr/bin/env python3
"""Crawl throughput: the real engine in console mode crawls a generated
2,000-page site (about 5 KB a page, 8 links a page) served by the crawl
tests' web server, with DLTHREADS 1 and 10 and a server delay of 0 and
10 ms per request. Prints pages per second from the engine's start to its
exit, side by side.

--nav N gives every page a navigation block of N more links (relative,
"../" and absolute forms, with fragments, to the first N pages), as real
sites have: the index thread then meets many links that are queued
already. --compare OTHER_ENGINE crawls with both engines, alternating,
--runs times each, and prints the ratio of the best pages/s.

usage: crawl_bench.py [ENGINE] [EXAMPLE_VCFG] [--pages N] [--runs R] [--nav N]
                      [--threads 1,10] [--delays 0,10] [--compare OTHER_ENGINE]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "lib"))
sys.path.insert(0, os.path.join(ROOT, "tests"))
import vesk_frontend as vf  # noqa: E402
from crawl_server import CrawlServer, generate_site  # noqa: E402
from spider_run_test import write_config  # noqa: E402


def crawl(engine, example, server, threads, tmp):
    out = tempfile.mkdtemp(prefix="out_", dir=tmp)
    config = os.path.join(tmp, "bench_%d.vcfg" % threads)
    write_config(example, config, server.base_url + "/", out,
                 ["#DLTHREADS:%d" % threads, "#SCAN_ROBOTSTXT:0", "#MAXPAGES_LIMIT:100000",
                  "#LOGOPTIONS:ERROR|WARNING|SUMMARY|"])
    folder = os.path.dirname(os.path.abspath(engine))
    ipc_id = vf.claim_ipc_id(folder)
    keys = vf.FrontEnd(folder, ipc_id)
    server.clear_log()
    start = time.monotonic()
    try:
        result = subprocess.run([engine, "-c", "-s", "-p", str(ipc_id), "-udp", tmp, config],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=1800)
    finally:
        for key in (keys.status_key, keys.log_key, keys.page_key):
            vf.remove_segment(key)
    seconds = time.monotonic() - start
    text = result.stdout.decode("utf-8", "replace")
    indexed = 0
    for line in text.splitlines():
        if "Files indexed: " in line:
            indexed = int(line.rsplit(" ", 1)[1])
    return indexed, seconds


def site(pages, nav):
    routes = generate_site(pages, links_per_page=8, page_size=5000)
    if nav == 0:
        return routes
    forms = ["p%d.html", "../p%d.html", "/p%d.html#top", "http://127.0.0.1/p%d.html"]
    for i in range(pages):
        path = "/p%d.html" % i
        body = routes[path]["body"]
        links = "".join('<li><a href="%s">Section %d</a></li>\n' % (forms[k % len(forms)] % k, k)
                        for k in range(nav))
        body = body.replace("<body>\n", "<body>\n<ul class=\"nav\">\n%s</ul>\n" % links, 1)
        routes[path] = dict(routes[path], body=body)
    routes["/"] = routes["/p0.html"]
    return routes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("engine", nargs="?", default=os.path.join(ROOT, "build", "dist", "VeskEngine64"))
    parser.add_argument("example", nargs="?", default=os.path.join(ROOT, "examples", "spider.vcfg"))
    parser.add_argument("--pages", type=int, default=2000)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--nav", type=int, default=0)
    parser.add_argument("--threads", default="1,10")
    parser.add_argument("--delays", default="0,10", help="server delays in ms")
    parser.add_argument("--compare", help="a second engine, crawled alternately")
    args = parser.parse_args()
    routes = site(args.pages, args.nav)
    engines = [args.engine] + ([args.compare] if args.compare else [])
    print("%-8s %-9s %-7s %8s %9s %10s %s" % ("threads", "delay ms", "engine", "pages", "seconds", "pages/s",
                                               "ideal"))
    with tempfile.TemporaryDirectory(prefix="vesk_crawl_bench_") as tmp:
        for delay in (float(d) / 1000 for d in args.delays.split(",")):
            with CrawlServer({"routes": routes, "delay": delay}) as server:
                for threads in (int(t) for t in args.threads.split(",")):
                    best = [None] * len(engines)
                    for _ in range(args.runs):
                        for e, engine in enumerate(engines):
                            indexed, seconds = crawl(engine, args.example, server, threads, tmp)
                            if best[e] is None or seconds < best[e][1]:
                                best[e] = (indexed, seconds)
                    ideal = "%d" % (threads / delay) if delay else "-"
                    for e, (indexed, seconds) in enumerate(best):
                        print("%-8d %-9g %-7s %8d %9.2f %10.1f %s" % (threads, delay * 1000, "ABCD"[e], indexed,
                                                                     seconds, indexed / seconds, ideal))
                    if len(best) == 2:
                        rate = [indexed / seconds for indexed, seconds in best]
                        print("%-8d %-9g A/B pages/s ratio %.2f" % (threads, delay * 1000, rate[0] / rate[1]))
                    sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
