#!/usr/bin/env python3
"""Reader and converter text end to end: one offline run of the real engine,
with the real converters, over documents whose own text looks like markup
(LibreOffice files from tests/fixtures/office/make_markup.sh, a WordPerfect
file), a camera JPEG whose tags hold markup (exiftool), an MP3 tagged
ID3v2.4 by mutagen, a workbook of inline strings only (python3-xlsxwriter),
then search.cgi over the folder it wrote.

usage: reader_text_e2e_test.py --engine E --search S --plugins DIST_PLUGINS
                               --fixtures DIR
"""
import html
import os
import re
import shutil
import subprocess
import sys
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import e2e_main  # noqa: E402
from cgi_harness import run_cgi  # noqa: E402
from index_fixture import read_pages  # noqa: E402
from make_documents import exif_tag, jpeg, wpd5_bytes, write_zip  # noqa: E402
from office_e2e import BASE_URL, write_config  # noqa: E402
from results_site import run_engine  # noqa: E402
from temp_folder import run_folders, temp_folder  # noqa: E402

ARGS = None
EXTENSIONS = [(".doc", 4), (".ppt", 6), (".xls", 7), (".odt", 24), (".wpd", 8), (".docx", 15), (".xlsx", 15),
              (".pptx", 15), (".jpg", 12), (".mp3", 13)]
# The line every markup document holds as its text.
BODY = ('quirkle <title>Wrong Title</title> <meta name="VESKPAGEBOOST" content="9"> zorbleafter '
        'x<yelkwidge &amp; tail')
BODY_WORDS = ["quirkle", "wrong", "veskpageboost", "zorbleafter", "yelkwidge", "tail"]
OWN_TITLE = "Markup Own Title"
# name -> the title its page shows: its own properties, or its file name
# where the converter gives none.
MARKUP = {"markup.doc": OWN_TITLE, "markup.ppt": OWN_TITLE, "markup.xls": OWN_TITLE, "markup.docx": OWN_TITLE,
          "markup.odt": "markup.odt", "markup.wpd": "markup.wpd"}
CAMERA_MODEL = '<title>Camera Title</title><meta name="VESKPAGEBOOST" content="9">fenwickmodel & co'


def text_of(fragment):
    return html.unescape(re.sub("<[^>]+>", "", fragment)).strip()


class ReaderTextEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = temp_folder(cls, "vesk_reader_text_")
        cls.site, cls.out = run_folders(cls.tmp)
        app = os.path.join(cls.tmp, "app")
        os.makedirs(os.path.join(app, "plugins"))
        for name in os.listdir(ARGS.plugins):
            os.symlink(os.path.realpath(os.path.join(ARGS.plugins, name)), os.path.join(app, "plugins", name))
        for name in MARKUP:
            if name.endswith(".wpd"):
                with open(os.path.join(cls.site, name), "wb") as f:
                    f.write(wpd5_bytes(BODY))
            else:
                shutil.copy(os.path.join(ARGS.fixtures, name), cls.site)
        camera = os.path.join(cls.site, "camera.jpg")
        jpeg(camera, (40, 30))
        exif_tag(camera, Make="Make<b>r", Model=CAMERA_MODEL, ImageDescription="harbour dawnlight view",
                 FileSource="Digital Camera", LightSource="Daylight")
        song = os.path.join(cls.site, "v24.mp3")
        shutil.copy(os.path.join(ARGS.fixtures, "tone_cbr.mp3"), song)
        from mutagen.id3 import ID3, TALB, TDRC, TIT2
        tags = ID3(song)
        tags.delete(song)
        tags = ID3()
        tags.add(TIT2(encoding=3, text="Fj\u00f6rd Wintersong " + "long" * 40))
        tags.add(TALB(encoding=1, text="Northbound"))
        tags.add(TDRC(encoding=3, text="2021-03-04"))
        tags.save(song, v2_version=4)
        import xlsxwriter
        book = xlsxwriter.Workbook(os.path.join(cls.site, "inline.xlsx"), {"constant_memory": True})
        book.set_properties({"title": "Inline Tide Book"})
        book.add_worksheet().write_row(0, 0, ["quillfen marsh", 97531])
        book.close()
        # A package that is none of the three Office kinds.
        write_zip(os.path.join(cls.site, "drawingpkg.docx"), [
            ("[Content_Types].xml", '<Types><Override PartName="/visio/document.xml" '
                                    'ContentType="application/vnd.ms-visio.drawing.main+xml"/></Types>'),
            ("visio/document.xml", "<VisioDocument/>")])
        config = os.path.join(cls.tmp, "reader.vcfg")
        write_config(config, cls.site, cls.out, app, EXTENSIONS)
        result = run_engine(ARGS.engine, cls.tmp, config)
        cls.log = result.stdout.decode("utf-8", "replace")
        if result.returncode != 0 or not os.path.exists(os.path.join(cls.out, "settings.vdat")):
            raise RuntimeError("engine run failed (%d):\n%s" % (result.returncode, cls.log[-4000:]))
        cls.pages = {p[0][len(BASE_URL):]: p for p in read_pages(cls.out)}

    def results(self, query):
        """[(name, title, description, context)] of the result page."""
        page = run_cgi(ARGS.search, self.out, query="vesk_query=" + urllib.parse.quote(query)).text
        found = []
        for block in re.findall(r'<div class="result_(?:alt)?block">(.*?)<div class="infoline">', page, re.S):
            url = re.search(r'href="([^"]*)"', block)
            title = re.search(r'<div class="result_title">.*?<a [^>]*>(.*?)</a>', block, re.S)
            desc = re.search(r'<div class="description">(.*?)</div>', block, re.S)
            context = re.search(r'<div class="context">(.*?)</div>', block, re.S)
            name = urllib.parse.unquote(html.unescape(url.group(1)))[len(BASE_URL):] if url else ""
            found.append((name, text_of(title.group(1)) if title else "", text_of(desc.group(1)) if desc else "",
                          text_of(context.group(1)) if context else ""))
        return found

    def test_every_word_of_the_text_is_found_in_every_format(self):
        for word in BODY_WORDS:
            with self.subTest(word=word):
                names = sorted(n for n, _t, _d, _c in self.results(word) if n.startswith("markup."))
                self.assertEqual(names, sorted(MARKUP), self.log[-3000:])

    def test_title_and_boost_come_from_the_documents_own_metadata(self):
        for name, title in MARKUP.items():
            with self.subTest(name=name):
                page = self.pages[name]
                self.assertEqual(page[1], title)
                self.assertEqual(page[6], 0, "page boost byte")

    def test_snippet_text_is_the_body(self):
        for name in MARKUP:
            with self.subTest(name=name):
                mine = [c for n, _t, _d, c in self.results("zorbleafter") if n == name]
                self.assertTrue(mine)
                # Compared without white space: a converter wraps lines, and
                # the snippet spaces a number off the punctuation after it.
                shown = re.sub(r"\s+", "", mine[0])
                self.assertIn('<metaname="VESKPAGEBOOST"content="9">zorbleafterx<yelkwidge', shown)

    def test_camera_tags_stay_text(self):
        page = self.pages["camera.jpg"]
        self.assertEqual(page[1], "camera.jpg")  # no title from the Model tag
        self.assertEqual(page[6], 0, "page boost byte")
        found = [r for r in self.results("fenwickmodel") if r[0] == "camera.jpg"]
        self.assertTrue(found, self.log[-3000:])
        self.assertIn("fenwickmodel&co", re.sub(r"\s+", "", found[0][3]))
        # ImageDescription is the description; FileSource and LightSource are not.
        self.assertEqual(page[2], "harbour dawnlight view")
        self.assertEqual([r[0] for r in self.results("dawnlight")], ["camera.jpg"])

    def test_workbook_without_shared_strings_and_unreadable_package(self):
        found = [r for r in self.results("quillfen") if r[0] == "inline.xlsx"]
        self.assertTrue(found, self.log[-3000:])
        self.assertEqual(found[0][1], "Inline Tide Book")
        self.assertEqual([r[0] for r in self.results("97531")], ["inline.xlsx"])
        # Not a Word, Excel or PowerPoint package: found by its name.
        self.assertIn("drawingpkg.docx", [r[0] for r in self.results("drawingpkg")], self.log[-3000:])

    def test_id3v24_tags_are_read(self):
        song = os.path.join(self.site, "v24.mp3")
        self.assertNotIn("Could not find meta information. (%s)" % song, self.log)
        found = [r for r in self.results("wintersong") if r[0] == "v24.mp3"]
        self.assertTrue(found, self.log[-3000:])
        self.assertEqual(found[0][1], "Fj\u00f6rd Wintersong " + "long" * 40)
        self.assertIn("Northbound", found[0][2])
        self.assertIn("2021", found[0][2])


if __name__ == "__main__":
    ARGS, rest = e2e_main.parse(None, "engine", "search", "plugins", "fixtures")
    e2e_main.run_tests(rest)
