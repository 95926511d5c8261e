"""Writes Excel workbook streams (BIFF5 and BIFF8 records) for tests, and
.xls files around them through cfb_writer.

A record is a 16-bit identifier, a 16-bit data length and the data,
little-endian; `length` lets a test give a record a length other than its
data's. `workbook` lays out the globals (BOF, optional FILEPASS, CODEPAGE,
XF records, one BOUNDSHEET per sheet, optional SST, EOF) and then each
sheet's substream (BOF, its records, EOF), with every BOUNDSHEET pointing at
its sheet's BOF. `sst` cuts the shared string table into an SST record and
CONTINUE records the way Excel does: a string header never straddles a
record end, characters continue after a width byte, formatting runs are
whole 4-byte units.

Only the standard library is used.
"""
import struct

import cfb_writer as cfb

BIFF5, BIFF8 = 0x0500, 0x0600
GLOBALS, WORKSHEET, CHART, MACRO = 0x0005, 0x0010, 0x0020, 0x0040

FORMULA, EOF, FILEPASS, CONTINUE, CODEPAGE = 0x0006, 0x000A, 0x002F, 0x003C, 0x0042
BOUNDSHEET, MULRK, MULBLANK, RSTRING, XF = 0x0085, 0x00BD, 0x00BE, 0x00D6, 0x00E0
SST, LABELSST, BLANK, NUMBER, LABEL = 0x00FC, 0x00FD, 0x0201, 0x0203, 0x0204
BOOLERR, STRING, ROW, RK, SHRFMLA, BOF = 0x0205, 0x0207, 0x0208, 0x027E, 0x04BC, 0x0809
DIMENSIONS, HLINK = 0x0200, 0x01B8

MAX_RECORD = 8224


def record(rid, data=b"", length=None):
    return struct.pack("<HH", rid, len(data) if length is None else length) + data


def bof(version=BIFF8, kind=GLOBALS):
    data = struct.pack("<HHHH", version, kind, 0x0DBB, 0x07CC)
    if version >= BIFF8:
        data += struct.pack("<II", 0x000100C1, 0x00000406)
    return record(BOF, data)


def eof():
    return record(EOF)


def codepage(cp):
    return record(CODEPAGE, struct.pack("<H", cp))


def xf(fmt, font=0, biff=BIFF8):
    return record(XF, struct.pack("<HH", font, fmt) + b"\0" * (16 if biff >= BIFF8 else 12))


def filepass():
    return record(FILEPASS, struct.pack("<HHH", 1, 1, 1) + b"\x11" * 48)


def is_wide(text):
    return any(ord(c) > 0xFF for c in text)


def chars(text, wide, encoding="cp1252"):
    return text.encode("utf-16-le") if wide else text.encode(encoding)


def unicode_body(text, wide=None, encoding="cp1252"):
    """A BIFF8 string: its count (characters, or bytes of a multi-byte code
    page), the option byte, the characters."""
    wide = is_wide(text) if wide is None else wide
    body = chars(text, wide, encoding)
    return len(body) // 2 if wide else len(body), bytes([1 if wide else 0]) + body


def boundsheet(position, name, kind=0, visibility=0, biff=BIFF8, encoding="cp1252", wide=None):
    if biff >= BIFF8:
        count, body = unicode_body(name, wide, encoding)
    else:
        body = name.encode(encoding)
        count = len(body)
    return record(BOUNDSHEET, struct.pack("<IBBB", position, visibility, kind, count) + body)


def label(row, col, text, xf=0, biff=BIFF8, wide=None, encoding="cp1252", rid=LABEL):
    if biff >= BIFF8:
        count, body = unicode_body(text, wide, encoding)
    else:
        body = text.encode(encoding)
        count = len(body)
    return record(rid, struct.pack("<HHHH", row, col, xf, count) + body)


def labelsst(row, col, index, xf=0):
    return record(LABELSST, struct.pack("<HHHI", row, col, xf, index))


def number(row, col, value, xf=0):
    return record(NUMBER, struct.pack("<HHHd", row, col, xf, value))


def rk(row, col, value, xf=0):
    return record(RK, struct.pack("<HHHI", row, col, xf, value & 0xFFFFFFFF))


def mulrk(row, first, pairs, length=None):
    """pairs: [(xf, rk)]; the last column follows them."""
    data = struct.pack("<HH", row, first) + b"".join(struct.pack("<HI", x, v & 0xFFFFFFFF) for x, v in pairs)
    data += struct.pack("<H", first + max(len(pairs), 1) - 1)
    return record(MULRK, data, length)


def blank(row, col, xf=0):
    return record(BLANK, struct.pack("<HHH", row, col, xf))


def mulblank(row, first, xfs, length=None):
    data = struct.pack("<HH", row, first) + b"".join(struct.pack("<H", x) for x in xfs)
    data += struct.pack("<H", first + max(len(xfs), 1) - 1)
    return record(MULBLANK, data, length)


def row(number_):
    return record(ROW, struct.pack("<HHHHHHI", number_, 0, 1, 0xFF, 0, 0, 0x100))


def result_number(value):
    return struct.pack("<d", value)


def result_string():
    return bytes([0, 0, 0, 0, 0, 0, 0xFF, 0xFF])


def result_bool(value):
    return bytes([1, 0, 1 if value else 0, 0, 0, 0, 0xFF, 0xFF])


def result_error(code):
    return bytes([2, 0, code, 0, 0, 0, 0xFF, 0xFF])


def formula(row_, col, result, xf=0, tokens=b"\x1e\x01\x00"):
    return record(FORMULA, struct.pack("<HHH", row_, col, xf) + result + struct.pack("<HI", 0, 0)
                  + struct.pack("<H", len(tokens)) + tokens)


