#!/usr/bin/env python3
"""Benchmark of document conversion: the engine's offline run over folders
of generated documents with the real converters, per type, and over 1,000
files whose converter does nothing, which leaves the engine's own cost per
conversion (start the program, wait for it, look for its output); and
docxtract alone on a package holding a 50 MB document.xml.

usage: convert_bench.py --engine build/dist/VeskEngine64 [--count 300] [--noop 1000]

Needs Debian's python3 with python3-pil for the JPEG files (run it with
/usr/bin/python3). Not a test: ctest never runs it.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
import make_documents as md  # noqa: E402
from documents_e2e_test import write_config  # noqa: E402
from results_site import run_engine  # noqa: E402


def make_folder(root, kind, count):
    site = os.path.join(root, kind + "_site")
    os.makedirs(site)
    if kind == "pdf":
        data = md.pdf_bytes("benchmark page with some words to index", "Bench")
        for i in range(count):
            with open(os.path.join(site, "doc%04d.pdf" % i), "wb") as f:
                f.write(data)
    elif kind == "docx":
        md.docx(os.path.join(site, "doc0000.docx"), ["benchmark paragraph %d with words" % n for n in range(40)],
                md.core_xml(title="Bench"))
        for i in range(1, count):
            shutil.copy(os.path.join(site, "doc0000.docx"), os.path.join(site, "doc%04d.docx" % i))
    elif kind == "jpeg":
        first = os.path.join(site, "img0000.jpg")
        md.jpeg(first, size=(320, 240))
        md.exif_tag(first, XPTitle="Bench photo", Keywords="bench")
        for i in range(1, count):
            shutil.copy(first, os.path.join(site, "img%04d.jpg" % i))
    elif kind == "noop":
        for i in range(count):
            with open(os.path.join(site, "doc%04d.pdf" % i), "wb") as f:
                f.write(b"%PDF-1.4 x")
    # Distinct files: the duplicate check must not skip the copies.
    for i, name in enumerate(sorted(os.listdir(site))):
        with open(os.path.join(site, name), "ab") as f:
            f.write(b"\n%% %d\n" % i if kind != "jpeg" else b"\xff\xd9" + bytes([i % 251]))
    return site


def engine_run(engine, root, kind, site, app):
    out = os.path.join(root, kind + "_out")
    os.makedirs(out)
    config = os.path.join(root, kind + ".vcfg")
    write_config(config, site, out, app, 0xF5)
    start = time.monotonic()
    result = run_engine(engine, root, config)
    elapsed = time.monotonic() - start
    log = result.stdout.decode("utf-8", "replace")
    indexed = log.count("] Indexing " + site + "/")
    return elapsed, indexed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True)
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--noop", type=int, default=1000)
    args = parser.parse_args()
    engine = os.path.abspath(args.engine)
    plugins = os.path.join(os.path.dirname(engine), "plugins")
    root = tempfile.mkdtemp(prefix="vesk_convert_bench_")
    try:
        app = os.path.join(root, "app")
        os.makedirs(os.path.join(app, "plugins"))
        for name in os.listdir(plugins):
            os.symlink(os.path.realpath(os.path.join(plugins, name)), os.path.join(app, "plugins", name))
        noop_app = os.path.join(root, "noop_app")
        os.makedirs(os.path.join(noop_app, "plugins"))
        os.symlink("/bin/true", os.path.join(noop_app, "plugins", "pdftotext_x64"))

        print("%-8s %6s %8s %9s %12s" % ("type", "files", "indexed", "seconds", "files/s"))
        rows = []
        for kind in ("pdf", "docx", "jpeg", "noop"):
            count = args.noop if kind == "noop" else args.count
            site = make_folder(root, kind, count)
            seconds, indexed = engine_run(engine, root, kind, site, noop_app if kind == "noop" else app)
            rows.append((kind, count, seconds))
            print("%-8s %6d %8d %9.2f %12.1f" % (kind, count, indexed, seconds, count / seconds))
        # A run of one file gives the fixed cost (start-up, write-out) to take off.
        one = os.path.join(root, "one_site")
        os.makedirs(one)
        with open(os.path.join(one, "doc.pdf"), "wb") as f:
            f.write(b"%PDF-1.4 x")
        base_seconds, _ = engine_run(engine, root, "one", one, noop_app)
        noop_seconds = rows[-1][2]
        print("engine's own cost per conversion (no-op converter, fixed run cost of %.2f s taken off): %.2f ms"
              % (base_seconds, 1000.0 * (noop_seconds - base_seconds) / max(args.noop - 1, 1)))

        doc = os.path.join(root, "big.docx")
        paragraph = "<w:p><w:r><w:t>benchmark words in a long document</w:t></w:r></w:p>"
        body = paragraph * (50 * 1024 * 1024 // len(paragraph))
        md.write_zip(doc, [("word/document.xml", "<w:document><w:body>%s</w:body></w:document>" % body)])
        out = os.path.join(root, "docx_alone")
        os.makedirs(out)
        start = time.monotonic()
        subprocess.run([os.path.join(plugins, "docxtract_x64"), doc, os.path.join(out, "r.txt"), "-i"],
                       check=True, stdout=subprocess.DEVNULL)
        seconds = time.monotonic() - start
        size_mb = len(body) / (1024 * 1024)
        print("docxtract: %.1f MB document.xml in %.2f s = %.1f MB/s" % (size_mb, seconds, size_mb / seconds))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
