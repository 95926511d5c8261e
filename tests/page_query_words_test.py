#!/usr/bin/env python3
"""Page words and query words read alike: the real engine indexes a small
site written here, and the search program answers queries over the folder
it wrote. Covers the characters that split words, runs of join characters
at a word's end, snippet spacing and offline file names.

usage: page_query_words_test.py ENGINE EXAMPLE_VCFG SEARCH [unittest args]
"""
import os
import shutil
import sys
import unittest
import urllib.parse
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
sys.path.insert(0, HERE)
from cgi_harness import run_cgi  # noqa: E402
import engine_run  # noqa: E402
from offline_run_test import log_lines, run_engine  # noqa: E402
from temp_folder import run_folders, temp_folder  # noqa: E402

ENGINE = EXAMPLE = SEARCH = None
BASE = "http://www.example.com/site"
TEMPLATE = "[S]<!--VESK_SHOW_SUMMARY-->[R]<!--VESK_SHOW_RESULTS-->[E]"

# Characters the page tokenizer takes as breaks or punctuation, outside ASCII.
# (The curly double quotes are left out: a query reads them as phrase marks.)
SPLITTERS = [
    "\u00ab", "\u00bb", "\u2039", "\u203a",            # guillemets
    "\u2010", "\u2011", "\u2012", "\u2013", "\u2014", "\u2015",  # hyphens and dashes
    "\u2026", "\u2022", "\u00b7", "\u00a7", "\u00b6",  # ellipsis, bullets, signs
    "\u00a0", "\u202f", "\u3000", "\u2002", "\u2003", "\u2009", "\u200a", "\u205f", "\u1680",
    "\u3001", "\u3002", "\uff0c", "\uff1a", "\uff1b", "\uff01", "\uff1f", "\uff08", "\uff09",
    "\u300c", "\u300d", "\u300e", "\u300f", "\u3010", "\u3011", "\u300a", "\u300b", "\u3008", "\u3009",
    "\u201a", "\u2032", "\u00bf", "\u00a1", "\u00b2",
    "\u2122", "\u00ae", "\u00a9", "\u20ac", "\u00a5", "\u00a2",
]

# Characters outside ASCII that the tokenizer keeps inside a word.
JOINERS = ["\u00e9", "\u00df", "\u0436", "\u6f22", "\u3042", "\u0661"]


def pair(i):
    """Two words of letters only, own to the i-th character."""
    tag = "".join("abcdefghij"[int(d)] for d in "%03d" % i)
    return "zq" + tag + "left", "zq" + tag + "right"


def html(title, body):
    return ("<html><head><meta charset=\"utf-8\"><title>%s</title></head><body><p>%s</p></body></html>"
            % (title, body)).encode("utf-8")


PAGES = {
    "q?x=1.html": html("Asked", "questionmarkname lives here"),
    "ellipsis.html": html("Office", "Open it in LibreOffice Writer... then save. Send an e-mail in c++ code."),
    "zchapter.html": html("Chapter", "Chapter 31.&nbsp;Logical Replication covers slots."),
}
for _i, _c in enumerate(SPLITTERS):
    _l, _r = pair(_i)
    PAGES["split%03d.html" % _i] = html("Split %d" % _i, "%s%s%s" % (_l, _c, _r))
for _i, _c in enumerate(JOINERS):
    _l, _r = pair(500 + _i)
    PAGES["join%03d.html" % _i] = html("Join %d" % _i, "%s%s%s" % (_l, _c, _r))
# Stored fields a feed must still carry: a Latin-1 title without a charset,
# a title with non-characters.
PAGES["latin.html"] = (b"<html><head><title>Caf\xe9 cr\xe8me</title></head>"
                       b"<body><p>feedword latin \xe9t\xe9</p></body></html>")
# The same title on a page that declares its charset: stored converted.
PAGES["declared.html"] = (b"<html><head><meta charset=\"iso-8859-1\"><title>Caf\xe9</title></head>"
                          b"<body><p>feedword declared</p></body></html>")
PAGES["odd.html"] = html("Odd \ufffe\uffff title", "feedword odd")
PAGES["french.html"] = html("Fran\u00e7ais", "Lancez la \u00abmise \u00e0 jour\u00bb\u2026 puis red\u00e9marrez.")


class Site(unittest.TestCase):
    out = None
    tmp = None

    @classmethod
    def setUpClass(cls):
        cls.tmp = tmp = temp_folder(cls, "vesk_words_")
        site, cls.out = run_folders(tmp)
        for name, data in PAGES.items():
            with open(os.path.join(site, name), "wb") as f:
                f.write(data)
        config = os.path.join(tmp, "site.vcfg")
        engine_run.write_config(EXAMPLE, config, {"#STARTDIR:": site, "#OUTDIR:": cls.out, "#BASEURL:": BASE},
                                extra=("#SPELLING:1", "#RECOMMENDED_START:", "slots;replication",
                                       BASE + "/shop.html", "Shop", "Slots for sale.", "", "#RECOMMENDED_END"))
        result = run_engine(ENGINE, tmp, config)
        cls.log = log_lines(result)
        assert result.returncode == 0, "\n".join(cls.log)
        with open(os.path.join(cls.out, "search_template.html"), "w") as f:
            f.write(TEMPLATE)

    def search(self, query, folder=None, **params):
        fields = {"vesk_query": query}
        fields.update(params)
        folder = folder or self.out
        r = run_cgi(SEARCH, None, argv0=os.path.join(folder, "search.cgi"), cwd=folder,
                    query=urllib.parse.urlencode(fields))
        self.assertEqual(r.status, 0, r.stderr)
        return r.text

    def found(self, query, page, **params):
        return (BASE + "/" + page) in self.search(query, **params)