def string(text, biff=BIFF8, wide=None, encoding="cp1252"):
    if biff >= BIFF8:
        count, body = unicode_body(text, wide, encoding)
        return record(STRING, struct.pack("<H", count) + body)
    body = text.encode(encoding)
    return record(STRING, struct.pack("<H", len(body)) + body)


def shrfmla():
    return record(SHRFMLA, struct.pack("<HHBBH", 0, 3, 0, 0, 0) + b"\x03\x00\x1e\x01\x00")


def chart_substream(*records):
    """An embedded chart: BOF of type 0x20, its records, EOF."""
    return bof(kind=CHART) + b"".join(records) + eof()


class SstString:
    """One shared string: its characters, width (None: by content), the
    width of continued characters (None: the same), formatting runs
    (count of 4-byte units) and extended (phonetic) bytes."""

    def __init__(self, text, wide=None, continued_wide=None, runs=0, extended=b""):
        self.text = text
        self.wide = is_wide(text) if wide is None else wide
        self.continued_wide = self.wide if continued_wide is None else continued_wide
        self.runs = runs
        self.extended = extended


def sst(strings, unique=None, total=None, limit=MAX_RECORD):
    """The SST record and its CONTINUE records for strings (str or
    SstString); limit is the largest record data."""
    items = [s if isinstance(s, SstString) else SstString(s) for s in strings]
    segments = [bytearray(struct.pack("<II", len(items) if total is None else total,
                                      len(items) if unique is None else unique))]

    def room():
        return limit - len(segments[-1])

    for item in items:
        option = (1 if item.wide else 0) | (8 if item.runs else 0) | (4 if item.extended else 0)
        header = struct.pack("<HB", len(item.text), option)
        if item.runs:
            header += struct.pack("<H", item.runs)
        if item.extended:
            header += struct.pack("<I", len(item.extended))
        if room() < len(header) + (2 if item.wide else 1):
            segments.append(bytearray())
        segments[-1] += header
        text, wide = item.text, item.wide
        while text:
            per = 2 if wide else 1
            fit = room() // per
            if fit >= len(text):
                segments[-1] += chars(text, wide)
                break
            segments[-1] += chars(text[:fit], wide)
            text = text[fit:]
            wide = item.continued_wide
            segments.append(bytearray([1 if wide else 0]))
        for _ in range(item.runs):
            if room() < 4:
                segments.append(bytearray())
            segments[-1] += struct.pack("<HH", 0, 0)
        ext = item.extended
        while ext:
            if room() == 0:
                segments.append(bytearray())
            take = room()
            segments[-1] += ext[:take]
            ext = ext[take:]
    out = record(SST, bytes(segments[0]))
    for seg in segments[1:]:
        out += record(CONTINUE, bytes(seg))
    return out


def sst_raw(first, *continues, unique=None, total=1):
    """An SST whose first record data is the counts and first, followed by
    CONTINUE records of the given data: for strings placed by hand."""
    counts = struct.pack("<II", total, total if unique is None else unique)
    return record(SST, counts + first) + b"".join(record(CONTINUE, c) for c in continues)


def workbook(sheets, biff=BIFF8, cp=None, xf_formats=(0,), shared=None, encrypted=False, globals_extra=b"",
             encoding="cp1252", globals_eof=True):
    """A workbook stream. sheets: [(name, records)] or (name, records, kind)
    or (name, records, kind, visibility); records are the sheet's records
    between its BOF and EOF. cp: the CODEPAGE (default 1200 for BIFF8, 1252
    for BIFF5, or False for none). shared: the SST records (from sst)."""
    if cp is None:
        cp = 1200 if biff >= BIFF8 else 1252
    sheets = [tuple(s) + (0, 0)[len(s) - 2:] for s in sheets]
    head = bof(biff, GLOBALS)
    if encrypted:
        head += filepass()
    if cp is not False:
        head += codepage(cp)
    head += b"".join(xf(f, biff=biff) for f in xf_formats) + globals_extra

    def globals_with(positions):
        out = head + b"".join(boundsheet(p, s[0], s[2], s[3], biff, encoding) for p, s in zip(positions, sheets))
        out += shared or b""
        return out + (eof() if globals_eof else b"")

    size = len(globals_with([0] * len(sheets)))
    positions, bodies = [], []
    for s in sheets:
        positions.append(size)
        body = bof(biff, WORKSHEET if s[2] == 0 else MACRO if s[2] == 1 else CHART) + s[1] + eof()
        bodies.append(body)
        size += len(body)
    return globals_with(positions) + b"".join(bodies)


def summary_stream(title=None, subject=None, author=None, keywords=None):
    return cfb.summary_strings(title=title, subject=subject, author=author, keywords=keywords)


def docsummary_stream(category):
    return cfb.property_set([(1, cfb.VT_I2, 1252), (2, cfb.VT_LPSTR, category.encode("cp1252") + b"\0")],
                            fmtid=cfb.FMTID_DOCSUMMARY)


def xls_file(stream, name="Workbook", summary=None, docsummary=None, extra_streams=None):
    """A compound file holding the workbook stream (padded to the big-sector
    side of the threshold only when it is already that large)."""
    b = cfb.CompoundBuilder()
    b.add_stream(name, stream)
    if summary is not None:
        b.add_stream("\x05SummaryInformation", summary)
    if docsummary is not None:
        b.add_stream("\x05DocumentSummaryInformation", docsummary)
    for path, data in (extra_streams or {}).items():
        b.add_stream(path, data)
    return b.build()
