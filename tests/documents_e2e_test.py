#!/usr/bin/env python3
"""Document conversion end to end: the engine's offline run over a folder of
generated documents (tests/lib/make_documents.py) with the real converters,
docxtract and the Flash stand-in, then the search program as a CGI over the
folder it wrote: each document is found by its own word on its own result.

usage: documents_e2e_test.py --engine E --search S --plugins DIST_PLUGINS
                             --tools TESTS_TOOLS --scramble-key 0xF5
"""
import html
import os
import re
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
from cgi_harness import run_cgi  # noqa: E402
from make_documents import PDF_OWNER_PASSWORD, make_documents  # noqa: E402
import engine_run  # noqa: E402
from temp_folder import temp_folder  # noqa: E402

ARGS = None
# The readers whose documents are checked.
READERS = {"converter", "exif", "torrent"}
BASE_URL = "http://docs.example.test/files/"
EXTENSIONS = [
    (".html", 0), (".pdf", 5), (".rtf", 10), (".odt", 24), (".docx", 15), (".xlsx", 15), (".pptx", 15),
    (".dotx", 4), (".doc", 4), (".ppt", 6), (".xls", 7), (".wpd", 8), (".swf", 9), (".jpg", 12),
    (".png", 12), (".wav", 19), (".djvu", 11), (".dwf", 14), (".mht", 17), (".mp3", 13), (".torrent", 16),
]


def scramble(password, key):
    return bytes(b ^ key for b in password.encode())


def write_config(path, site, out, app, key):
    lines = [
        "__7_01004 for Linux",
        "#STARTDIR:" + site, "#BASEURL:" + BASE_URL, "#OUTDIR:" + out, "#APPDATAPATH:" + app,
        "#CURRENTMODE:0", "#OUTPUT:CGI", "#OUTPUT_OS:4", "#USE-UTF8:1", "#CODEPAGE:65001",
        "#INDEXOPTIONS:METADESC|CONTENT|TITLE|KEYWORDS|FILENAME|LINKTEXT|ALTTEXT|URLPATH|",
        "#RESULTOPTIONS:NUMBER|TITLE|METADESC|CONTEXT|TERMS|SCORE|DATE|URL|FILESIZE|",
        "#LOGOPTIONS:INDEXED|SKIPPED|FILTERED|INIT|FILEIO|PLUGIN|INFO|ERROR|WARNING|SUMMARY|",
        "#MAXPAGES_LIMIT:1000", "#MAXWORDS_LIMIT:100000", "#MAXFILESIZE_LIMIT:1048576",
        "#DESCLENGTH_LIMIT:150", "#PLUGIN_IMG_MINFILESIZE:0", "#PLUGINUSETIMEOUT:1",
        "#PLUGINTIMEOUTVALUE:60000",
        "#PLUGIN_USEMETA:PDF|DOC|PPT|RTF|SWF|WPD|XLS|DJVU|IMAGE|MP3|DWF|OFFICE|",
        "#PLUGIN_USETECHNICAL:MP3|IMAGE|DWF|",
        "#EXTENSIONS_START",
    ] + ["%s|FILETYPE:%d" % e for e in EXTENSIONS] + ["#EXTENSIONS_END"]
    body = ("\r\n".join(lines) + "\r\n#PLUGIN_PDF_USEPASSWORD:1\r\n").encode()
    body += scramble(PDF_OWNER_PASSWORD, key) + b"\r\n"
    with open(path, "wb") as f:
        f.write(b"\xef\xbb\xbf" + body)


def results(out, query):
    """[(url, title, description)] of the result page for the query."""
    page = run_cgi(ARGS.search, out, query="vesk_query=" + urllib.parse.quote(query)).text
    found = []
    for block in re.findall(r'<div class="result_block">(.*?)<div class="infoline">', page, re.S) or []:
        url = re.search(r'href="([^"]*)"', block)
        title = re.search(r'<div class="result_title">.*?<a [^>]*>(.*?)</a>', block, re.S)
        desc = re.search(r'<div class="description">(.*?)</div>', block, re.S)
        text = lambda m: html.unescape(re.sub("<[^>]+>", "", m.group(1))).strip() if m else ""  # noqa: E731
        found.append((urllib.parse.unquote(html.unescape(url.group(1))) if url else "", text(title), text(desc)))
    return found, page


class DocumentsEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = temp_folder(cls, "vesk_documents_")
        site = os.path.join(cls.tmp, "site")
        cls.out = os.path.join(cls.tmp, "out")
        os.makedirs(cls.out)
        app = engine_run.converter_app(os.path.join(cls.tmp, "app"), ARGS.plugins, ARGS.tools, ARGS.engine)
        cls.docs = [d for d in make_documents(site, os.path.join(cls.tmp, "sources")) if d.reader in READERS]
        config = os.path.join(cls.tmp, "documents.vcfg")
        write_config(config, site, cls.out, app, ARGS.scramble_key)
        cls.log = engine_run.run_checked(ARGS.engine, cls.tmp, config, cls.out)

    def url(self, name):
        return BASE_URL + name

    def test_each_document_found_by_its_word(self):
        for doc in self.docs:
            if not doc.word:
                continue
            with self.subTest(doc=doc.name, word=doc.word):
                found, page = results(self.out, doc.word)
                self.assertEqual([u for u, _t, _d in found], [self.url(doc.name)], self.log[-3000:])
                if doc.title:
                    self.assertEqual(found[0][1], doc.title)

    def test_descriptions_made_from_the_file(self):
        for doc in self.docs:
            if not doc.description:
                continue
            with self.subTest(doc=doc.name):
                found, _page = results(self.out, doc.name)
                mine = [d for u, _t, d in found if u == self.url(doc.name)]
                self.assertTrue(mine, found)
                self.assertIn(doc.description, mine[0])

    def test_name_only_documents(self):
        for doc in self.docs:
            if not doc.name_only:
                continue
            with self.subTest(doc=doc.name):
                self.assertIn("Indexing filename only for %s" % os.path.join(self.tmp, "site", doc.name), self.log)
                found, _page = results(self.out, doc.name)
                self.assertIn(self.url(doc.name), [u for u, _t, _d in found])

    def test_no_stale_text(self):
        # The RTF comes after the PDF: it never yields the PDF's words.
        found, _page = results(self.out, "quetzalpdf")
        self.assertEqual([u for u, _t, _d in found], [self.url("report.pdf")])
        found, _page = results(self.out, "rtfonlyword")
        self.assertEqual([u for u, _t, _d in found], [self.url("report2.rtf")])
        left = [n for n in os.listdir(self.out) if n.startswith("vesk_plugin.") or n.startswith("vesk_docx.")]
        self.assertEqual(left, [])

    def test_text_that_looks_like_markup_is_text(self):
        # The DjVu text layer and the RTF's text show markup; it is indexed
        # as words, and the document keeps its own title.
        for word, name, title in (("title", "plan.djvu", None), ("tag", "okapi.rtf", "Okapi Field Notes")):
            with self.subTest(name):
                found, _page = results(self.out, word)
                mine = [t for u, t, _d in found if u == self.url(name)]
                self.assertEqual(len(mine), 1, found)
                if title:
                    self.assertEqual(mine[0], title)
        found, _page = results(self.out, "okapisecond")
        self.assertEqual([u for u, _t, _d in found], [self.url("okapi.rtf")])

    def test_failures_are_skipped(self):
        for doc in self.docs:
            if not doc.skipped:
                continue
            with self.subTest(doc=doc.name):
                path = os.path.join(self.tmp, "site", doc.name)
                self.assertIn("Skipping %s (Plugin failed)" % path, self.log)
        hostile = os.path.join(self.tmp, "site", "hostile.torrent")
        self.assertIn("[Torrent plugin error] File format error (%s)" % hostile, self.log)


def scramble_key_option(parser):
    parser.add_argument("--scramble-key", type=lambda s: int(s, 0), default=0xF5)


if __name__ == "__main__":
    ARGS, rest = e2e_main.parse(None, "engine", "search", "plugins", "tools", extend=scramble_key_option)
    e2e_main.run_tests(rest)