class Characters(Site):
    def test_query_splits_where_the_page_text_splits(self):
        for i, c in enumerate(SPLITTERS):
            left, right = pair(i)
            page = "split%03d.html" % i
            with self.subTest(char="U+%04X" % ord(c)):
                # The index took the two sides as words, and the query written
                # as the page is finds them both.
                self.assertTrue(self.found(left, page), "index did not split")
                self.assertTrue(self.found(left + c + right, page, vesk_and=1), "query did not split")
                self.assertTrue(self.found("%s%s%s%s" % (c, left, c, c), page), "query did not split")

    def test_query_joins_where_the_page_text_joins(self):
        for i, c in enumerate(JOINERS):
            left, right = pair(500 + i)
            page = "join%03d.html" % i
            with self.subTest(char="U+%04X" % ord(c)):
                self.assertTrue(self.found(left + c + right, page))
                self.assertFalse(self.found(left, page))

    def test_quoted_french_words(self):
        for query in ("\u00abmise \u00e0 jour\u00bb", "jour\u2026", "\u00abmise"):
            with self.subTest(query=query):
                self.assertTrue(self.found(query, "french.html", vesk_and=1), self.search(query, vesk_and=1))


class Feeds(Site):
    def test_every_feed_answer_parses(self):
        for query in ("feedword", "\ufffe", "feedword \uffff", "caf\u00e9"):
            with self.subTest(query=query):
                text = self.search(query, vesk_xml=1)
                head, _, body = text.partition("\n\n")
                self.assertIn("text/xml", head)
                root = ET.fromstring(body.encode("utf-8"))
                self.assertEqual(root.tag, "rss")
        root = ET.fromstring(self.search("feedword", vesk_xml=1).partition("\n\n")[2].encode("utf-8"))
        titles = sorted(item.findtext("title") for item in root.iter("item"))
        self.assertEqual(titles, ["Caf\u00e9", "Caf\ufffd cr\ufffdme", "Odd  title"])

    def test_stored_titles_are_valid_utf8(self):
        with open(os.path.join(self.out, "vesk_pagedata.vdat"), "rb") as f:
            data = f.read()
        data.decode("utf-8")  # raises on a byte that is no UTF-8
        self.assertNotIn("\ufffe".encode(), data)
        self.assertNotIn("\uffff".encode(), data)

    def test_declared_charset_title_shows_converted(self):
        page = self.search("declared")
        self.assertIn("Caf\u00e9", page)
        self.assertNotIn("\ufffd", page)


class FileNames(Site):
    def test_question_mark_is_part_of_a_file_name(self):
        self.assertTrue(self.found("questionmarkname", "q%3Fx=1.html"),
                        "\n".join(self.log))


class JoinRuns(Site):
    def test_ellipsis_ends_the_word(self):
        for query in ("writer", "writer...", "Writer"):
            with self.subTest(query=query):
                self.assertTrue(self.found(query, "ellipsis.html"), self.search(query))

    def test_join_between_word_characters_keeps_one_word(self):
        for query in ("e-mail", "c++"):
            with self.subTest(query=query):
                self.assertTrue(self.found(query, "ellipsis.html"), self.search(query))
        # "e-mail" is one word: its halves are not words of the page.
        self.assertFalse(self.found("mail", "ellipsis.html"))


class Snippets(Site):
    def test_no_break_space_shows_as_a_space(self):
        page = self.search("slots")
        self.assertIn("Chapter 31. Logical Replication", page)
        self.assertNotIn("31.Logical", page)


class CorruptFiles(Site):
    CORRUPT = "Error: Corrupted or invalid index files. Please re-index and try again."

    def cut(self, name, keep):
        """A copy of the index folder with the file cut to keep(data) bytes."""
        folder = os.path.join(self.tmp, "cut_" + name)
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(self.out, folder)
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(data[:keep(data)])
        return folder

    def test_whole_index_answers(self):
        page = self.search("slots")
        self.assertIn(BASE + "/zchapter.html", page)
        self.assertNotIn("Error", page)

    def test_cut_files_give_the_data_error(self):
        cases = [
            ("vesk_dictionary.vdat", lambda d: len(d) // 4, "slots", "does not match NumKeywords"),
            ("vesk_dictionary.vdat", lambda d: len(d) - 3, "slots", "does not match NumKeywords"),
            ("vesk_pagetext.vdat", lambda d: len(d) // 2, "slots", self.CORRUPT),
            ("vesk_pagetext.vdat", lambda d: 0, "slots", self.CORRUPT),
            ("vesk_spelling.vdat", lambda d: len(d) - 3, "slotz", self.CORRUPT),
            # Cut just after a line end: every line left is whole, but fewer than written.
            ("vesk_spelling.vdat", lambda d: d.rindex(b"\n", 0, len(d) - 1) + 1, "slotz", self.CORRUPT),
            ("vesk_recommended.vdat", lambda d: len(d) - 3, "slots", self.CORRUPT),
            ("vesk_recommended.vdat", lambda d: d.index(b"\n") + 1, "slots", self.CORRUPT),
        ]
        for name, keep, query, message in cases:
            with self.subTest(name=name, query=query):
                folder = self.cut(name, keep)
                page = self.search(query, folder=folder)
                self.assertIn(message, page)
                self.assertNotIn("zchapter.html", page)


if __name__ == "__main__":
    ENGINE, EXAMPLE, SEARCH = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
