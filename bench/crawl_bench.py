#!/usr/bin/env python3
"""Crawl throughput: the real engine in console mode crawls a generated
2,000-page site (about 5 KB a page, 8 links a page) served by the crawl
tests' web server, with DLTHREADS 1 and 10 and a server delay of 0 and
10 ms per request. Prints pages per second from the engine's start to its
exit, side by side.

usage: crawl_bench.py [ENGINE] [EXAMPLE_VCFG] [--pages N] [--runs R]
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("engine", nargs="?", default=os.path.join(ROOT, "build", "dist", "VeskEngine64"))
    parser.add_argument("example", nargs="?", default=os.path.join(ROOT, "examples", "spider.vcfg"))
    parser.add_argument("--pages", type=int, default=2000)
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    routes = generate_site(args.pages, links_per_page=8, page_size=5000)
    print("%-8s %-9s %8s %9s %10s %s" % ("threads", "delay ms", "pages", "seconds", "pages/s", "ideal"))
    with tempfile.TemporaryDirectory(prefix="vesk_crawl_bench_") as tmp:
        for delay in (0.0, 0.010):
            with CrawlServer({"routes": routes, "delay": delay}) as server:
                for threads in (1, 10):
                    best = None
                    for _ in range(args.runs):
                        indexed, seconds = crawl(args.engine, args.example, server, threads, tmp)
                        if best is None or seconds < best[1]:
                            best = (indexed, seconds)
                    indexed, seconds = best
                    ideal = "%d" % (threads / delay) if delay else "-"
                    print("%-8d %-9g %8d %9.2f %10.1f %s" % (threads, delay * 1000, indexed, seconds,
                                                            indexed / seconds, ideal))
                    sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
