#!/usr/bin/env python3
"""Byte comparison of the output folders two engine builds write over the
same sites: the example site, the benchmark's synthetic pages at 2,000 and
20,000 pages, and pages of made-up English-like words (letters only, with
capitals, accents and the usual suffixes, so that the stemmer has work:
the synthetic pages' words hold digits and are never stemmed), each with
stemming off and with English stemming. Every file
the run writes is compared, except the search program it copies (two builds
differ there by design). A change meant to make the engine faster must leave
every byte as it was; a file only the new engine writes (ADDED) is no
difference.

usage: compare_outputs.py OLD_ENGINE NEW_ENGINE [--pages 2000,20000]

Not a test: ctest never runs it (the 20,000-page runs take a while).
"""
import argparse
import filecmp
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import search_bench  # noqa: E402

EXAMPLE_SITE = os.path.join(HERE, "..", "examples", "site")
SKIPPED = {"search.cgi"}
# Files a newer engine adds beside the old set; only their absence from the
# old folder is allowed.
ADDED = {"vesk_dictlookup.vdat"}


SYLLABLES = ["ba", "con", "de", "fra", "gen", "hu", "ir", "jo", "ka", "lu", "mer", "no", "pra", "que",
             "ri", "sto", "tre", "ul", "ve", "wa", "xe", "yo", "zu", "caf\u00e9", "\u00fcber", "str"]
SUFFIXES = ["", "", "s", "ing", "ed", "ly", "ation", "ness", "ers", "ies", "ement", "ful"]


def write_word_site(pages, site, seed=7):
    """`pages` HTML pages of 300 words each from a vocabulary of 60,000
    letter-only words with 1/rank frequencies."""
    rng = random.Random(seed)
    vocabulary = []
    for _ in range(60000):
        word = "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(1, 4))) + rng.choice(SUFFIXES)
        vocabulary.append(word.capitalize() if rng.random() < 0.1 else word)
    weights = [1.0 / (r + 1) for r in range(len(vocabulary))]
    os.makedirs(site)
    for p in range(pages):
        words = rng.choices(vocabulary, weights, k=300)
        with open(os.path.join(site, "page%d.html" % p), "w", encoding="utf-8") as f:
            f.write("<html><head><meta charset=\"utf-8\"><title>%s %s</title></head><body><p>%s</p></body></html>\n"
                    % (words[0], words[1], " ".join(words)))


def run(engine, root, site, pages, stemming):
    out = os.path.join(root, "out")
    os.makedirs(out)
    config = os.path.join(root, "run.vcfg")
    search_bench.write_config(config, site, out, pages, stemming=stemming)
    r = subprocess.run([os.path.abspath(engine), "-c", "-udp", root, "-o", config],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (engine, r.returncode, r.stdout.decode()[-800:]))
    return out


def differences(a, b):
    names = sorted((set(os.listdir(a)) | set(os.listdir(b))) - SKIPPED)
    found = []
    for name in names:
        pa, pb = os.path.join(a, name), os.path.join(b, name)
        if name in ADDED and os.path.isfile(pb) and not os.path.exists(pa):
            continue
        if not (os.path.isfile(pa) and os.path.isfile(pb)):
            found.append(name + " (only in one)")
        elif not filecmp.cmp(pa, pb, shallow=False):
            found.append(name)
    return names, found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--pages", default="2000,20000")
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="vesk_compare_")
    failed = 0
    try:
        sites = [("example site", os.path.abspath(EXAMPLE_SITE), 200)]
        for pages in [int(p) for p in args.pages.split(",") if p]:
            site = os.path.join(root, "site%d" % pages)
            search_bench.write_site(pages, site)
            sites.append(("%d pages" % pages, site, pages))
            site = os.path.join(root, "words%d" % pages)
            write_word_site(pages, site)
            sites.append(("%d word pages" % pages, site, pages))
        for what, site, pages in sites:
            for stemming in (False, True):
                folders = []
                for k, engine in enumerate((args.old, args.new)):
                    run_root = os.path.join(root, "run%d" % k)
                    shutil.rmtree(run_root, ignore_errors=True)
                    os.makedirs(run_root)
                    folders.append(run(engine, run_root, site, pages, stemming))
                names, found = differences(*folders)
                label = "%s, %s" % (what, "English stemming" if stemming else "no stemming")
                if found:
                    failed += 1
                    print("%-36s DIFFERENT: %s" % (label, ", ".join(found)))
                else:
                    print("%-36s identical (%d files)" % (label, len(names)))
    except RuntimeError as e:
        print(e)
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
