#!/usr/bin/env python3
"""docxtract as the engine runs it: command lines, exit statuses, messages
and the text it appends, over small packages written here.

usage: docxtract_test.py --docxtract PROGRAM
"""
import os
import subprocess
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
from make_documents import core_xml, docx, write_zip, xlsx  # noqa: E402
from temp_folder import temp_folder  # noqa: E402

PROGRAM = None
BANNER = "Office 2007 Plugin for Vesk Search Engine\nV1.0 (build 1002)\n"


class Run:
    def __init__(self, status, stdout):
        self.status = status
        self.stdout = stdout


class DocxtractTest(unittest.TestCase):
    def setUp(self):
        self.tmp = temp_folder(self, "vesk_docxtract_")
        self.out = os.path.join(self.tmp, "out")
        os.makedirs(self.out)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def run_program(self, *args):
        proc = subprocess.run([PROGRAM, *args], capture_output=True, timeout=120)
        return Run(proc.returncode, proc.stdout.decode("utf-8", "replace"))

    def output(self, name="result.txt"):
        if not os.path.exists(os.path.join(self.out, name)):
            return ""
        with open(os.path.join(self.out, name), encoding="utf-8", errors="replace") as f:
            return f.read()

    def assert_no_work_folder(self):
        self.assertEqual([n for n in os.listdir(self.out) if n.startswith("vesk_docx.")], [])

    def test_word_with_and_without_properties(self):
        doc = self.path("letter.docx")
        docx(doc, ["First para", "Second"], core_xml(title="T \"q\"", creator="Me", keywords="k"))
        r = self.run_program(doc, os.path.join(self.out, "result.txt"))
        self.assertEqual(r.status, 0, r.stdout)
        self.assertTrue(r.stdout.startswith(BANNER + doc + " opened\n"))
        self.assertEqual(self.output(), "First para\n Second\n ")  # the closing tags: one space
        r = self.run_program(doc, os.path.join(self.out, "result.txt"), "-i")
        self.assertEqual(r.status, 0)
        self.assertIn("found properties for document", r.stdout)
        self.assertEqual(self.output(), "<head>\n<title>T &quot;q&quot;</title>\n"
                                        "<meta name=\"Author\" content=\"Me\">\n"
                                        "<meta name=\"keywords\" content=\"k\">\n</head>\nFirst para\n Second\n ")
        self.assert_no_work_folder()

    def test_workbook_outputs(self):
        book = self.path("book.xlsx")
        xlsx(book, ["alpha", "beta"], [[[0, "7"]], [[1]]], core_xml(title="Book"))
        out = os.path.join(self.out, "result.txt")
        cases = [
            # flags, what the output holds, what it must not hold
            ((), ["<sst", "<t>alpha</t>", "<sheetData>", "<v>7</v>"], ["<head>"]),
            (("-i",), ["<sst", "<head>\n<title>Book</title>", "<sheetData>"], []),
            (("-is",), ["<sst", "<title>Book</title>"], ["<sheetData>"]),
            (("-x",), ["alpha\t7\t\n", "beta\t\n"], ["<sst", "<sheetData>"]),
        ]
        for flags, present, absent in cases:
            with self.subTest(flags=flags):
                r = self.run_program(book, out, *flags)
                self.assertEqual(r.status, 0, r.stdout)
                text = self.output()
                for p in present:
                    self.assertIn(p, text)
                for a in absent:
                    self.assertNotIn(a, text)
        r = self.run_program(book, out, "-sx")
        self.assertEqual((r.status, self.output()), (0, ""))
        r = self.run_program(book, out, "-sxi")
        self.assertEqual((r.status, self.output()), (0, "<head>\n<title>Book</title>\n</head>\n"))
        self.assert_no_work_folder()

    def test_workbook_without_shared_strings(self):
        # Inline strings and numbers only, as a streaming writer makes it.
        out = os.path.join(self.out, "result.txt")
        try:
            import xlsxwriter
        except ImportError:
            sys.path.append("/usr/lib/python3/dist-packages")
            try:
                import xlsxwriter
            except ImportError:
                self.skipTest("python3-xlsxwriter is not installed")
        book = self.path("inline.xlsx")
        wb = xlsxwriter.Workbook(book, {"constant_memory": True})
        wb.set_properties({"title": "Inline Book"})
        wb.add_worksheet("Tide").write_row(0, 0, ["quillfen marsh", 4321])
        wb.add_worksheet("Second").write_string(0, 0, "secondsheet word")
        wb.close()
        self.assertNotIn("xl/sharedStrings.xml", zipfile.ZipFile(book).namelist())
        r = self.run_program(book, out, "-i")
        self.assertEqual(r.status, 0, r.stdout)
        text = self.output()
        self.assertIn("<title>Inline Book</title>", text)
        self.assertLess(text.index("quillfen marsh"), text.index("<v>4321</v>"))
        self.assertLess(text.index("<v>4321</v>"), text.index("secondsheet word"))
        r = self.run_program(book, out, "-x")
        self.assertEqual((r.status, self.output()), (0, "quillfen marsh\t4321\t\n\nsecondsheet word\t\n\n"))
        self.assert_no_work_folder()

    def test_parts_typed_by_their_content_types(self):
        out = os.path.join(self.out, "result.txt")

        def types(*overrides):
            return ('<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                    + "".join('<Override PartName="/%s" ContentType="application/vnd.%s"/>' % o for o in overrides)
                    + "</Types>")
        office = "openxmlformats-officedocument."
        # A deck without slide1.xml: the declared slides in number order.
        deck = self.path("deck.pptx")
        slide = '<p:sld><a:t>%s</a:t></p:sld>'
        declared = types(("ppt/presentation.xml", office + "presentationml.presentation.main+xml"),
                         ("ppt/slides/slide10.xml", office + "presentationml.slide+xml"),
                         ("ppt/slides/slide2.xml", office + "presentationml.slide+xml"))
        write_zip(deck, [("[Content_Types].xml", declared),
                         ("ppt/slides/slide2.xml", slide % "second"), ("ppt/slides/slide10.xml", slide % "tenth"),
                         ("ppt/slides/slide3.xml", slide % "undeclared")])
        r = self.run_program(deck, out)
        self.assertEqual(r.status, 0, r.stdout)
        self.assertEqual(self.output(), (slide % "second") + (slide % "tenth"))
        # A macro-enabled document whose main part has another name.
        doc = self.path("macro.docm")
        write_zip(doc, [("[Content_Types].xml", types(("word/main.xml", "ms-word.document.macroEnabled.main+xml"))),
                        ("word/main.xml", "<w:p><w:r><w:t>macroword</w:t></w:r></w:p>")])
        r = self.run_program(doc, out)
        self.assertEqual((r.status, self.output()), (0, "macroword\n"), r.stdout)
        # A package that declares none of the three is refused as before.
        drawing = self.path("drawing.vsdx")
        write_zip(drawing, [("[Content_Types].xml", types(("visio/document.xml", "ms-visio.drawing.main+xml")))])
        r = self.run_program(drawing, out)
        self.assertEqual(r.status, 3, r.stdout)
        self.assertTrue(r.stdout.endswith("not a valid powerpoint/word/excel 2007 document\n"), r.stdout)
        self.assert_no_work_folder()

    def test_sheets_stop_at_the_first_gap(self):
        book = self.path("gap.xlsx")
        write_zip(book, [("xl/sharedStrings.xml", "<sst/>"),
                         ("xl/worksheets/sheet1.xml", "<sheetData><row><c><v>one</v></c></row></sheetData>"),
                         ("xl/worksheets/sheet3.xml", "<sheetData><row><c><v>three</v></c></row></sheetData>")])
        r = self.run_program(book, os.path.join(self.out, "result.txt"), "-x")
        self.assertEqual(r.status, 0)
        self.assertEqual(self.output(), "one\t\n\n")

    def test_presentation_and_word_first(self):
        deck = self.path("deck.pptx")
        write_zip(deck, [("ppt/slides/slide1.xml", "<a:t>first slide</a:t>"),
                         ("ppt/slides/slide2.xml", "<a:t>second slide</a:t>")])
        r = self.run_program(deck, os.path.join(self.out, "result.txt"), "-")
        self.assertEqual(r.status, 0)
        self.assertEqual(self.output(), "<a:t>first slide</a:t><a:t>second slide</a:t>")
        both = self.path("both.docx")
        write_zip(both, [("word/document.xml", "<w:p><w:r><w:t>wordtext</w:t></w:r></w:p>"),
                         ("xl/sharedStrings.xml", "<sst/>")])
        r = self.run_program(both, os.path.join(self.out, "result.txt"))
        self.assertIn("found word 2007 document", r.stdout)
        self.assertEqual(self.output(), "wordtext\n")  # no closing tags here

    def test_exit_statuses(self):
        doc = self.path("a.docx")
        docx(doc, ["x"])
        odt = self.path("doc.odt")
        write_zip(odt, [("mimetype", "application/vnd.oasis.opendocument.text"), ("content.xml", "<x/>")])
        long_name = "n" * 272
        cases = [
            ("one argument", [doc], 1, BANNER),
            ("bare output name", [doc, "result.txt"], 4, BANNER),
            ("no such document", [self.path("missing.docx"), os.path.join(self.out, "r")], 1,
             "Cannot open %s or %s.zip\n" % ((self.path("missing.docx"),) * 2)),
            ("folder cannot be entered", [doc, self.path("no", "such", "r.txt")], 2,
             "Error changing into %s, aborting\n" % self.path("no", "such")),
            ("output name too long", [doc, os.path.join(self.out, long_name)], 2, None),
            ("output folder too long", [doc, "/" + "f" * 272 + "/r.txt"], 2, None),
            ("not an Office package", [odt, os.path.join(self.out, "r")], 3,
             "file word/document.xml not found in the zipfile\nfile xl/sharedStrings.xml not found in the zipfile\n"
             "file ppt/slides/slide1.xml not found in the zipfile\nnot a valid powerpoint/word/excel 2007 document\n"),
        ]
        for name, args, status, tail in cases:
            with self.subTest(name):
                r = self.run_program(*args)
                self.assertEqual(r.status, status, r.stdout)
                self.assertTrue(r.stdout.startswith(BANNER))
                if tail is not None:
                    self.assertTrue(r.stdout.endswith(tail), r.stdout)
        self.assert_no_work_folder()

    def test_zip_retry(self):
        docx(self.path("plain.zip"), ["zipped"])
        r = self.run_program(self.path("plain"), os.path.join(self.out, "r.txt"))
        self.assertEqual(r.status, 0)
        self.assertIn(self.path("plain.zip") + " opened\n", r.stdout)
        # A path that would be cut before ".zip" is not retried.
        deep = self.path("d" * 200, "e" * 60)
        os.makedirs(os.path.dirname(deep))
        docx(deep + ".zip", ["zipped"])
        r = self.run_program(deep, os.path.join(self.out, "r.txt"))
        self.assertEqual(r.status, 1, r.stdout)

    def test_parts_stay_private(self):
        with open(os.path.join(self.out, "core.xml"), "w") as f:
            f.write("mine")
        with open(os.path.join(self.out, "document.xml"), "w") as f:
            f.write("mine too")
        doc = self.path("p.docx")
        write_zip(doc, [("word/document.xml", "<w:t>safe</w:t>"), ("../escaped.xml", "x"),
                        ("docProps/core.xml", core_xml(title="t")), ("word/../../core2.xml", "y")])
        r = self.run_program(doc, os.path.join(self.out, "result.txt"), "-i")
        self.assertEqual(r.status, 0, r.stdout)
        with open(os.path.join(self.out, "core.xml")) as f:
            self.assertEqual(f.read(), "mine")
        with open(os.path.join(self.out, "document.xml")) as f:
            self.assertEqual(f.read(), "mine too")
        self.assertFalse(os.path.exists(self.path("escaped.xml")))
        self.assertEqual(sorted(os.listdir(self.out)), ["core.xml", "document.xml", "result.txt"])

    def test_hostile_parts(self):
        huge = self.path("huge.docx")
        with zipfile.ZipFile(huge, "w", zipfile.ZIP_DEFLATED) as z:
            with z.open("word/document.xml", "w", force_zip64=True) as f:
                chunk = b"\0" * (1 << 20)
                for _ in range(1024):
                    f.write(chunk)
        r = self.run_program(huge, os.path.join(self.out, "r.txt"))
        self.assertEqual(r.status, 3, r.stdout[-500:])
        self.assertIn("is larger than 268435456 bytes", r.stdout)
        self.assert_no_work_folder()
        angles = self.path("angles.docx")
        write_zip(angles, [("word/document.xml", "<" * (20 << 20))])
        r = self.run_program(angles, os.path.join(self.out, "r.txt"))
        self.assertEqual(r.status, 0)
        self.assertEqual(os.path.getsize(os.path.join(self.out, "r.txt")), 20 << 20)
        table = self.path("t.xlsx")
        write_zip(table, [("xl/sharedStrings.xml", "<t</t><t>ok</t>" + "<t" * 100000),
                          ("xl/worksheets/sheet1.xml", "<sheetData><row><c t=\"s\"><v>0</v></c></row></sheetData>")])
        r = self.run_program(table, os.path.join(self.out, "r.txt"), "-x")
        self.assertEqual(r.status, 0)
        self.assertEqual(self.output("r.txt"), "ok\t\n\n")


if __name__ == "__main__":
    args, rest = e2e_main.parse(None, "docxtract")
    PROGRAM = os.path.abspath(args.docxtract)
    e2e_main.run_tests(rest)
