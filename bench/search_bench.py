#!/usr/bin/env python3
"""Benchmark of the search program: the median time of a fixed set of
queries, each answered by the real CGI program as one process, over a
synthetic index of 20,000 pages written by the fixture writer.

usage: search_bench.py --search build/dist/search [--pages 20000] [--runs 15]

The index: a vocabulary of 5,000 words whose frequencies fall off as 1/rank,
60 word tokens per page with a punctuation token every 9 words, dates spread
over ten years, three categories. Not a test: ctest never runs it.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lib"))
from cgi_harness import DataFolder, run_cgi  # noqa: E402
from index_fixture import FIRST_WORD_ID, Index  # noqa: E402

FIXTURES = os.path.join(HERE, "..", "tests", "fixtures", "search")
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


def build(pages, seed=5):
    rng = random.Random(seed)
    weights = [1.0 / (r + 1) for r in range(VOCABULARY)]
    ix = Index(meta=False)
    ix.settings.update({"UseStemming": 0, "MaxResultsPerQuery": 1000, "DefaultSort": 0,
                        "Logging": 0, "Spelling": 0, "MaxMatches": 1000, "MaxContextSeeks": 500})
    hits = [dict() for _ in range(VOCABULARY)]   # word -> page -> [score, flags, position]
    for p in range(pages):
        ix.page("https://site%d.example/page%d.html" % (p % 40, p), "Page %d" % p,
                date=1500000000 + p * 15000, cats=(p % 3,))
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--search", required=True)
    parser.add_argument("--pages", type=int, default=20000)
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    started = time.perf_counter()
    ix = build(args.pages)
    with DataFolder(FIXTURES) as d:
        ix.write(d.path, FIXTURES)
        d.write("search_template.html", "<!--VESK_SHOW_RESULTS-->\n")
        print("index of %d pages written in %.1f s" % (args.pages, time.perf_counter() - started))
        for what, query in QUERIES:
            times = []
            for _ in range(args.runs):
                t = time.perf_counter()
                r = run_cgi(args.search, d, query="vesk_query=" + query.replace(" ", "+"))
                times.append(time.perf_counter() - t)
                if r.status != 0 or "Error" in r.text:
                    print("%s: failed: %s" % (what, r.text[-300:]))
                    return 1
            print("%-16s median %7.2f ms  (min %.2f, max %.2f)" % (
                what, 1000 * statistics.median(times), 1000 * min(times), 1000 * max(times)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
