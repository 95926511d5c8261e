#!/usr/bin/env python3
"""The Office and MP3 readers end to end: an offline run of the real engine
over Word, PowerPoint and MP3 files (committed LibreOffice and lame files,
and generated ones), then search.cgi over the folder it wrote.

usage: office_e2e_test.py --engine E --search S --fixtures DIR word|ppt_mp3
"""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import e2e_main  # noqa: E402
import cfb_writer as cfb  # noqa: E402
import mp3_writer as mw  # noqa: E402
import ppt_writer as pw  # noqa: E402
from office_e2e import OfficeRun  # noqa: E402

ARGS = None


def fixture(name):
    with open(os.path.join(ARGS.fixtures, name), "rb") as f:
        return f.read()


class WordEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        report = fixture("report.doc")
        cls.run_ = OfficeRun(ARGS.engine, ARGS.search, {
            "report.doc": report,
            "almanac.doc": cfb.word_document(
                "Tide tables for the season\r",
                assoc=cfb.assoc_strings(title='Quorvex "Tidal" Almanac', subject="Tides", keywords="moonrise",
                                        comments="harbourlight", author="Ann Harbourmaster")),
            "lockedfile.doc": cfb.word_document("secret words", flags=0x0300),
            "brokenfile.doc": report[:3000],
        })

    @classmethod
    def tearDownClass(cls):
        cls.run_.close()

    def test_body_word_finds_the_libreoffice_document(self):
        self.assertEqual(self.run_.urls("zanzibarite"), [self.run_.url("report.doc")], self.run_.log[-3000:])
        self.assertIn("Processing DOC file", self.run_.log)

    def test_associated_title_names_the_page(self):
        found = self.run_.results("quorvex")
        self.assertEqual([u for u, _t, _d in found], [self.run_.url("almanac.doc")], self.run_.log[-3000:])
        self.assertEqual(found[0][1], 'Quorvex "Tidal" Almanac')
        # Keywords and comments share the keywords element.
        self.assertEqual(self.run_.urls("harbourlight"), [self.run_.url("almanac.doc")])
        self.assertEqual(self.run_.urls("moonrise"), [self.run_.url("almanac.doc")])

    def test_encrypted_and_damaged_documents_get_name_only_pages(self):
        self.assertEqual(self.run_.urls("lockedfile"), [self.run_.url("lockedfile.doc")], self.run_.log[-3000:])
        self.assertEqual(self.run_.urls("secret"), [])
        self.assertEqual(self.run_.urls("brokenfile"), [self.run_.url("brokenfile.doc")])


class PowerPointMp3EndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        summary = cfb.summary_strings(title="Generated Deck", author="Gen")
        cls.run_ = OfficeRun(ARGS.engine, ARGS.search, {
            "slides.ppt": fixture("slides.ppt"),
            "generated.ppt": pw.presentation(pw.sample_presentation(), summary=summary),
            "tone_cbr.mp3": fixture("tone_cbr.mp3"),
            "fakeaudio.mp3": b"\0\0\0\x20ftypM4A \0\0\0\0M4A mp42isom" + b"\0" * 2000,
        })

    @classmethod
    def tearDownClass(cls):
        cls.run_.close()

    def test_slide_body_word_finds_the_presentation(self):
        found = self.run_.results("quillonwick")
        self.assertEqual([u for u, _t, _d in found], [self.run_.url("slides.ppt")], self.run_.log[-3000:])
        self.assertEqual(found[0][1], "Lighthouse Keeping Basics")

    def test_master_prompts_and_hyperlinks_are_not_indexed(self):
        self.assertEqual(self.run_.urls("kelpbox"), [self.run_.url("generated.ppt")], self.run_.log[-3000:])
        self.assertEqual(self.run_.urls("promptword"), [])
        self.assertEqual(self.run_.urls("addressword"), [])

    def test_mp3_tags_make_the_page(self):
        found = self.run_.results("quinsomble")
        self.assertEqual([u for u, _t, _d in found], [self.run_.url("tone_cbr.mp3")], self.run_.log[-3000:])
        self.assertEqual(found[0][1], "Harbour Quinsomble Song")
        self.assertTrue(found[0][2].startswith('From the album "Coastal Recordings"'), found[0][2])

    def test_m4a_named_mp3_gets_a_name_only_page(self):
        self.assertEqual(self.run_.urls("fakeaudio"), [self.run_.url("fakeaudio.mp3")], self.run_.log[-3000:])
        self.assertIn("[MP3 plugin error] Invalid or corrupted MP3 file (Cannot find any audio frame) (", self.run_.log)


def group_option(parser):
    parser.add_argument("group", choices=["word", "ppt_mp3"])


if __name__ == "__main__":
    ARGS, _rest = e2e_main.parse(None, "engine", "search", "fixtures", extend=group_option)
    e2e_main.run_tests(["WordEndToEnd" if ARGS.group == "word" else "PowerPointMp3EndToEnd"])
