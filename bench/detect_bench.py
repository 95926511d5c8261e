#!/usr/bin/env python3
"""Content typing and duplicate checks: builds bench/detect_bench.cpp, writes
2,000 mixed samples (tests/lib/make_samples.py, each kind in turn), a 10 MB
page and 200 MB of binaries, and prints DetectFileType in files per second,
Crc64Skipping and CheckFileDuplicate in MB/s, in one run.

usage: detect_bench.py [BUILD_DIR] [--samples N] [--page-mb M] [--binary-mb B]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "lib"))
import make_samples  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--samples", type=int, default=2000)
    parser.add_argument("--page-mb", type=int, default=10)
    parser.add_argument("--binary-mb", type=int, default=200)
    args = parser.parse_args()
    subprocess.run(["cmake", "--build", args.build, "--target", "detect_bench"], check=True,
                   stdout=subprocess.DEVNULL)

    tmp = tempfile.mkdtemp(prefix="vesk_detect_bench_")
    try:
        samples = os.path.join(tmp, "samples")
        os.makedirs(samples)
        kinds = [(name, maker()) for name, (maker, _type) in make_samples.SAMPLES.items()]
        for i in range(args.samples):
            name, data = kinds[i % len(kinds)]
            with open(os.path.join(samples, "%05d_%s" % (i, name)), "wb") as f:
                f.write(data)

        words = ("index search page text words of a page with some more words to read\n" * 20).encode()
        page = os.path.join(tmp, "page.html")
        with open(page, "wb") as f:
            f.write((words * (args.page_mb * 1024 * 1024 // len(words) + 1))[:args.page_mb * 1024 * 1024])

        binaries = os.path.join(tmp, "binaries")
        os.makedirs(binaries)
        rnd = random.Random(7)
        chunk = bytes(rnd.randrange(256) for _ in range(1 << 20))
        per_file = 10
        for i in range(max(1, args.binary_mb // per_file)):
            with open(os.path.join(binaries, "b%03d.bin" % i), "wb") as f:
                f.write(bytes([i % 256]) + chunk * per_file)

        program = os.path.join(args.build, "bench", "detect_bench")
        result = subprocess.run([program, os.path.join(ROOT, "resources"), samples, page, binaries],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
        print(result.stdout.decode(), end="")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
