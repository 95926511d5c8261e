#!/usr/bin/env python3
"""examples/documents.vcfg end to end: the example, pointed at a folder of
every kind of document the engine reads (tests/lib/make_documents.py, a
tagged MP3, archives and a side file), indexes each of them by its own
text; the search program finds each file by a word of its own, and no
switch leaves a file to its name.

usage: documents_example_test.py --engine E --search S --plugins DIST_PLUGINS
                                 --tools TESTS_TOOLS --example VCFG
"""
import gzip
import io
import os
import re
import shutil
import sys
import tarfile
import unittest
import urllib.parse
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import e2e_main  # noqa: E402
import engine_run  # noqa: E402
from cgi_harness import run_cgi  # noqa: E402
from make_documents import make_documents  # noqa: E402
from temp_folder import temp_folder  # noqa: E402

ARGS = None
BASE_URL = "http://docs.example.test/all/"


def extras(site):
    """Files of the kinds make_documents leaves out: (name, word)."""
    shutil.copy(os.path.join(HERE, "fixtures", "office", "tone_cbr.mp3"), os.path.join(site, "tone.mp3"))
    with zipfile.ZipFile(os.path.join(site, "bundle.zip"), "w") as z:
        z.writestr("inside/readme.txt", "The zipmemberword readme.\n")
    with open(os.path.join(site, "notes.txt.gz"), "wb") as f:
        f.write(gzip.compress(b"The gzmemberword notes.\n"))
    with tarfile.open(os.path.join(site, "source.tar.gz"), "w:gz") as t:
        data = b"The tarmemberword source.\n"
        info = tarfile.TarInfo("src/about.txt")
        info.size = len(data)
        t.addfile(info, io.BytesIO(data))
    with open(os.path.join(site, "drawing.dwf.desc"), "w") as f:
        f.write('<title>Site drawing</title>\n<meta name="description" content="dwfsideword drawing">\n')
    return [("tone.mp3", "quinsomble"), ("bundle.zip#inside/readme.txt", "zipmemberword"),
            ("notes.txt.gz#notes.txt", "gzmemberword"), ("source.tar.gz#src/about.txt", "tarmemberword"),
            ("drawing.dwf", "dwfsideword")]


class DocumentsExample(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = temp_folder(cls, "vesk_docexample_")
        cls.site = os.path.join(cls.tmp, "site")
        cls.out = os.path.join(cls.tmp, "out")
        os.makedirs(cls.out)
        app = engine_run.converter_app(os.path.join(cls.tmp, "app"), ARGS.plugins, ARGS.tools, ARGS.engine)
        docs = make_documents(cls.site, os.path.join(cls.tmp, "sources"))
        # The locked PDF needs its password, which the example does not hold.
        cls.expected = [(d.name, d.word) for d in docs if d.word and d.name != "locked.pdf"]
        cls.expected += extras(cls.site)
        config = os.path.join(cls.tmp, "documents.vcfg")
        engine_run.write_config(ARGS.example, config, {"#STARTDIR:": cls.site, "#OUTDIR:": cls.out,
                                                        "#BASEURL:": BASE_URL},
                                extra=["#APPDATAPATH:" + app])
        cls.log = engine_run.run_checked(ARGS.engine, cls.tmp, config, cls.out, timeout=100)

    def links(self, word):
        page = run_cgi(ARGS.search, self.out, query="vesk_query=" + urllib.parse.quote(word)
                       + "&vesk_per_page=100").text
        return [urllib.parse.unquote(u) for u in re.findall(r'<div class="result_title">.*?<a [^>]*href="([^"]*)"',
                                                            page, re.S)]

    def test_each_file_is_found_by_a_word_of_its_own(self):
        self.assertGreaterEqual(len(self.expected), 25)
        for name, word in self.expected:
            with self.subTest(name=name, word=word):
                self.assertIn(BASE_URL + name, self.links(word), self.log[-3000:])

    def test_no_switch_leaves_a_file_to_its_name(self):
        self.assertNotIn("not read: ", self.log)
        self.assertNotIn("disabled", self.log)


if __name__ == "__main__":
    ARGS, rest = e2e_main.parse(None, "engine", "search", "plugins", "tools", "example")
    e2e_main.run_tests(rest)
