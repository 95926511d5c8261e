#!/usr/bin/env python3
"""Benchmark of the search program: the median time of a fixed set of
queries, each answered by the real CGI program as one process, over a
synthetic index of 20,000 pages.

usage: search_bench.py --engine build/dist/VeskEngine64 [--pages 20000] [--runs 15]
       search_bench.py --engine build/dist/VeskEngine64 --callgrind [--pages 2000,20000] [--compare OLD_SEARCH]...
       search_bench.py --search build/dist/search [--pages 20000] [--runs 15]
       search_bench.py --peers --engine build/dist/VeskEngine64 [--pages 2000,20000] [--runs 15] [--rounds 3]
                       [--before OLD_ENGINE]

--pages takes one page count or several, comma-separated; each gets its own
index and figures.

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

--peers (bench/peers.sh installs the peers): the same HTML pages indexed by
the engine (English stemming on), by Xapian Omega's `omindex` and by
Swish-e, each under /usr/bin/time for its peak RSS; then each query is
answered one process at a time by Vesk's search.cgi, by Omega's CGI program
(QUERY_STRING) and by the `swish-e` command line (10 results, as the others
show). Interleaved: each of --rounds rounds (3) indexes with every tool and
then answers every query with every tool, the order of the tools turning
round each round, so a load that comes and goes falls on all of them. The
medians over the rounds are printed side by side with the ratios Vesk /
peer, then the speed goals' ratios: rare word / empty query, the largest
page count / the smallest, Vesk / Omega per query, files/s and peak RSS
Vesk / Swish-e. --before OLD_ENGINE adds an older engine build as a fourth
tool in the same rounds ("Vesk before"), so that a change is measured under
the same load as its baseline.

--callgrind (with --engine; 2,000 and 20,000 pages unless --pages says
otherwise): instead of timing, each query is answered once under
valgrind's callgrind and the instructions it executed are printed, then the
ratio of the largest page count to the smallest;
instruction counts repeat on a loaded machine where times do not. Each
--compare program (an older search build, say) answers the same queries
from the same folder, side by side.

Not a test: ctest never runs it.
"""
import argparse
import itertools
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
    ("empty query", ""),
    ("rare word", "w4321"),
    ("common word", "w0"),
    ("two words, all", "w1 w2&vesk_and=1"),
    ("two words, any", "w1 w2&vesk_and=0"),
    ("phrase", '"w0 w1"'),
    ("pattern", "w12*"),
    ("misspelt word", "wq4321"),
    ("excluded word", "w3 -w4"),
    ("date order", "w5&vesk_sort=1"),
    ("category", "w6&vesk_cat[]=1"),
]
NEEDS_CATEGORIES = {"category"}
# The queries the peers answer too: (name, Omega's QUERY_STRING, Swish-e's -w).
PEER_QUERIES = [
    ("empty query", "", None),
    ("rare word", "P=w4321", "w4321"),
    ("common word", "P=w0", "w0"),
    ("two words, all", "P=w1+w2&DEFAULTOP=and", "w1 and w2"),
    ("two words, any", "P=w1+w2&DEFAULTOP=or", "w1 or w2"),
    ("phrase", "P=%22w0+w1%22", '"w0 w1"'),
    ("pattern", "P=w12*", "w12*"),
    ("misspelt word", "P=wq4321", "wq4321"),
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
    # Summed once: the same draws as choices() with the weights, without
    # summing them again for every page.
    cum_weights = list(itertools.accumulate(1.0 / (r + 1) for r in range(VOCABULARY)))
    folders = [os.path.join(site, name) for name in ("a", "b", "c")]
    for folder in folders:
        os.makedirs(folder)
    for p in range(pages):
        words = rng.choices(range(VOCABULARY), cum_weights=cum_weights, k=TOKENS_PER_PAGE)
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


def write_config(path, site, out, pages, stemming=False, extra=None):
    """examples/offline.vcfg pointed at `site`, with room for `pages`; stemming
    off unless asked for (English); `extra` keys set besides."""
    keys = {"STARTDIR": site, "OUTDIR": out, "BASEURL": BASE_URL,
            "MAXPAGES_LIMIT": str(max(pages + 100, 10000)),
            "MAXWORDS_LIMIT": str(max(500000, 100 * pages)), "USESTEMMING": "1" if stemming else "0"}
    keys.update(extra or {})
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

    def __init__(self, engine, pages, extra=None):
        self.root = tempfile.mkdtemp(prefix="vesk_bench_")
        os.chmod(self.root, 0o755)
        self.path = os.path.join(self.root, "out")
        try:
            self._build(engine, pages, extra)
        except BaseException:
            shutil.rmtree(self.root, ignore_errors=True)
            raise

    def _build(self, engine, pages, extra):
        site = os.path.join(self.root, "site")
        os.makedirs(self.path)
        started = time.perf_counter()
        write_site(pages, site)
        print("%d pages written in %.1f s" % (pages, time.perf_counter() - started))
        config = os.path.join(self.root, "bench.vcfg")
        write_config(config, site, self.path, pages, extra=extra)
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
    medians = {}
    for what, query in queries:
        times = []
        for _ in range(runs):
            t = time.perf_counter()
            r = run_cgi(program, folder, query="vesk_query=" + query.replace(" ", "+"))
            times.append(time.perf_counter() - t)
            if r.status != 0 or "Error" in r.text:
                print("%s: failed: %s" % (what, r.text[-300:]))
                return None
        medians[what] = statistics.median(times)
        print("%-16s median %7.2f ms  (min %.2f, max %.2f)" % (
            what, 1000 * medians[what], 1000 * min(times), 1000 * max(times)))
    searches = [v for k, v in medians.items() if k != "empty query"]
    if searches and "empty query" in medians:
        print("median of the searches %.2f ms; rare word / empty query %.2f; slowest %.2f ms" % (
            1000 * statistics.median(searches), medians.get("rare word", 0) / medians["empty query"],
            1000 * max(searches)))
    return medians


def count_instructions(program, folder, queries, compare=()):
    """One request per query under callgrind; prints the instructions of the
    folder's program and of each program in `compare` (copied into the folder,
    so that each reads the same index)."""
    programs = [("search.cgi", program)]
    for k, other in enumerate(compare):
        name = "compare%d.cgi" % k
        shutil.copy(other, os.path.join(folder.path, name))
        programs.append((os.path.basename(other) if len(compare) == 1 else name, os.path.join(folder.path, name)))
    counts = {}
    for what, query in queries:
        row = []
        for _, path in programs:
            out = os.path.join(folder.root, "callgrind.out")
            env = dict(os.environ, REQUEST_METHOD="GET", QUERY_STRING="vesk_query=" + query.replace(" ", "+"))
            r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, path],
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            collected = [line for line in r.stderr.decode("utf-8", "replace").splitlines() if "Collected" in line]
            if r.returncode != 0 or not collected or b"Error" in r.stdout:
                print("%s: failed: %s" % (what, (r.stdout + r.stderr).decode("utf-8", "replace")[-300:]))
                return None
            row.append(int(collected[-1].split()[-1]))
        counts[what] = row
        print("%-16s " % what + " ".join("%12s" % format(n, ",") for n in row))
    for k, (name, _) in enumerate(programs):
        if "empty query" in counts and "rare word" in counts:
            print("%s: rare word / empty query %.2f" % (name, counts["rare word"][k] / counts["empty query"][k]))
    return counts


