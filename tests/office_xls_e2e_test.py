#!/usr/bin/env python3
"""The spreadsheet reader end to end: an offline run of the real engine over
the committed LibreOffice workbook, a workbook saved by Excel (the
libspreadsheet-parseexcel-perl sample Test97.xls), an encrypted one and one
whose grid is larger than the file size limit, then search.cgi over the
folder it wrote (and a Word document named .xls). python3-xlrd names a text of Test97.xls to look for.

usage: office_xls_e2e_test.py --engine E --search S --fixtures DIR
"""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import e2e_main  # noqa: E402
import biff_writer as bw  # noqa: E402
import cfb_writer as cfb  # noqa: E402
from office_e2e import OfficeRun  # noqa: E402

SAMPLE = "/usr/share/doc/libspreadsheet-parseexcel-perl/examples/sample/Excel/Test97.xls"
ARGS = None


def read(path):
    with open(path, "rb") as f:
        return f.read()


def xlrd_text(path, sheet, row, col):
    try:
        import xlrd
    except ImportError:
        sys.path.append("/usr/lib/python3/dist-packages")
        import xlrd
    return xlrd.open_workbook(path).sheet_by_index(sheet).cell_value(row, col)


class ExcelEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        locked = bw.workbook([("S", bw.label(0, 0, "hiddenword"))], encrypted=True)
        # 20 rows with a number in their last column: a grid of 1.3 million
        # slots from a file of a few kilobytes.
        wide = bw.workbook([("Wide", b"".join(bw.number(i, 65535, 1.0) for i in range(20)))])
        cls.run_ = OfficeRun(ARGS.engine, ARGS.search, {
            "ledger.xls": read(os.path.join(ARGS.fixtures, "ledger.xls")),
            "Test97.xls": read(SAMPLE),
            "lockedbook.xls": bw.xls_file(locked),
            "widegrid.xls": bw.xls_file(wide),
            "wordinside.xls": cfb.word_document("Words of a document"),
        })

    @classmethod
    def tearDownClass(cls):
        cls.run_.close()

    def test_shared_string_on_the_second_sheet_finds_the_workbook(self):
        found = self.run_.results("glimmerwharf")
        self.assertEqual([u for u, _t, _d in found], [self.run_.url("ledger.xls")], self.run_.log[-3000:])
        self.assertEqual(found[0][1], "Quayside Ledger")
        self.assertIn("Processing XLS file", self.run_.log)

    def test_sheet_name_finds_the_workbook(self):
        self.assertEqual(self.run_.urls("quillmoorings"), [self.run_.url("ledger.xls")], self.run_.log[-3000:])

    def test_text_xlrd_reads_finds_the_excel_sample(self):
        text = xlrd_text(SAMPLE, 1, 0, 0)
        self.assertEqual(text, "This is Sheet2")
        self.assertEqual(self.run_.urls('"%s"' % text), [self.run_.url("Test97.xls")], self.run_.log[-3000:])
        self.assertEqual(self.run_.urls("asc"), [self.run_.url("Test97.xls")])

    def test_encrypted_workbook_gets_a_name_only_page(self):
        self.assertEqual(self.run_.urls("lockedbook"), [self.run_.url("lockedbook.xls")], self.run_.log[-3000:])
        self.assertEqual(self.run_.urls("hiddenword"), [])
        self.assertRegex(self.run_.log, r"\[XLS error\] Failed to scan \S*/lockedbook\.xls \(File is encrypted\)")

    def test_word_document_named_xls_is_an_unrecognized_format(self):
        self.assertRegex(self.run_.log, r"\[XLS error\] Failed to scan \S*/wordinside\.xls \(Unrecognized format\)")
        self.assertEqual(self.run_.urls("wordinside"), [self.run_.url("wordinside.xls")], self.run_.log[-3000:])

    def test_grid_past_the_file_size_limit_is_refused(self):
        self.assertRegex(self.run_.log, r"\[XLS error\] Extracted content \(\d+ bytes\) exceeds max file size "
                                        r"\(1048576 bytes\)")
        self.assertEqual(self.run_.urls("widegrid"), [self.run_.url("widegrid.xls")], self.run_.log[-3000:])


if __name__ == "__main__":
    ARGS, rest = e2e_main.parse(None, "engine", "search", "fixtures")
    e2e_main.run_tests(rest)
