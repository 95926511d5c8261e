#!/usr/bin/env python3
"""Benchmark of the search program: the median time of a fixed set of
queries, each answered by the real CGI program as one process, over a
synthetic index of 20,000 pages.

usage: search_bench.py --engine build/dist/VeskEngine64 [--pages 20000] [--runs 15]
       search_bench.py --search build/dist/search [--pages 20000] [--runs 15]

The pages: a vocabulary of 5,000 words ("w0".."w4999") whose frequencies
fall off as 1/rank, 60 words per page with a comma every 9 words, titles
"Page N", dates spread over ten years.

--engine: the pages are written as HTML files (in three sub-folders, with
those dates as modification times) into a temporary folder and indexed by
the engine's offline run, configured from examples/offline.vcfg with
stemming off (so "w12*" matches the words as written) and the page and word
limits raised. The queries go to the search.cgi the engine installs in its
output folder. That configuration has no categories, so the category query
is left out in this mode. The indexing wall time is printed too.

--search: the index is written directly by the test fixture writer, with
three categories, and the given search program answers from it.

Not a test: ctest never runs it.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lib"))
from cgi_harness import DataFolder, run_cgi  # noqa: E402
from index_fixture import FIRST_WORD_ID, Index  # noqa: E402

FIXTURES = os.path.join(HERE, "..", "tests", "fixtures", "search")
EXAMPLE_CONFIG = os.path.join(HERE, "..", "examples", "offline.vcfg")
BASE_URL = "http://www.example.test/bench/"
FIRST_DATE = 1500000000
DATE_STEP = 15000
VOCABULARY = 5000
TOKENS_PER_PAGE = 60
COMMA = 1 * 41 + 2 + 1

QUERIES = [
    ("common word", "w0"),
    ("rare word", "w4321"),
    ("two words, any", "w1 w2"),
    ("two words, all", "w1 w2&vesk_and=1"),
    ("pattern", "w12*"),
    ("phrase", '"w0 w1"'),
    ("excluded word", "w3 -w4"),
    ("date order", "w5&vesk_sort=1"),
    ("category", "w6&vesk_cat[]=1"),
]
NEEDS_CATEGORIES = {"category"}


def build(pages, seed=5):
    rng = random.Random(seed)
    weights = [1.0 / (r + 1) for r in range(VOCABULARY)]
    ix = Index(meta=False)
    ix.settings.update({"UseStemming": 0, "MaxResultsPerQuery": 1000, "DefaultSort": 0,
                        "Logging": 0, "Spelling": 0, "MaxMatches": 1000, "MaxContextSeeks": 500})
    hits = [dict() for _ in range(VOCABULARY)]   # word -> page -> [score, flags, position]
    for p in range(pages):
        ix.page("https://site%d.example/page%d.html" % (p % 40, p), "Page %d" % p,
                date=FIRST_DATE + p * DATE_STEP, cats=(p % 3,))
        words = rng.choices(range(VOCABULARY), weights, k=TOKENS_PER_PAGE)
        at = len(ix.text)
        tokens = []
        for k, w in enumerate(words):
            if k and k % 9 == 0:
                tokens.append((COMMA, 0))
            pos = at + len(tokens) * ix.dict_id_len
            tokens.append((FIRST_WORD_ID + w, 0))
            flags = 0x80 if k < 3 else 0x20
            entry = hits[w].get(p)
            if entry is None:
                hits[w][p] = [6, flags, pos]
            else:
                entry[0] = min(255, entry[0] + 3)
                entry[1] |= flags
        tokens.append((0, 0))
        ix.tokens(tokens)
    for w in range(VOCABULARY):
        ix.word("w%d" % w, hits=[(p, s, f, pos) for p, (s, f, pos) in hits[w].items()])
    return ix


def write_site(pages, site, seed=5):
    """The same pages as build(), as HTML files under `site`."""
    rng = random.Random(seed)
    weights = [1.0 / (r + 1) for r in range(VOCABULARY)]
    folders = [os.path.join(site, name) for name in ("a", "b", "c")]
    for folder in folders:
        os.makedirs(folder)
    for p in range(pages):
        words = rng.choices(range(VOCABULARY), weights, k=TOKENS_PER_PAGE)
        body = []
        for k, w in enumerate(words):
            if k and k % 9 == 0:
                body[-1] += ","
            body.append("w%d" % w)
        path = os.path.join(folders[p % 3], "page%d.html" % p)
        with open(path, "w") as f:
            f.write("<html><head><title>Page %d</title></head>\n<body><p>%s</p></body></html>\n"
                    % (p, " ".join(body)))
        t = FIRST_DATE + p * DATE_STEP
        os.utime(path, (t, t))


def write_config(path, site, out, pages):
    """examples/offline.vcfg pointed at `site`, with stemming off and room for `pages`."""
    keys = {"STARTDIR": site, "OUTDIR": out, "BASEURL": BASE_URL,
            "MAXPAGES_LIMIT": str(max(pages + 100, 10000)),
            "MAXWORDS_LIMIT": str(max(500000, 100 * pages)), "USESTEMMING": "0"}
    lines, seen = [], set()
    with open(EXAMPLE_CONFIG, "rb") as f:
        for line in f.read().decode("utf-8-sig").splitlines():
            key = line[1:].split(":", 1)[0] if line.startswith("#") and ":" in line else None
            if key in keys:
                line = "#%s:%s" % (key, keys[key])
                seen.add(key)
            lines.append(line)
    # Keys the example leaves out go after its first line, which names the format.
    lines[1:1] = ["#%s:%s" % (k, v) for k, v in keys.items() if k not in seen]
    with open(path, "wb") as f:
        f.write(b"\xef\xbb\xbf" + "\r\n".join(lines).encode() + b"\r\n")


class EngineFolder:
    """An output folder written by the engine's offline run over the
    synthetic pages, inside a temporary folder removed on exit."""

    def __init__(self, engine, pages):
        self.root = tempfile.mkdtemp(prefix="vesk_bench_")
        os.chmod(self.root, 0o755)
        self.path = os.path.join(self.root, "out")
        try:
            self._build(engine, pages)
        except BaseException:
            shutil.rmtree(self.root, ignore_errors=True)
            raise

    def _build(self, engine, pages):
        site = os.path.join(self.root, "site")
        os.makedirs(self.path)
        started = time.perf_counter()
        write_site(pages, site)
        print("%d pages written in %.1f s" % (pages, time.perf_counter() - started))
        config = os.path.join(self.root, "bench.vcfg")
        write_config(config, site, self.path, pages)
        started = time.perf_counter()
        result = subprocess.run([os.path.abspath(engine), "-c", "-udp", self.root, "-o", config],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.seconds = time.perf_counter() - started
        log = result.stdout.decode("utf-8", "replace")
        missing = [n for n in ("settings.vdat", "search.cgi")
                   if not os.path.exists(os.path.join(self.path, n))]
        if result.returncode != 0 or missing:
            raise RuntimeError("the engine's run wrote no usable output folder (exit status %d, missing %s):\n%s"
                               % (result.returncode, ", ".join(missing) or "nothing",
                                  "\n".join(log.splitlines()[-30:])))
        print("engine indexed them in %.1f s (wall time)" % self.seconds)
        self.program = os.path.join(self.path, "search.cgi")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.root, ignore_errors=True)


def time_queries(program, folder, runs, queries):
    for what, query in queries:
        times = []
        for _ in range(runs):
            t = time.perf_counter()
            r = run_cgi(program, folder, query="vesk_query=" + query.replace(" ", "+"))
            times.append(time.perf_counter() - t)
            if r.status != 0 or "Error" in r.text:
                print("%s: failed: %s" % (what, r.text[-300:]))
                return 1
        print("%-16s median %7.2f ms  (min %.2f, max %.2f)" % (
            what, 1000 * statistics.median(times), 1000 * min(times), 1000 * max(times)))
    return 0


def main():
    parser = argparse.ArgumentParser()
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--engine", help="the indexing engine: index HTML pages with it")
    mode.add_argument("--search", help="the search program: answer from the fixture writer's index")
    parser.add_argument("--pages", type=int, default=20000)
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    if args.engine:
        try:
            folder = EngineFolder(args.engine, args.pages)
        except RuntimeError as e:
            print(e)
            return 1
        with folder as d:
            return time_queries(d.program, d, args.runs,
                                [q for q in QUERIES if q[0] not in NEEDS_CATEGORIES])
    started = time.perf_counter()
    ix = build(args.pages)
    with DataFolder(FIXTURES) as d:
        ix.write(d.path, FIXTURES)
        d.write("search_template.html", "<!--VESK_SHOW_RESULTS-->\n")
        print("index of %d pages written in %.1f s" % (args.pages, time.perf_counter() - started))
        return time_queries(args.search, d, args.runs, QUERIES)


if __name__ == "__main__":
    sys.exit(main())