def timed(command, **kwargs):
    """Runs command under /usr/bin/time; answers (seconds, peak RSS in KB, output)."""
    started = time.perf_counter()
    r = subprocess.run(["/usr/bin/time", "-f", "%M", *command], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, **kwargs)
    seconds = time.perf_counter() - started
    if r.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (command[0], r.returncode, r.stderr.decode()[-1000:]))
    rss = int(r.stderr.decode().strip().splitlines()[-1])
    return seconds, rss, r.stdout


def median_run(command, runs, env):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        r = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        times.append(time.perf_counter() - t)
        if r.returncode != 0:
            raise RuntimeError("%s failed: %s" % (command[0], r.stderr.decode()[-500:]))
    return statistics.median(times)


OMEGA = "/usr/lib/cgi-bin/omega/omega"
OMEGA_TEMPLATES = "/usr/share/xapian-omega/templates"


TOOLS = ("Vesk", "Omega", "Swish-e")


def index_round(tool, engine, site, folder, pages):
    """Indexes `site` with one tool into `folder`; answers (seconds, peak RSS in KB)."""
    os.makedirs(folder)
    if tool.startswith("Vesk"):
        out = os.path.join(folder, "out")
        os.makedirs(out)
        config = os.path.join(folder, "bench.vcfg")
        write_config(config, site, out, pages, stemming=True)
        return timed([os.path.abspath(engine), "-c", "-udp", folder, "-o", config])[:2]
    if tool == "Omega":
        os.makedirs(os.path.join(folder, "log"))
        with open(os.path.join(folder, "omega.conf"), "w") as f:
            f.write("database_dir %s\ntemplate_dir %s\nlog_dir %s\ncdb_dir %s\n"
                    % (folder, OMEGA_TEMPLATES, os.path.join(folder, "log"), folder))
        return timed(["omindex", "--db", os.path.join(folder, "db"), "--url", "/", site])[:2]
    with open(os.path.join(folder, "swish.conf"), "w") as f:
        f.write("IndexOnly .html\nIndexContents HTML* .html\n")
    return timed(["swish-e", "-c", os.path.join(folder, "swish.conf"), "-i", site,
                  "-f", os.path.join(folder, "index.swish-e")])[:2]


