#!/usr/bin/env python3
"""The engine's main smoke test: an offline run of the real program over the
fixture site (tests/fixtures/offline/site), checked from its console log and
the output folder it writes.

usage: offline_run_test.py ENGINE EXAMPLE_VCFG FIXTURE_SITE
"""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
import engine_run  # noqa: E402
from engine_run import log_lines  # noqa: E402
from temp_folder import temp_folder  # noqa: E402

ENGINE = EXAMPLE = FIXTURE = None


def write_config(example, path, site, out, base):
    """The example configuration pointed at this run's folders."""
    engine_run.write_config(example, path, {"#STARTDIR:": site, "#OUTDIR:": out, "#BASEURL:": base},
                            lines={"/srv/www/docs/private/": site + "/private"})


def run_engine(engine, udp, config):
    return engine_run.run_engine(engine, udp, config, timeout=120)


# (URL, title) of every page the fixture site must give, in walk order.
BASE = "http://www.example.com/site"
EXPECTED_PAGES = [
    (BASE + "/about.htm", "About us"),
    (BASE + "/docs/a%5B1%5D/item.html", "Bracketed folder"),
    (BASE + "/docs/guide.html", "User guide"),
    (BASE + "/docs/notes.txt", None),  # a text file's title is the pipeline's choice
    (BASE + "/index.html", "Welcome to the fixture site"),
    (BASE + "/with%20space.html", "Spaced name"),
]
OUTPUT_FILES = ("vesk_pagedata.vdat", "vesk_dictionary.vdat", "vesk_wordmap.vdat", "vesk_pageinfo.vdat",
                "settings.vdat", "search_template.html", "search.cgi")


def page_lines(out):
    with open(os.path.join(out, "vesk_pagedata.vdat"), "rb") as f:
        return [line.split(b"|") for line in f.read().splitlines()]


def check_output(out, expect):
    for name in OUTPUT_FILES:
        expect(os.path.isfile(os.path.join(out, name)), "no %s in the output folder" % name)
    expect(os.access(os.path.join(out, "search.cgi"), os.X_OK), "search.cgi is not executable")
    if not os.path.isfile(os.path.join(out, "vesk_pagedata.vdat")):
        return
    pages = [(f[0].decode(), f[1].decode()) for f in page_lines(out) if not f[0].startswith(b"#")]
    got = [u for u, _ in pages]
    want = [u for u, _ in EXPECTED_PAGES]
    expect(got == want, "pages %r, expected %r" % (got, want))
    for (url, title), (_, want_title) in zip(pages, EXPECTED_PAGES):
        if want_title is not None:
            expect(title == want_title, "title of %s is %r, not %r" % (url, title, want_title))


class OfflineRun(e2e_main.Checks, unittest.TestCase):
    def setUp(self):
        self.tmp = temp_folder(self, "vesk_offline_e2e_")
        self.out = os.path.join(self.tmp, "out")
        os.makedirs(self.out)
        self.config = os.path.join(self.tmp, "site.vcfg")

    def test_fixture_site_then_an_empty_folder_then_root(self):
        tmp, out, config, expect = self.tmp, self.out, self.config, self.expect
        site = os.path.join(tmp, "site")
        shutil.copytree(FIXTURE, site, symlinks=True)
        # A link back to the top of the tree: it must not be walked.
        os.symlink(site, os.path.join(site, "docs", "loop"))
        write_config(EXAMPLE, config, site, out, BASE)

        result = run_engine(ENGINE, tmp, config)
        lines = log_lines(result)
        expect(result.returncode == 0, "exit status %d" % result.returncode, lines)
        expect(any(l.startswith("Start indexing (offline mode)") for l in lines),
               "no 'Start indexing (offline mode)'", lines)
        expect(any(l.startswith("Indexing completed") for l in lines), "no 'Indexing completed'", lines)
        expect("INDEX SUMMARY" in lines, "no index summary", lines)
        for line in ("Skipping directory %s/_drafts (Blocked by beginning underscore)" % site,
                     "Skipping directory %s/private (Blocked by page skip list)" % site,
                     "Skipping directory %s/docs/loop (Symbolic link)" % site):
            expect(line in lines, "missing line: " + line, lines)
        for never in (".hidden", ".cache", "manual.desc", "loop/"):
            expect(not any(never in l for l in lines), "a line names " + never, lines)
        check_output(out, expect)

        # A second run over an empty folder keeps the first run's index.
        with open(os.path.join(out, "vesk_pagedata.vdat"), "rb") as f:
            first = f.read()
        empty = os.path.join(tmp, "empty")
        os.makedirs(empty)
        write_config(EXAMPLE, config, empty, out, BASE)
        result = run_engine(ENGINE, tmp, config)
        lines = log_lines(result)
        # It installed nothing, so it ends with the failure status.
        expect(result.returncode == 2, "second run: exit status %d" % result.returncode, lines)
        expect("No files found to index in " + empty in lines, "second run: no 'No files found'", lines)
        expect(any(l.startswith("Indexing completed") for l in lines),
               "second run: no 'Indexing completed'", lines)
        with open(os.path.join(out, "vesk_pagedata.vdat"), "rb") as f:
            expect(f.read() == first, "the second run replaced the first run's page data")

        # A start folder of a single '/' is trimmed to nothing: the run refuses it.
        write_config(EXAMPLE, config, "/", out, BASE)
        result = run_engine(ENGINE, tmp, config)
        lines = log_lines(result)
        expect(result.returncode == 2, "'/' run: exit status %d" % result.returncode, lines)
        for line in ("[No start directory] No start directory specified for indexing. ",
                     "No start directory specified for offline mode indexing", "Indexing failed"):
            expect(line in lines, "'/' run: missing line: " + line, lines)


if __name__ == "__main__":
    e2e_main.main(globals(), positional=("engine", "example", "fixture"))
