#!/usr/bin/env python3
"""Archive throughput: offline runs of the real engine over a ZIP and a
TAR.GZ of 5,000 small HTML members each, and over one 200 MB member of each
kind. Prints members per second and MB/s of uncompressed member data, side
by side, so the cost of the 512-byte pieces of GZ and TAR shows against the
16 KB pieces of the ZIP layer.

usage: archive_bench.py ENGINE [EXAMPLE_VCFG] [--small N] [--big-mb M]
"""
import argparse
import io
import os
import shutil
import sys
import tarfile
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
import results_site  # noqa: E402
import archives_e2e_test as e2e  # noqa: E402


def small_page(i):
    return ("<html><head><title>Member %d</title></head><body><p>word%d and common text of a "
            "small page</p></body></html>\n" % (i, i)).encode()


def big_text(mb):
    # Text the indexer reads quickly but zlib cannot squeeze to nothing.
    line = b"".join(b"w%07d " % i for i in range(1000)) + b"\n"
    return (line * (mb * 1024 * 1024 // len(line) + 1))[:mb * 1024 * 1024]


def make_zip(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for name, data in members:
            z.writestr(name, data)


def make_tgz(path, members):
    with tarfile.open(path, "w:gz", compresslevel=1) as tf:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tf.addfile(info, io.BytesIO(data))


def timed_run(engine, example, build, extra):
    e2e.ENGINE, e2e.EXAMPLE = engine, example
    start = time.monotonic()
    run = e2e.Run(build, extra)
    elapsed = time.monotonic() - start
    indexed = sum(1 for line in run.lines if line.startswith("Indexing "))
    run.close()
    return elapsed, indexed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("engine")
    parser.add_argument("example", nargs="?", default=os.path.join(HERE, "..", "examples", "offline.vcfg"))
    parser.add_argument("--small", type=int, default=5000)
    parser.add_argument("--big-mb", type=int, default=200)
    args = parser.parse_args()

    small = [("m/%05d.html" % i, small_page(i)) for i in range(args.small)]
    big = big_text(args.big_mb)
    limits = ["#MAXPAGES_LIMIT:100000", "#MAXFILESIZE_LIMIT:%d" % (len(big) + 1024),
              "#MAXWORDS_LIMIT:5000000"]
    small_bytes = sum(len(d) for _, d in small)
    cache = tempfile.mkdtemp(prefix="vesk_archive_bench_")
    try:
        made = {}
        for name, maker, members in (("small.zip", make_zip, small), ("small.tar.gz", make_tgz, small),
                                     ("big.zip", make_zip, [("big.txt", big)]),
                                     ("big.tar.gz", make_tgz, [("big.txt", big)])):
            made[name] = os.path.join(cache, name)
            maker(made[name], members)
        with open(os.path.join(cache, "one.txt"), "wb") as f:
            f.write(b"baseline page\n")

        def linked(name):
            return lambda site: os.link(made.get(name, os.path.join(cache, name)), os.path.join(site, name))

        # A run over one small page measures what every run costs besides
        # the archive (set-up, write-out, finalising).
        baseline, _ = timed_run(args.engine, args.example, linked("one.txt"), limits)
        print("%-14s %9s %9s %12s %9s" % ("archive", "members", "seconds", "members/s", "MB/s"))
        for name, members, data_bytes in (("small.zip", args.small, small_bytes),
                                          ("small.tar.gz", args.small, small_bytes),
                                          ("big.zip", 1, len(big)), ("big.tar.gz", 1, len(big))):
            elapsed, indexed = timed_run(args.engine, args.example, linked(name), limits)
            net = max(elapsed - baseline, 1e-6)
            print("%-14s %9d %9.2f %12.1f %9.1f" % (name, indexed, net, members / net, data_bytes / net / 1e6))
    finally:
        shutil.rmtree(cache, ignore_errors=True)


if __name__ == "__main__":
    main()