def query_round(tool, folder, query, runs):
    """The median time of `runs` requests of one peer query (name, Omega's, Swish-e's) to one tool."""
    name, omega_query, swish_words = query
    if tool.startswith("Vesk"):
        vesk_query = dict((q[0], q[1]) for q in QUERIES)[name]
        return median_run([os.path.join(folder, "out", "search.cgi")], runs,
                          {"REQUEST_METHOD": "GET", "QUERY_STRING": "vesk_query=" + vesk_query.replace(" ", "+")})
    if tool == "Omega":
        return median_run([OMEGA], runs, {"QUERY_STRING": "DB=db" + ("&" + omega_query if omega_query else ""),
                                          "REQUEST_METHOD": "GET",
                                          "OMEGA_CONFIG_FILE": os.path.join(folder, "omega.conf")})
    if swish_words is None:
        return None
    return median_run(["swish-e", "-f", os.path.join(folder, "index.swish-e"), "-m", "10", "-w", swish_words],
                      runs, {})


def ratio(a, b):
    return "%.2f" % (a / b) if a and b else "-"


def peers(engine, page_counts, runs, rounds=3, before=None):
    """Vesk, Omega and Swish-e over the same pages, interleaved: each round
    indexes the pages with every tool (fresh folders) and then answers every
    query with every tool, the tools' order turning round each round; the
    figures are the medians over the rounds."""
    for program in ("omindex", "swish-e", OMEGA, "/usr/bin/time"):
        if shutil.which(program) is None and not os.access(program, os.X_OK):
            print("%s is missing: run bench/peers.sh" % program)
            return 1
    tools = TOOLS + (("Vesk before",) if before else ())
    engines = {"Vesk": engine, "Vesk before": before}
    root = tempfile.mkdtemp(prefix="vesk_peers_")
    os.chmod(root, 0o755)
    figures = {}
    try:
        for pages in page_counts:
            site = os.path.join(root, "site%d" % pages)
            write_site(pages, site)
            index = {t: [] for t in tools}
            answers = {q[0]: {t: [] for t in tools} for q in PEER_QUERIES}
            for rnd in range(rounds):
                order = tools if rnd % 2 == 0 else tuple(reversed(tools))
                folders = {t: os.path.join(root, "round", t) for t in tools}
                shutil.rmtree(os.path.join(root, "round"), ignore_errors=True)
                for tool in order:
                    index[tool].append(index_round(tool, engines.get(tool), site, folders[tool], pages))
                for query in PEER_QUERIES:
                    for tool in order:
                        answers[query[0]][tool].append(query_round(tool, folders[tool], query, runs))
            shutil.rmtree(os.path.join(root, "round"), ignore_errors=True)
            shutil.rmtree(site, ignore_errors=True)
            med = lambda values: statistics.median(values) if values and None not in values else None  # noqa: E731
            fig = {"rate": {t: pages / med([s for s, _ in index[t]]) for t in tools},
                   "rss": {t: med([r for _, r in index[t]]) / 1024.0 for t in tools},
                   "query": {name: {t: med(v[t]) for t in tools} for name, v in answers.items()}}
            figures[pages] = fig
            print("\n%d pages, %d rounds (medians)   %10s %10s %10s   %12s %12s" % (
                pages, rounds, "Vesk", "Omega", "Swish-e", "Vesk/Omega", "Vesk/Swish-e"))
            print("%-30s %10.0f %10.0f %10.0f   %12s %12s" % (
                "indexing, files/s", fig["rate"]["Vesk"], fig["rate"]["Omega"], fig["rate"]["Swish-e"],
                ratio(fig["rate"]["Vesk"], fig["rate"]["Omega"]), ratio(fig["rate"]["Vesk"], fig["rate"]["Swish-e"])))
            print("%-30s %10.1f %10.1f %10.1f   %12s %12s" % (
                "indexing, peak RSS MB", fig["rss"]["Vesk"], fig["rss"]["Omega"], fig["rss"]["Swish-e"],
                ratio(fig["rss"]["Vesk"], fig["rss"]["Omega"]), ratio(fig["rss"]["Vesk"], fig["rss"]["Swish-e"])))
            for name, times in fig["query"].items():
                print("%-30s %10.2f %10.2f %10s   %12s %12s" % (
                    name + ", ms", 1000 * times["Vesk"], 1000 * times["Omega"],
                    "%.2f" % (1000 * times["Swish-e"]) if times["Swish-e"] else "-",
                    ratio(times["Vesk"], times["Omega"]), ratio(times["Vesk"], times["Swish-e"])))
            if before:
                print("%-30s %10.0f   files/s Vesk before / Swish-e %s, Vesk / Vesk before %s" % (
                    "Vesk before, indexing files/s", fig["rate"]["Vesk before"],
                    ratio(fig["rate"]["Vesk before"], fig["rate"]["Swish-e"]),
                    ratio(fig["rate"]["Vesk"], fig["rate"]["Vesk before"])))
                print("%-30s %10.1f   peak RSS Vesk before / Swish-e %s" % (
                    "Vesk before, peak RSS MB", fig["rss"]["Vesk before"],
                    ratio(fig["rss"]["Vesk before"], fig["rss"]["Swish-e"])))
        largest = max(figures)
        big = figures[largest]
        q = big["query"]
        print("\nthe speed goals, %d pages:" % largest)
        print("  search, rare word / empty query (Vesk)            %s   (goal <= 2)" % ratio(
            q["rare word"]["Vesk"], q["empty query"]["Vesk"]))
        if len(figures) > 1:
            smallest = min(figures)
            for name in ("rare word", "common word", "two words, all", "pattern"):
                print("  search, %-16s %d / %d pages: Vesk %s, Omega %s   (goal <= 1.15)" % (
                    name, largest, smallest, ratio(q[name]["Vesk"], figures[smallest]["query"][name]["Vesk"]),
                    ratio(q[name]["Omega"], figures[smallest]["query"][name]["Omega"])))
        for name in ("rare word", "common word", "two words, all", "pattern"):
            print("  search, %-16s Vesk / Omega              %s   (goal <= 0.5)" % (
                name, ratio(q[name]["Vesk"], q[name]["Omega"])))
        print("  engine files/s, Vesk / Swish-e                    %s   (goal >= 2)" % ratio(
            big["rate"]["Vesk"], big["rate"]["Swish-e"]))
        if before:
            print("  engine files/s, Vesk before / Swish-e             %s" % ratio(
                big["rate"]["Vesk before"], big["rate"]["Swish-e"]))
        for pages in sorted(figures):
            print("  engine peak RSS, Vesk / Swish-e, %6d pages      %s   (goal <= 1)" % (
                pages, ratio(figures[pages]["rss"]["Vesk"], figures[pages]["rss"]["Swish-e"])))
            if before:
                print("  engine peak RSS, Vesk before / Swish-e, %6d pages %s" % (
                    pages, ratio(figures[pages]["rss"]["Vesk before"], figures[pages]["rss"]["Swish-e"])))
        return 0
    except RuntimeError as e:
        print(e)
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--engine", help="the indexing engine: index HTML pages with it")
    mode.add_argument("--search", help="the search program: answer from the fixture writer's index")
    parser.add_argument("--peers", action="store_true", help="with --engine: compare with Omega and Swish-e")
    parser.add_argument("--callgrind", action="store_true", help="with --engine: count instructions, not time")
    parser.add_argument("--compare", action="append", default=[], help="with --callgrind: another search program")
    parser.add_argument("--pages", default=None, help="page counts, comma-separated")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--rounds", type=int, default=3, help="with --peers: interleaved rounds")
    parser.add_argument("--before", default=None, help="with --peers: an older engine, measured in the same rounds")
    args = parser.parse_args()
    default_pages = "2000,20000" if args.peers or args.callgrind else "20000"
    page_counts = [int(p) for p in (args.pages or default_pages).split(",") if p]
    if args.peers:
        if not args.engine:
            parser.error("--peers needs --engine")
        return peers(args.engine, page_counts, args.runs, args.rounds, args.before)
    if args.engine:
        counts = {}
        for pages in page_counts:
            try:
                folder = EngineFolder(args.engine, pages)
            except RuntimeError as e:
                print(e)
                return 1
            with folder as d:
                queries = [q for q in QUERIES if q[0] not in NEEDS_CATEGORIES]
                if args.callgrind:
                    print("%d pages, instructions per request: search.cgi %s" % (pages, " ".join(args.compare)))
                    counts[pages] = count_instructions(d.program, d, queries, args.compare)
                    if counts[pages] is None:
                        return 1
                elif not time_queries(d.program, d, args.runs, queries):
                    return 1
        if args.callgrind and len(counts) > 1:
            small, large = min(counts), max(counts)
            for what in counts[large]:
                print("%-16s %d / %d pages: %s" % (what, large, small, " ".join(
                    "%.2f" % (a / b) for a, b in zip(counts[large][what], counts[small][what]))))
        return 0
    for pages in page_counts:
        started = time.perf_counter()
        ix = build(pages)
        with DataFolder(FIXTURES) as d:
            ix.write(d.path, FIXTURES)
            d.write("search_template.html", "<!--VESK_SHOW_RESULTS-->\n")
            print("index of %d pages written in %.1f s" % (pages, time.perf_counter() - started))
            if not time_queries(args.search, d, args.runs, QUERIES):
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
