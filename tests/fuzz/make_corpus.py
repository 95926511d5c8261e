#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/<target>/)
from the repository's fixtures and, with --engine, from an output folder the
real engine writes for examples/site.

    tests/fuzz/make_corpus.py [--engine build/dist/VeskEngine64]
"""
import argparse
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.path.join(HERE, "corpus")

# The search_request target's file names, in its table's order.
REQUEST_NAMES = [
    "settings.vdat", "vesk_dictionary.vdat", "vesk_wordmap.vdat", "vesk_pagedata.vdat",
    "vesk_pageinfo.vdat", "vesk_pagetext.vdat", "vesk_spelling.vdat", "vesk_recommended.vdat",
    "vesk_autocomplete.vdat", "search_template.html", "QUERY_STRING",
]

QUERIES = [
    "vesk_query=garden",
    "vesk_query=gard*&vesk_sort=1&vesk_page=2&vesk_per_page=1",
    "vesk_query=%22search+engine%22&vesk_and=1",
    "vesk_query=install+-guide&vesk_cat=0&vesk_xml=1",
    "vesk_query=gar&vesk_ac=1",
    "vesk_query=gardn",
    "vesk_query=a&vesk_datefrom=01/01/2000&vesk_dateto=12/31/2030&vesk_cat[]=-1&vesk_cat[]=1",
]


def pack(records):
    out = bytearray()
    for name, data in records:
        out.append(REQUEST_NAMES.index(name))
        out += struct.pack("<I", len(data))
        out += data
    return bytes(out)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write_seed(target, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def index_folder_records(folder):
    records = []
    for name in REQUEST_NAMES[:-1]:
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            records.append((name, read(path)))
    return records


def engine_output(engine, work):
    """Indexes examples/site with the example configuration; the output folder."""
    out = os.path.join(work, "out")
    os.makedirs(out)
    config = read(os.path.join(ROOT, "examples", "offline.vcfg")).decode("utf-8")
    config = re.sub(r"(?m)^#STARTDIR:.*$", "#STARTDIR:" + os.path.join(ROOT, "examples", "site"), config)
    config = re.sub(r"(?m)^#OUTDIR:.*$", "#OUTDIR:" + out, config)
    cfg = os.path.join(work, "site.vcfg")
    with open(cfg, "w", encoding="utf-8", newline="") as f:
        f.write(config)
    subprocess.run([engine, "-c", "-o", "-udp", work, cfg], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", help="the engine program, for an engine-written index folder")
    args = parser.parse_args()
    shutil.rmtree(CORPUS, ignore_errors=True)

    for query in QUERIES:
        q = query.encode()
        write_seed("search_form", b"\x00" + q)
        write_seed("search_form", b"\x01" + q)
        write_seed("search_form", b"\x07" + q)

    folders = [os.path.join(ROOT, "tests", "fixtures", "search", "basic")]
    work = tempfile.mkdtemp(prefix="vesk_corpus_")
    try:
        if args.engine:
            folders.append(engine_output(os.path.abspath(args.engine), work))
        for folder in folders:
            records = index_folder_records(folder)
            settings = dict(records).get("settings.vdat")
            if settings:
                write_seed("search_settings", settings)
            for query in QUERIES:
                write_seed("search_request", pack(records + [("QUERY_STRING", query.encode())]))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    for base in ("tests/fixtures/offline/site", "tests/fixtures/pipeline", "examples/site"):
        for dirpath, _, files in os.walk(os.path.join(ROOT, base)):
            for name in sorted(files):
                if name.endswith((".html", ".htm", ".txt")):
                    write_seed("engine_html", read(os.path.join(dirpath, name)))

    write_seed("engine_config", read(os.path.join(ROOT, "examples", "offline.vcfg")))
    for target in sorted(os.listdir(CORPUS)):
        print(target, len(os.listdir(os.path.join(CORPUS, target))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
