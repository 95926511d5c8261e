#!/usr/bin/env python3
"""The engine's spreadsheet reader over workbook streams and .xls files that
tests/lib/biff_writer.py builds at test time, over the sample workbooks of
libspreadsheet-parseexcel-perl and the committed LibreOffice workbook, seen
through tests/tools/xls_probe; python3-xlrd is the independent oracle.

usage: excel_readers_test.py --probe PROBE --fixtures DIR --sanitized 0|1 GROUP
"""
import glob
import math
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import biff_writer as bw  # noqa: E402
import cfb_writer as cfb  # noqa: E402
import probe_groups  # noqa: E402
from probe_groups import check  # noqa: E402

SAMPLES = "/usr/share/doc/libspreadsheet-parseexcel-perl/examples/sample/Excel"
ARGS = None
TMP = None
CRLF = "\r\n"


def write(name, data):
    path = os.path.join(TMP, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


class Probe:
    def __init__(self, stdout, rc, stderr):
        self.rc = rc
        self.stderr = stderr
        self.values = {}
        self.strings = []
        self.sheets = []
        self.rows = []
        self.slots = []
        self.cells = []
        for line in stdout.decode("utf-8", "replace").splitlines():
            if line.startswith("cell\t"):
                f = line.split("\t")
                text = None if f[8] == "-" else bytes.fromhex(f[8]).decode("utf-8", "surrogatepass")
                self.cells.append(dict(sheet=int(f[1]), row=int(f[2]), col=int(f[3]), id=int(f[4]), xf=int(f[5]),
                                       hasnum=f[6] == "1", num=float(f[7]), text=text, sst=int(f[9])))
            elif line.startswith("rows\t"):
                self.rows.append(int(line.split("\t")[2]))
                self.slots.append(int(line.split("\t")[3]))
            elif "=" in line:
                k, v = line.split("=", 1)
                if k.endswith("_hex"):
                    v = bytes.fromhex(v).decode("utf-8", "surrogatepass")
                    if k == "string_hex":
                        self.strings.append(v)
                    elif k == "sheet_hex":
                        self.sheets.append(v)
                    else:
                        self.values[k[:-4]] = v
                else:
                    self.values[k] = v

    @property
    def result(self):
        return self.values.get("result")

    @property
    def text(self):
        return self.values.get("text", "")

    def cell(self, row, col, sheet=0):
        for c in self.cells:
            if (c["sheet"], c["row"], c["col"]) == (sheet, row, col):
                return c
        return None


def probe(command, path, *extra, timeout=120):
    r = subprocess.run([ARGS.probe, command, path] + [str(e) for e in extra], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=timeout)
    return Probe(r.stdout, r.returncode, r.stderr.decode("utf-8", "replace"))


def seam(stream, *extra, name="wb.bin", timeout=120):
    return probe("stream", write(name, stream), *extra, timeout=timeout)


def xls(data, *extra, name="wb.xls", timeout=120):
    return probe("xls", write(name, data), *extra, timeout=timeout)


def sheet_text(name, rows):
    """The text of one sheet: rows of cell texts."""
    return CRLF + name + CRLF + CRLF + "".join("".join(c + "\t" for c in r) + CRLF for r in rows)


def one_sheet(records, **kw):
    return bw.workbook([("S", b"".join(records))], **kw)


# -- workbook globals, strings and code pages ------------------------------------
def group_records():
    # The layout example: two rows, labels and a number.
    wb = bw.workbook([("Data", bw.label(0, 0, "a") + bw.number(0, 1, 1.0) + bw.label(1, 0, "b"))])
    r = seam(wb)
    check(r.result == "0" and r.text == sheet_text("Data", [["a", "1"], ["b"]]), f"layout example: {r.text!r}")
    check(r.values.get("biff") == str(0x600) and r.values.get("codepage") == "1200", "BIFF8, code page 1200")

    # A shared string split over the SST and a CONTINUE, 1-byte then 2-byte
    # characters: segment 0 holds "abc" of a 6-character string, segment 1 its
    # rest as UTF-16 and the first character of the next string, segment 2
    # that string's last character and a string of its own.
    seg0 = struct.pack("<HB", 6, 0) + b"abc"
    seg1 = b"\x01" + "d\u03a9f".encode("utf-16-le") + struct.pack("<HB", 2, 1) + "\u0416".encode("utf-16-le")
    seg2 = b"\x01" + "!".encode("utf-16-le") + struct.pack("<HB", 3, 0) + b"xyz"
    sst = bw.sst_raw(seg0, seg1, seg2, unique=3, total=3)
    r = seam(one_sheet([bw.labelsst(0, 0, 0), bw.labelsst(0, 1, 1), bw.labelsst(0, 2, 2)], shared=sst))
    check(r.strings == ["abcd\u03a9f", "\u0416!", "xyz"], f"split strings: {r.strings}")
    check(r.text == sheet_text("S", [["abcd\u03a9f", "\u0416!", "xyz"]]), f"split strings' text: {r.text!r}")
    # The same switch from Excel's own cut at 8224 bytes, and back to 1-byte.
    switched = [bw.SstString("x" * 9000, wide=False, continued_wide=True), "y" * 20000]
    r = seam(one_sheet([], shared=bw.sst(switched)))
    check(r.strings == ["x" * 9000, "y" * 20000], "width switches at CONTINUE records")
    # A string starting exactly at a CONTINUE; runs and extended data crossing one.
    at_boundary = bw.sst_raw(struct.pack("<HB", 2, 0) + b"p1", struct.pack("<HB", 2, 1) + "q2".encode("utf-16-le"),
                             unique=2, total=2)
    r = seam(one_sheet([], shared=at_boundary))
    check(r.strings == ["p1", "q2"], f"string starting at a CONTINUE: {r.strings}")
    rich = [bw.SstString("rich text here", runs=3, extended=b"\x07" * 30), "after"]
    for limit in (20, 24, 31, 8224):
        r = seam(one_sheet([], shared=bw.sst(rich, limit=limit)))
        check(r.strings == ["rich text here", "after"], f"runs and extended data over limit {limit}: {r.strings}")
    long_ = ["L" * 5000 + "\u0101" * 5000, "tail"]
    r = seam(one_sheet([], shared=bw.sst(long_)))
    check(r.strings == long_, "a 10,000-character string over two CONTINUE records")

    # Declared 10 unique strings, 8 present: indices 8 and 9 are empty text.
    sst = bw.sst(["s%d" % i for i in range(8)], unique=10)
    r = seam(one_sheet([bw.labelsst(0, i, i) for i in range(10)], shared=sst))
    check(r.values.get("unique") == "10" and len(r.strings) == 8, "10 declared, 8 read")
    check(r.text == sheet_text("S", [["s%d" % i for i in range(8)] + ["", ""]]), f"indices past the table: {r.text!r}")

    # Code pages: 1200 reads 8-bit characters as Windows-1252, 1251 through
    # iconv, an unknown code page gives empty strings.
    rows = [
        (1200, "cp1252", "\u20ac", "\u20ac"),
        (1251, "cp1251", "\u0410", "\u0410"),
        (0, "cp1252", "\u0153", "\u0153"),
        (1252, "cp1252", "caf\u00e9", "caf\u00e9"),
        (65001, "utf-8", "\u00e9", "\u00e9"),
        (10000, "mac_roman", "caf\u00e9 \u2020", "caf\u00e9 \u2020"),
        (32768, "mac_roman", "Ma\u00f1ana", "Ma\u00f1ana"),
        (4242, "cp1252", "lost", ""),
    ]
    for cp, enc, text, want in rows:
        wb = bw.workbook([("S", bw.label(0, 0, text, wide=False, encoding=enc))], cp=cp)
        r = seam(wb)
        # The sheet name is in the code page too.
        check(r.text == sheet_text("S" if want else "", [[want]]), f"code page {cp}: LABEL {r.text!r}")
        raw = bw.sst_raw(struct.pack("<HB", len(text.encode(enc)), 0) + text.encode(enc), unique=1)
        r = seam(bw.workbook([("S", bw.labelsst(0, 0, 0))], cp=cp, shared=raw))
        check(r.strings == [want], f"code page {cp}: SST {r.strings}")
    # BIFF5 in code page 932 (Shift-JIS), and a sequence the code page cannot
    # convert cuts the rest of the string.
    wb = bw.workbook([("\u8868", bw.label(0, 0, "\u6f22\u5b57", biff=bw.BIFF5, encoding="cp932"))], biff=bw.BIFF5,
                     cp=932, encoding="cp932")
    r = seam(wb)
    check(r.sheets == ["\u8868"] and r.text == sheet_text("\u8868", [["\u6f22\u5b57"]]), f"BIFF5 cp932: {r.text!r}")
    bad = bw.record(bw.LABEL, struct.pack("<HHHH", 0, 0, 0, 4) + b"ab\x81x")
    r = seam(bw.workbook([("S", bad)], biff=bw.BIFF5, cp=1252))
    check(r.text == sheet_text("S", [["ab"]]), f"unconvertible byte ends the string: {r.text!r}")

    # UTF-16 surrogate pair: two characters with the surrogate values; zero ends a piece.
    r = seam(one_sheet([bw.label(0, 0, "a\U0001F600b", wide=True), bw.label(0, 1, "x\0y", wide=True)]))
    check(r.cell(0, 0)["text"] == "a\ud83d\ude00b", f"surrogates kept: {r.cell(0, 0)}")
    check(r.cell(0, 1)["text"] == "x", "a zero character ends the string")

    # BIFF5 with "/Book" only, both streams (read from "/Workbook"), none.
    b5 = bw.workbook([("Old", bw.label(0, 0, "fivebook", biff=bw.BIFF5))], biff=bw.BIFF5)
    r = xls(bw.xls_file(b5, name="Book"))
    check(r.result == "0" and r.values.get("biff") == str(0x500) and "fivebook" in r.text, "BIFF5 /Book opens")
    b8 = bw.workbook([("New", bw.label(0, 0, "eightbook"))])
    r = xls(bw.xls_file(b8, extra_streams={"Book": b5}))
    check(r.result == "0" and "eightbook" in r.text and "fivebook" not in r.text, "both streams: /Workbook read")
    r = xls(bw.xls_file(b8, name="Sheets"))
    check(r.result == "1", f"no workbook stream: 1, got {r.result}")
    # Encrypted, damaged, a Word document, an empty stream.
    r = seam(bw.workbook([("S", bw.label(0, 0, "secret"))], encrypted=True))
    check(r.result == "-2", f"FILEPASS: -2, got {r.result}")
    r = xls(bw.xls_file(bw.workbook([("S", bw.label(0, 0, "secret"))], encrypted=True)))
    check(r.result == "-2", f"encrypted .xls: -2, got {r.result}")
    good = bw.xls_file(b8)
    r = xls(good[:700])
    check(r.result == "1", f"damaged compound file: 1, got {r.result}")
    r = xls(cfb.word_document("Not a workbook"))
    check(r.result == "1", f"Word document: 1, got {r.result}")
    r = xls(b"plain text, no compound file")
    check(r.result == "1", "not a compound file: 1")
    r = seam(b"")
    check(r.result == "0" and r.values.get("sheets") == "0", "empty workbook stream: 0, no sheets")
    r = xls(bw.xls_file(b""))
    check(r.result == "0" and r.values.get("sheets") == "0", "empty workbook stream in a file: 0, no sheets")

    # Chart sheet and hidden worksheet: worksheets only, in BOUNDSHEET order.
    wb = bw.workbook([("First", bw.label(0, 0, "one")), ("Chart1", b"", 2), ("Hidden", bw.label(0, 0, "two"), 0, 1),
                      ("Macro", bw.label(0, 0, "three"), 1)])
    r = seam(wb)
    check(r.sheets == ["First", "Hidden"], f"worksheets only: {r.sheets}")
    check(r.text == sheet_text("First", [["one"]]) + sheet_text("Hidden", [["two"]]), f"two sheets: {r.text!r}")

    # BOUNDSHEET position past the end: the sheet keeps its name, no rows.
    globals_ = bw.bof() + bw.codepage(1200) + bw.xf(0) + bw.boundsheet(10 ** 6, "Far") + bw.eof()
    r = seam(globals_)
    check(r.sheets == ["Far"] and r.rows == [0] and r.text == sheet_text("Far", []), f"BOF past the end: {r.text!r}")
    # A sheet sees only the records before its BOUNDSHEET: a CODEPAGE after it
    # does not change its labels.
    late = bw.bof(bw.BIFF5) + bw.xf(0, biff=bw.BIFF5)
    sheet = bw.bof(bw.BIFF5, bw.WORKSHEET) + bw.label(0, 0, "\u00e9", biff=bw.BIFF5) + bw.eof()
    globals_len = len(late) + len(bw.boundsheet(0, "S", biff=bw.BIFF5)) + len(bw.codepage(1251)) + 4
    stream = late + bw.boundsheet(globals_len, "S", biff=bw.BIFF5) + bw.codepage(1251) + bw.eof() + sheet
    r = seam(stream)
    check(r.cell(0, 0)["text"] == "\u00e9" and r.values.get("codepage") == "1251", "code page read so far")

    group_cells()


# -- sheets and cells ---------------------------------------------------------------
def group_cells():
    r = seam(one_sheet([bw.number(3, 2, 7.0)]))
    check(r.rows == [4] and r.text == sheet_text("S", [[], [], [], ["", "", "7"]]), f"NUMBER at 3,2: {r.text!r}")
    r = seam(one_sheet([bw.row(10)]))
    check(r.rows == [11] and r.text == sheet_text("S", [[]] * 11), "ROW 10: eleven empty rows")

    r = seam(one_sheet([bw.mulrk(0, 4, [(0, 2), (0, 0x3FF00000), (0, 1203)])]))
    got = [(c["col"], c["id"], c["num"]) for c in r.cells]
    check(got == [(4, 0xBD, 0.0), (5, 0xBD, 1.0), (6, 0xBD, 3.0)], f"MULRK columns 4-6: {got}")
    rk_rows = [(2, 0.0), (0xFFFFFFFE, -1.0), (0x3FF00000, 1.0), (0x3FF00001, 0.01), (1203, 3.0),
               (0xC0590000, -100.0), (0x00000006, 1.0), (0x00000007, 0.01)]
    r = seam(one_sheet([bw.rk(i, 0, v) for i, (v, _) in enumerate(rk_rows)]))
    for i, (v, want) in enumerate(rk_rows):
        c = r.cell(i, 0)
        check(c and c["id"] == 0x27E and c["num"] == want, f"RK {v:#x} = {want}: {c}")

    records = [
        bw.formula(0, 0, bw.result_string()), bw.shrfmla(), bw.string("made by formula"),
        bw.formula(0, 1, bw.result_error(0x07)),
        bw.formula(0, 2, bw.result_bool(True)),
        bw.formula(0, 3, bw.result_bool(False)),
        bw.formula(0, 4, bw.result_number(2.5)),
        bw.string("no string-result formula before me"),
        bw.formula(0, 5, bw.result_error(0x99)),
    ] + [bw.formula(1, i, bw.result_error(code)) for i, code in enumerate((0, 0x0F, 0x17, 0x1D, 0x24, 0x2A))]
    r = seam(one_sheet(records))
    want = [["made by formula", "#DIV/0!", "TRUE", "FALSE", "2.5", "#ERR"],
            ["#NULL!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"]]
    check(r.text == sheet_text("S", want), f"formula results: {r.text!r}")
    check(not r.cell(0, 1)["hasnum"] and r.cell(0, 0)["id"] == 6, "error result has no number")

    # An embedded chart ends the sheet: cells before it stay, a cell after its EOF is not read.
    r = seam(one_sheet([bw.label(0, 0, "kept"), bw.chart_substream(bw.label(5, 5, "in chart")), bw.label(0, 1, "lost")]))
    check(r.text == sheet_text("S", [["kept"]] + [[]] * 4 + [[""] * 5 + ["in chart"]]), f"chart ends: {r.text!r}")
    # A macro substream inside a sheet is passed over to its EOF.
    macro = bw.bof(kind=bw.MACRO) + bw.label(3, 3, "macro") + bw.eof()
    r = seam(one_sheet([bw.label(0, 0, "before"), macro, bw.label(0, 1, "after")]))
    check(r.text == sheet_text("S", [["before", "after"]]), f"macro substream passed over: {r.text!r}")

    # LABEL with 0 characters; RSTRING; a second record for a cell replaces the first;
    # BOOLERR leaves no cell; BLANK and MULBLANK write a space; short MULRK/MULBLANK.
    rs = bw.record(bw.RSTRING, struct.pack("<HHHH", 0, 3, 0, 4) + b"\x00rich" + struct.pack("<H", 1) + b"\0" * 4)
    records = [bw.label(0, 0, ""), bw.label(0, 1, "first"), bw.label(0, 1, "second"), rs,
               bw.record(bw.BOOLERR, struct.pack("<HHHBB", 0, 2, 0, 1, 0)),
               bw.blank(1, 1), bw.mulblank(2, 0, [0, 0]),
               bw.record(bw.MULRK, struct.pack("<HHH", 3, 0, 0)[:5]), bw.record(bw.MULBLANK, b"\x03\x00\x00")]
    r = seam(one_sheet(records))
    check(r.cell(0, 0)["text"] == "" and r.cell(0, 0)["id"] == bw.LABEL, "empty LABEL cell")
    check(r.cell(0, 1)["text"] == "second" and r.cell(0, 2) is None, "replaced cell, no BOOLERR cell")
    check(r.text == sheet_text("S", [["", "second", "", "rich"], ["", " "], [" ", " "]]), f"cells: {r.text!r}")
    check(r.rows == [3], f"records under 6 bytes make no row: {r.rows}")

    # Text rows: XF index out of range, BLANK against an empty slot, line feeds.
    wb = bw.workbook([("S", bw.number(0, 0, 5.0, xf=200) + bw.number(0, 1, 5.0, xf=49) + bw.blank(1, 1)
                      + bw.labelsst(2, 0, 0) + bw.label(2, 1, "x\ny"))], xf_formats=[0] * 50,
                     shared=bw.sst(["p\nq"]))
    r = seam(wb)
    check(r.text == sheet_text("S", [["", "5"], ["", " "], ["p q", "x\ny"]]), f"text rows: {r.text!r}")
    # Formats through the XF table: index 1 of XF 1 (format 10), 2 (format 14) and 3 (format 164).
    wb = bw.workbook([("S", bw.number(0, 0, 0.256, xf=1) + bw.number(0, 1, 38000, xf=2)
                      + bw.number(0, 2, 1234.5, xf=3) + bw.rk(0, 3, 0x3FF00000, xf=1))],
                     xf_formats=[0, 10, 14, 164])
    r = seam(wb)
    check(r.text == sheet_text("S", [["25.60%", "1-14-04", "1234.5", "100.00%"]]), f"XF formats: {r.text!r}")


# -- real files against xlrd --------------------------------------------------------
def import_xlrd():
    try:
        import xlrd  # noqa: F401
    except ImportError:
        sys.path.append("/usr/lib/python3/dist-packages")
    import xlrd
    return xlrd


def squash(text):
    return " ".join(text.replace("\n", " ").split())


def group_real():
    xlrd = import_xlrd()
    files = sorted(glob.glob(os.path.join(SAMPLES, "*.xls")))
    check(len(files) >= 10, f"parseexcel samples present ({len(files)})")
    files.append(os.path.join(ARGS.fixtures, "ledger.xls"))
    for path in files:
        name = os.path.basename(path)
        r = probe("xls", path)
        check(r.result == "0", f"{name}: opens with 0, got {r.result} {r.stderr[-300:]}")
        book = xlrd.open_workbook(path)
        text = squash(r.text)
        check(r.sheets == [s.name for s in book.sheets()], f"{name}: sheet names {r.sheets}")
        for sheet in book.sheets():
            for row in range(sheet.nrows):
                for col in range(sheet.ncols):
                    cell = sheet.cell(row, col)
                    if cell.ctype == xlrd.XL_CELL_TEXT and cell.value.strip():
                        check(squash(cell.value) in text, f"{name}: {sheet.name}!{row},{col} {cell.value!r} in text")
    # Japanese texts of the BIFF5 workbook in code page 932.
    r = probe("xls", os.path.join(SAMPLES, "Test95J.xls"))
    check("\u6f22\u5b57\u540d" in r.sheets and "\u6f22\u5b57\u306e\u30c7\u30fc\u30bf" in r.text, "Test95J Japanese")
    check(r.values.get("biff") == str(0x500) and r.values.get("codepage") == "932", "Test95J: BIFF5, code page 932")
    # The LibreOffice workbook: two sheets, shared strings, properties.
    r = probe("xls", os.path.join(ARGS.fixtures, "ledger.xls"))
    check(r.sheets == ["Harbour", "Quillmoorings"], f"ledger sheets: {r.sheets}")
    check(r.values.get("title") == "Quayside Ledger" and "glimmerwharf" in r.text, "ledger title and strings")


# -- hostile input --------------------------------------------------------------------
def timed_probe(what, *args, timeout=120):
    try:
        r = probe(*args, timeout=timeout)
    except subprocess.TimeoutExpired:
        check(False, f"{what}: prompt")
        return None
    check(r.rc == 0, f"{what}: ends cleanly (rc {r.rc}) {r.stderr[-600:]}")
    return r


def group_hostile():
    limit = 1048577
    # SST unique count 0xFFFFFFFF over a 20-byte segment.
    body = struct.pack("<II", 5, 0xFFFFFFFF) + struct.pack("<HB", 3, 0) + b"abc" + struct.pack("<HB", 5, 0) + b"de"
    stream = bw.workbook([("S", bw.labelsst(0, 0, 1))], shared=bw.record(bw.SST, body[:20]))
    r = timed_probe("SST 0xFFFFFFFF", "stream", write("sst.bin", stream), limit)
    if r:
        check(r.strings[:1] == ["abc"] and len(r.strings) <= 3, f"SST 0xFFFFFFFF: {r.strings}")
    # ... and past the end of the stream, with a CONTINUE claiming more than there is.
    stream = bw.bof() + bw.record(bw.SST, body[:20]) + bw.record(bw.CONTINUE, b"\x01", length=0xFFFF)
    timed_probe("CONTINUE past the end", "stream", write("sst2.bin", stream), limit)
    # 100,000 BOUNDSHEETs naming one sheet.
    sheet = bw.bof(kind=bw.WORKSHEET) + b"".join(bw.number(i, 0, i) for i in range(200)) + bw.eof()
    head = bw.bof() + bw.codepage(1200) + bw.xf(0)
    one = len(bw.boundsheet(0, "Same"))
    position = len(head) + 100000 * one + 4
    stream = head + bw.boundsheet(position, "Same") * 100000 + bw.eof() + sheet
    r = timed_probe("100,000 BOUNDSHEETs", "stream", write("bound.bin", stream), limit)
    if r:
        read = sum(1 for n in r.rows if n)
        check(len(r.sheets) == 100000 and r.rows[0] == 200, f"100,000 sheet names kept ({len(r.sheets)})")
        check(0 < read < 1000, f"the sheet walks stay within twice the stream ({read} sheets read)")
    # One NUMBER at column 65,535 in each of 65,536 rows: the grid stops at the limit.
    stream = bw.workbook([("Wide", b"".join(bw.number(i, 65535, 1.0) for i in range(65536)))])
    r = timed_probe("65,536 wide rows", "stream", write("wide.bin", stream), limit, timeout=240)
    if r:
        slots = r.slots[0]
        check(r.rows[0] + slots == limit, f"grid filled to the limit: {r.rows[0]} rows, {slots} slots")
        check(len(r.text) > limit, "its text is larger than the limit (so the conversion step refuses it)")
    # MULRK, MULBLANK and LABEL of length 0, 1 and 5, at the stream's end too.
    for rid in (bw.MULRK, bw.MULBLANK, bw.LABEL, bw.LABELSST, bw.NUMBER, bw.FORMULA, bw.STRING, bw.RK):
        for length in (0, 1, 5):
            data = bytes([0x41] * length)
            for tail in (bw.label(0, 0, "next") + bw.eof(), b""):
                stream = bw.workbook([("S", b"")])[:-4] + bw.record(rid, data) + tail
                timed_probe(f"record {rid:#x} of length {length}", "stream", write("short.bin", stream), limit)
    # NaN, infinities and 1e300 in formats 14, 18, 13 and 0.
    values = [float("nan"), float("inf"), float("-inf"), 1e300, -1e300, 9.3e18, -9.3e18]
    records = [bw.number(i, j, v, xf=j) for i, v in enumerate(values) for j in range(4)]
    r = timed_probe("non-finite numbers", "stream",
                    write("nan.bin", bw.workbook([("S", b"".join(records))], xf_formats=[14, 18, 13, 0])), limit)
    if r:
        lines = r.text.split(CRLF)[3:3 + len(values)]
        for v, line in zip(values, lines):
            cells = line.split("\t")[:4]
            general = cells[3]
            check(all(c == general for c in cells), f"{v}: General in every format: {cells}")
            if math.isfinite(v):
                check(float(general) == float("%.15g" % v), f"{v}: {general}")
    # Every 61st prefix of Test97.xls through Open and GetText.
    path = os.path.join(SAMPLES, "Test97.xls")
    want = -(-os.path.getsize(path) // 61)
    r = timed_probe("prefixes of Test97.xls", "prefixes", path, 61, os.path.join(TMP, "prefix.xls"), timeout=280)
    if r:
        check(r.values.get("prefixes") == str(want), f"{want} prefixes ({r.values.get('prefixes')})")
    # A stream entry that claims 4 GB in a small file is read without a copy.
    data = bytearray(bw.xls_file(bw.workbook([("S", bw.label(0, 0, "claimed"))]) + b"\0" * 4096))
    timed_probe("4 GB stream claim", "xls", write("claim.xls", _claim_size(data)), limit)


def _claim_size(data):
    """The first directory entry after the root gets a stream size of 4 GB."""
    dir_start = struct.unpack_from("<I", data, 48)[0]
    for index in range(1, 4):
        at = (dir_start + 1) * 512 + index * 128
        if at + 128 <= len(data) and data[at + 66] == 2:
            data[at + 120:at + 124] = struct.pack("<I", 0xFFFFFFF0)
    return bytes(data)


GROUPS = {"Records": group_records, "Real": group_real, "Hostile": group_hostile}


def start(args, tmp):
    global ARGS, TMP
    ARGS, TMP = args, tmp


if __name__ == "__main__":
    sys.exit(probe_groups.main(GROUPS, "vesk_excel_", start))
