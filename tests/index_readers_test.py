"""End-to-end tests of the search program's index readers: index folders
written by tests/lib/index_fixture.py, opened by the index probe (the road
of a search request up to the loaded dictionary) or by the search program."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
from cgi_harness import DataFolder, run_cgi  # noqa: E402
from index_fixture import Index, PLACEHOLDER, reserved_lines  # noqa: E402

SEARCH = PROBE = FIXTURES = ENGINE_PAGES = None

CANNOT_FIND = ("Can not find one or more of the Vesk index files.<br />Please make sure the "
               "generated index files are uploaded to the same path as this search script.<br />"
               "Also check file permissions have been set to allow reading.<br />\n")
LOAD_FAILED = "Failed to load dictionary file.<br />\n"
PAGEINFO_OPEN = "Unable to open vesk_pageinfo.vdat<br />Check file permissions and that file exists"


def sample(**kw):
    """Three pages, four words (one with variants, one without hits)."""
    ix = Index(**kw)
    ix.page("https://example.test/a.html", "Alpha page", "About alpha", "https://example.test/a.png",
            size=1234, date=1700000000, boost=3, ftype=0, cats=(0, 2), author="Ann", colours=(0, 2))
    ix.page("https://example.test/b.pdf", "Beta", "", "", extra="https://example.test/x",
            size=99, date=-1, boost=-9, ftype=5, cats=(1,), author="", colours=())
    ix.page("https://example.test/c.txt", "Gamma", "Third", "", size=0, date=0, boost=0, ftype=1)
    apple = ix.word("apple", ["Apple", "APPLE"], hits=[(0, 12, 0xC0, 0), (2, 6, 0x20, 16)])
    ix.word("zebra", hits=[(1, 7, 0x80, 8)])
    ix.word("unused")
    ix.word("ñandú", ["Ñandú"], hits=[(2, 1, 0x02, 20)])
    ix.tokens([(apple, 1), (1, 0), (0, 0), (FIRST := 166 + 1, 0), (0, 0)])
    ix.tokens([(apple, 0), (apple, 2), (169, 1), (0, 0)])
    del FIRST
    return ix


def probe(index, query="", replace=None, settings_text=None):
    with DataFolder(FIXTURES) as d:
        index.write(d.path, FIXTURES, replace=replace, settings_text=settings_text)
        return run_cgi(PROBE, d, query=query)


def lines(response, prefix):
    return {k: v for k, v in response.fields().items() if k.startswith(prefix)}


class Load(unittest.TestCase):
    def check_sample(self, **kw):
        for offsets in (False, True):
            with self.subTest(offsets=offsets):
                ix = sample(**kw)
                ix.offsets = offsets
                self.check_pages(probe(ix), offsets, **kw)

    def check_pages(self, r, offsets, **kw):
        self.assertNotIn("failed=", r.text)
        f = r.fields()
        self.assertEqual(f["pages"], "3")
        # The page offsets are taken when they describe the page info.
        self.assertEqual(f["offsets"], "1" if offsets else "0")
        cats = kw.get("cats", True)
        meta = kw.get("meta", True)
        self.assertEqual(f["page.0"], "https://example.test/a.html|Alpha page|About alpha|"
                         "https://example.test/a.png|1234|1700000000|13|0|%s|%s"
                         % ("05" if cats else "", "Ann;0,2" if meta else ""))
        self.assertEqual(f["page.1"], "https://example.test/b.pdf|Beta|||99|-1|1|5|%s|%s"
                         % ("02" if cats else "", ";" if meta else ""))
        self.assertEqual(f["page.2"], "https://example.test/c.txt|Gamma|Third||0|0|0|1|%s|%s"
                         % ("00" if cats else "", ";" if meta else ""))
        self.assertEqual(lines(r, "dict."), {
            "dict.166": "apple|0|2|Apple|APPLE",
            "dict.167": "zebra|24|0",
            "dict.168": "unused|-1|0",
            "dict.169": "ñandú|38|1|Ñandú",
        })
        self.assertEqual(lines(r, "row."), {
            "row.166": "0:12:192:0 2:6:32:16",
            "row.167": "1:7:128:8",
            "row.169": "2:1:2:20",
        })
        self.assertEqual(f["text"], "166:1 1:0 0:0 167:0 0:0 166:0 166:2 169:1 0:0")

    def test_big_and_small_heads_with_and_without_categories_and_meta(self):
        for kw in (dict(), dict(big=False), dict(cats=False), dict(meta=False),
                   dict(big=False, cats=False, meta=False), dict(dict_id_len=3), dict(dict_id_len=5)):
            with self.subTest(**kw):
                self.check_sample(**kw)

    def test_text_meta_value_running_past_its_record_is_refused_for_that_page_only(self):
        ix = sample()
        data, info = ix.page_records()
        # Page 0's author length claims 200 bytes; the record holds 3.
        broken = bytearray(info)
        broken[19 + 1] = 200
        r = probe(ix, replace={"vesk_pageinfo.vdat": bytes(broken)})
        self.assertTrue(r.fields()["page.0"].endswith("|05|(corrupt)"), r.text)
        self.assertTrue(r.fields()["page.1"].endswith("|02|;"), r.text)


class Wordmap(unittest.TestCase):
    def test_rows_the_file_cannot_hold_are_refused(self):
        ix = sample()
        wordmap, _dictionary = ix.wordmap_and_dictionary()
        cases = [
            ("negative count", b"\xff\xff\xff\xff" + wordmap[4:]),
            ("count past the end", (1000).to_bytes(4, "little") + wordmap[4:]),
            ("file cut inside a row", wordmap[:30]),
            ("empty file", b""),
        ]
        for what, data in cases:
            with self.subTest(what):
                r = probe(ix, replace={"vesk_wordmap.vdat": data})
                self.assertIn("(error)", r.text)
                self.assertNotIn("failed=", r.text)
        r = probe(ix, replace={"vesk_wordmap.vdat": (0).to_bytes(4, "little") + wordmap[4:]})
        self.assertEqual(r.fields()["row.166"], "")


class Dictionary(unittest.TestCase):
    def dictionary(self, words_text, num_keywords=None, extra_settings=None):
        """An index whose dictionary is the reserved lines and words_text."""
        ix = sample()
        body = b"".join(l + b"\n" for l in reserved_lines()) + words_text
        ix.settings.update({"OutputBasewordBufferSize": 4000, "OutputVariantBufferSize": 2000,
                            "NumVariants": 50})
        if num_keywords is not None:
            ix.settings["NumKeywords"] = num_keywords
        ix.settings.update(extra_settings or {})
        return probe(ix, replace={"vesk_dictionary.vdat": body})

    def test_count_rules(self):
        r = self.dictionary(b"one 0\ntwo 0\n", num_keywords=168)
        self.assertEqual(lines(r, "dict."), {"dict.166": "one|0|0", "dict.167": "two|0|0"})
        r = self.dictionary(b"one 0\ntwo 0\nthree 0\n", num_keywords=168)
        self.assertIn("Error: Dictionary data (entry 169) does not match NumKeywords (168) specified "
                      "in settings.vdat<br />" + LOAD_FAILED, r.text)
        self.assertIn("failed=LoadDictionary", r.text)
        # Fewer lines than NumKeywords: a cut file, the data error.
        r = self.dictionary(b"one 0\n", num_keywords=300)
        self.assertIn("Error: Dictionary data (entry 167) does not match NumKeywords (300) specified "
                      "in settings.vdat<br />" + LOAD_FAILED, r.text)
        # A count far beyond what the file can hold is a damaged index: the
        # data error, and no memory claimed for it.
        for huge in (2 ** 31 - 1, 2 ** 40):
            r = self.dictionary(b"one 0\n", num_keywords=huge)
            self.assertIn("does not match NumKeywords (%d)" % huge, r.text)
            self.assertEqual(lines(r, "dict."), {})

    def test_variant_lines(self):
        long_variant = b"v" * 255
        cases = [
            ("count makes lines variants", b"base 5 3\nx 1 2\ny 0\nz\nnext 9\n",
             {"dict.166": "base|5|3|x|y|z", "dict.167": "next|9|0"}),
            ("no count: next line is a base", b"base 7\nnext 8 1\nvar\n",
             {"dict.166": "base|7|0", "dict.167": "next|8|1|var"}),
            ("over-long variant makes no record but counts", b"base 1 2\n" + long_variant + b"\nok\nnext 2\n",
             {"dict.166": "base|1|2|(none)|(none)", "dict.167": "next|2|0"}),
            ("254-byte variant is kept", b"base 1 1\n" + b"w" * 254 + b"\nnext 2\n",
             {"dict.166": "base|1|1|" + "w" * 254, "dict.167": "next|2|0"}),
            ("CR before LF", b"base 3 2\r\nvar1\r\nvar2\r\nnext -1\r\n",
             {"dict.166": "base|3|2|var1|var2", "dict.167": "next|-1|0"}),
            ("spaces-only line dropped", b"one 1\n   \ntwo 2\n",
             {"dict.166": "one|1|0", "dict.167": "two|2|0"}),
            ("last line without LF ignored", b"one 1\ntwo 2",
             {"dict.166": "one|1|0"}),
            ("runs of spaces", b"  one   12    1\nvar\n",
             {"dict.166": "one|12|1|var"}),
        ]
        for what, text, expected in cases:
            with self.subTest(what):
                r = self.dictionary(text, num_keywords=166 + len(expected))
                self.assertNotIn("failed=", r.text)
                self.assertEqual(lines(r, "dict."), expected)

    def test_failures(self):
        cases = [
            ("base line without a space", b"one 0\nlonely\n", {},
             "Error: Corrupted dictionary data. Invalid dictionary entry at record #167<br />"),
            ("base words overflow", b"one 0\n", {"OutputBasewordBufferSize": 300},
             "Error: Out of memory for storing base words. Settings file have been modified or invalid."),
            ("variants overflow", b"one 0 2\nabcdef\nghijkl\n", {"OutputVariantBufferSize": 12},
             "Error: Out of memory for storing word variants. Settings file have been modified or invalid."),
            ("no base word pool", b"one 0\n", {"OutputBasewordBufferSize": 0},
             "Error: Could not allocate memory for storing base words.<br />"),
            ("huge variant count", b"one 0 2000000000\n" + b"x\n" * 100, {"OutputVariantBufferSize": 30},
             "Error: Out of memory for storing word variants. Settings file have been modified or invalid."),
        ]
        for what, text, settings, message in cases:
            with self.subTest(what):
                r = self.dictionary(text, extra_settings=settings)
                self.assertIn(message + LOAD_FAILED, r.text)
                self.assertIn("failed=LoadDictionary", r.text)

    def test_variant_pool_from_num_variants(self):
        # 2 variants x 10 bytes: "abcdefghi" (11 bytes) and "j" (3) fit, a third does not.
        r = self.dictionary(b"one 0 2\nabcdefghi\nj\n", num_keywords=167,
                            extra_settings={"OutputVariantBufferSize": 0, "NumVariants": 2})
        self.assertEqual(lines(r, "dict."), {"dict.166": "one|0|2|abcdefghi|j"})
        r = self.dictionary(b"one 0 3\nabcdefghi\nj\nklmnop\n",
                            extra_settings={"OutputVariantBufferSize": 0, "NumVariants": 2})
        self.assertIn("Out of memory for storing word variants", r.text)

    def test_over_long_line_ends_the_reading(self):
        r = self.dictionary(b"one 0\n" + b"x" * 32000 + b" 1\nthree 0\n", num_keywords=167)
        self.assertNotIn("failed=", r.text)
        self.assertEqual(lines(r, "dict."), {"dict.166": "one|0|0"})

    def test_missing_dictionary(self):
        ix = sample()
        with DataFolder(FIXTURES) as d:
            ix.write(d.path, FIXTURES)
            os.remove(os.path.join(d.path, "vesk_dictionary.vdat"))
            r = run_cgi(PROBE, d)
            self.assertIn(CANNOT_FIND + LOAD_FAILED, r.text)
            r = run_cgi(PROBE, d, query="vesk_xml=1")
            self.assertIn(CANNOT_FIND + "<vesk:error>" + LOAD_FAILED + "</vesk:error>\n", r.text)


class PageInfo(unittest.TestCase):
    def with_info(self, change, **kw):
        ix = sample(**kw)
        _data, info = ix.page_records()
        return probe(ix, replace={"vesk_pageinfo.vdat": change(bytearray(info))})

    def test_size_and_count_rules(self):
        cases = [
            ("one byte short", lambda b: bytes(b[:-1]), "Pageinfo file does not match PageInfoSize specified."),
            ("record lengths too small",
             lambda b: bytes(b[:0]) + (int.from_bytes(b[0:4], "little") - 1).to_bytes(4, "little") + bytes(b[4:]),
             "Pageinfo file and PageInfoSize does not match NumPages specified."),
            ("record running past the end",
             lambda b: bytes((int.from_bytes(b[0:4], "little") + 1000).to_bytes(4, "little")) + bytes(b[4:]),
             "Pageinfo file and PageInfoSize does not match NumPages specified."),
            ("record shorter than its head", lambda b: bytes([5, 0, 0, 0]) + bytes(b[4:]),
             "Pageinfo file and PageInfoSize does not match NumPages specified."),
            ("zero-length record", lambda b: bytes(4) + bytes(b[4:]),
             "Pageinfo file and PageInfoSize does not match NumPages specified."),
        ]
        for what, change, message in cases:
            with self.subTest(what):
                r = self.with_info(change)
                # The page is then finished through the template, which the fixture lacks.
                text = r.text.replace("Error: Could not open template file.", "")
                self.assertIn(message + PAGEINFO_OPEN + "\n", text.replace("\n" + PAGEINFO_OPEN, PAGEINFO_OPEN))
                self.assertIn("failed=OpenIndexFiles", r.text)

    def test_lengths_adding_up_short_give_the_warning(self):
        ix = sample()
        ix.settings["PageInfoSize"] = len(ix.page_records()[1]) + 1
        r = probe(ix, replace={"vesk_pageinfo.vdat": ix.page_records()[1] + b"\0"})
        self.assertIn("Warning: Pageinfo file and PageInfoSize does not match NumPages specified."
                      + PAGEINFO_OPEN, r.text)

    def test_settings_counts_the_file_cannot_hold(self):
        cases = [({"NumPages": 4}, "Pageinfo file and PageInfoSize does not match NumPages specified."),
                 ({"NumPages": 10 ** 15}, "Pageinfo file and PageInfoSize does not match NumPages specified."),
                 ({"NumPages": 2}, "Warning: Pageinfo file and PageInfoSize does not match NumPages specified."),
                 ({"PageInfoSize": 10 ** 12}, "Pageinfo file does not match PageInfoSize specified.")]
        for settings, message in cases:
            with self.subTest(**settings):
                ix = sample()
                ix.settings.update(settings)
                r = probe(ix)
                self.assertIn(message + PAGEINFO_OPEN, r.text)

    def test_one_byte_longer_loads(self):
        r = self.with_info(lambda b: bytes(b) + b"\x07")
        self.assertEqual(r.fields()["pages"], "3")

    def test_record_without_its_category_bytes_is_refused(self):
        # Small head, categories on, no meta fields: a record of 17 bytes misses its category byte.
        def cut(b):
            first = int.from_bytes(b[0:2], "little")
            return bytes((17).to_bytes(2, "little")) + bytes(b[2:17]) + bytes(b[first:])
        ix = sample(big=False, meta=False)
        _d, info = ix.page_records()
        ix.settings["PageInfoSize"] = len(info) - 1
        r = probe(ix, replace={"vesk_pageinfo.vdat": cut(bytearray(info))})
        self.assertIn("Pageinfo file and PageInfoSize does not match NumPages specified." + PAGEINFO_OPEN, r.text)

    def test_page_data_lines(self):
        ix = sample()
        data, _info = ix.page_records()
        lines_ = data.split(b"\n")
        lines_[1] = b"https://example.test/a.html|Alpha|desc"      # three separators
        lines_[2] = b"https://example.test/b.pdf||only desc|img|"  # empty title
        lines_[3] = b"|Gamma|Third||"                              # empty URL
        # Offsets are kept, so the lines keep their lengths.
        fixed = []
        for old, new in zip(data.split(b"\n"), lines_):
            fixed.append(new.ljust(len(old), b" ") if len(new) <= len(old) else new[:len(old)])
        r = probe(ix, replace={"vesk_pagedata.vdat": b"\n".join(fixed)})
        f = r.fields()
        self.assertTrue(f["page.0"].startswith("(none)||||"), f["page.0"])
        self.assertTrue(f["page.1"].startswith("https://example.test/b.pdf||only desc|img|"), f["page.1"])
        self.assertTrue(f["page.2"].startswith("|Gamma|Third||"), f["page.2"])

    def test_long_fields_are_cut_to_the_line_read(self):
        ix = Index(meta=False, cats=False)
        ix.page("u" * 8000, "title")
        ix.word("w")
        r = probe(ix)
        # 7,260 bytes of URL read, no separator among them.
        self.assertTrue(r.fields()["page.0"].startswith("(none)|"), r.text[:200])


class PageText(unittest.TestCase):
    def test_tokens_across_the_window_refill(self):
        for width in (3, 4, 5):
            with self.subTest(width=width):
                ix = sample(dict_id_len=width)
                ix.text = bytearray()
                pairs = [(166 + (i % 4), i % 3) for i in range(100)]
                ix.tokens(pairs)
                r = probe(ix)
                self.assertEqual(r.fields()["text"], " ".join("%d:%d" % p for p in pairs))

    def test_token_bytes_and_a_cut_token(self):
        ix = sample(dict_id_len=5)
        r = probe(ix, replace={"vesk_pagetext.vdat": bytes([1, 2, 3, 4, 0, 0xA6, 0, 0, 0, 2, 9, 9])})
        self.assertEqual(r.fields()["text"], "%d:0 166:2" % 0x04030201)
        ix = sample(dict_id_len=3)
        r = probe(ix, replace={"vesk_pagetext.vdat": bytes([0xA6, 0x00, 0x02])})
        self.assertEqual(r.fields()["text"], "166:2")

    def test_placeholder(self):
        config_error = ("<b>Vesk config error:</b> The \"vesk_pagetext.vdat\" file is not properly created "
                        "for the search settings specified in \"setting.php\"<br />Please check that you "
                        "have re-indexed and try again.")
        ix = sample()
        r = probe(ix, replace={"vesk_pagetext.vdat": PLACEHOLDER})
        self.assertIn(config_error, r.text)
        self.assertIn("failed=OpenIndexFiles", r.text)
        r = probe(ix, query="vesk_xml=1", replace={"vesk_pagetext.vdat": PLACEHOLDER})
        self.assertIn("<vesk:error>" + config_error + "</vesk:error>\n", r.text)
        # Neither context nor phrases: the file is not opened at all.
        ix.settings.update({"DisplayContext": 0, "AllowExactPhrase": 0})
        r = probe(ix, replace={"vesk_pagetext.vdat": PLACEHOLDER})
        self.assertNotIn("failed=", r.text)
        self.assertNotIn("text", r.fields())


class Failures(unittest.TestCase):
    def without(self, name, query=""):
        ix = sample()
        with DataFolder(FIXTURES) as d:
            ix.write(d.path, FIXTURES)
            os.remove(os.path.join(d.path, name))
            return run_cgi(PROBE, d, query=query)

    def test_missing_files(self):
        cases = [
            ("vesk_pagedata.vdat", "Unable to open vesk_pagedata.vdat<br />Check file permissions and that file exists"),
            ("vesk_pageinfo.vdat", PAGEINFO_OPEN),
            ("vesk_pagetext.vdat", "Unable to open vesk_pagetext.vdat<br />Check file permissions and that file exists"),
            ("vesk_wordmap.vdat", CANNOT_FIND),
        ]
        for name, message in cases:
            with self.subTest(name):
                r = self.without(name)
                self.assertIn("probe\n" + message, r.text)
                self.assertIn("failed=OpenIndexFiles", r.text)
                r = self.without(name, "vesk_xml=1")
                self.assertIn("probe\n<vesk:error>" + message + "</vesk:error>\n", r.text)

    def test_garbage_files_never_crash(self):
        noise = bytes((i * 7919 + 13) % 256 for i in range(5000))
        for name in ("vesk_dictionary.vdat", "vesk_pageinfo.vdat", "vesk_pagedata.vdat", "vesk_pagetext.vdat"):
            for data in (b"", noise, noise[:37]):
                with self.subTest(name=name, size=len(data)):
                    r = probe(sample(), replace={name: data})
                    self.assertEqual(r.status, 0, r.stderr)
                    self.assertTrue(r.text.startswith("probe\n"), r.text[:300])


class EnginePages(unittest.TestCase):
    """The engine's page-record writers produce the bytes the fixture writer
    produces, and the readers read them back page for page."""

    def test_engine_pages_read_back(self):
        import subprocess
        for big in (True, False):
            for width in (3, 4, 5):
                with self.subTest(big=big, width=width), DataFolder(FIXTURES) as d:
                    ix = sample(big=big, dict_id_len=width)
                    ix.text = bytearray()
                    ix.tokens([(166, 1), (1, 0), (0, 0), (167, 0), (0, 0), (166, 2), (0, 0)])
                    mine = ix.files()
                    out = subprocess.run([ENGINE_PAGES, d.path, "big" if big else "small", str(width)],
                                         capture_output=True, check=True, text=True).stdout
                    self.assertEqual(out, "PageInfoSize=%d\n" % len(mine["vesk_pageinfo.vdat"]))
                    engine = {name: d.read(name) for name in
                              ("vesk_pagedata.vdat", "vesk_pageinfo.vdat", "vesk_pagetext.vdat")}
                    for name, data in engine.items():
                        self.assertEqual(data, mine[name], name)
                    ix.write(d.path, FIXTURES, replace=engine)
                    r = run_cgi(PROBE, d)
                    self.assertNotIn("failed=", r.text)
                    f = r.fields()
                    self.assertEqual(f["page.0"], "https://example.test/a.html|Alpha page|About alpha|"
                                     "https://example.test/a.png|1234|1700000000|13|0|05|Ann;0,2")
                    self.assertEqual(f["page.1"], "https://example.test/b.pdf|Beta|||99|-1|1|5|02|;")
                    self.assertEqual(f["page.2"], "https://example.test/c.txt|Gamma|Third||0|0|0|1|00|;")
                    self.assertEqual(f["text"], "166:1 1:0 0:0 167:0 0:0 166:2 0:0")


if __name__ == "__main__":
    e2e_main.main(globals(), "search", "probe", "fixtures", optional=("engine-pages",))
