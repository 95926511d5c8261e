#!/usr/bin/env python3
"""The engine's compound-file reader, property sets and Word reader, over
files that tests/lib/cfb_writer.py builds at test time and the committed
LibreOffice documents of tests/fixtures/office, seen through
tests/tools/compound_probe; python3-olefile is the independent oracle.

usage: office_readers_test.py --probe PROBE --fixtures DIR --sanitized 0|1 GROUP
"""
import hashlib
import os
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import cfb_writer as cfb  # noqa: E402
import probe_groups  # noqa: E402
from probe_groups import check  # noqa: E402

ARGS = None
TMP = None


def write(name, data):
    path = os.path.join(TMP, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def probe(*args, limit_memory=False, timeout=60):
    cmd = [ARGS.probe] + [str(a) for a in args]
    if limit_memory and not ARGS.sanitized and shutil.which("prlimit"):
        cmd = ["prlimit", "--as=536870912"] + cmd
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    out = {}
    streams = []
    for line in r.stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("stream\t"):
            _, path, size, sha = line.split("\t")
            streams.append((path, int(size), sha))
        elif "=" in line:
            k, v = line.split("=", 1)
            if k.endswith("_hex"):
                out[k[:-4]] = bytes.fromhex(v).decode("utf-8")
            else:
                out[k] = v
    out["_streams"] = streams
    out["_rc"] = r.returncode
    out["_stderr"] = r.stderr.decode("utf-8", "replace")
    return out


def read_stream(path, stream):
    r = subprocess.run([ARGS.probe, "read", path, stream], stdout=subprocess.PIPE, timeout=60)
    return r.stdout if r.returncode == 0 else None


def sample_builder(shift=9, min_fat=0):
    b = cfb.CompoundBuilder(sector_shift=shift)
    b.min_fat_sectors = min_fat
    b.add_stream("WordDocument", bytes(range(256)) * 40)           # 10240: big sectors
    b.add_stream("small", b"abcdefgh" * 100)                         # 800: mini stream
    b.add_stream("Sub/inner", b"inner stream " * 5)
    b.add_stream("exact4095", bytes((i * 7) & 0xFF for i in range(4095)))
    b.add_stream("exact4096", bytes((i * 11) & 0xFF for i in range(4096)))
    return b


EXPECTED = {
    "/WordDocument": bytes(range(256)) * 40,
    "/small": b"abcdefgh" * 100,
    "/Sub/inner": b"inner stream " * 5,
    "/exact4095": bytes((i * 7) & 0xFF for i in range(4095)),
    "/exact4096": bytes((i * 11) & 0xFF for i in range(4096)),
}


# -- compound-file reader ----------------------------------------------------
def group_compound():
    # Both sector sizes, with and without a DIFAT in use: the same streams.
    for shift, min_fat in ((9, 0), (12, 0), (9, 120), (12, 120)):
        b = sample_builder(shift, min_fat)
        path = write(f"sample_{shift}_{min_fat}.cfb", b.build())
        if min_fat:
            check(b.layout["difat_sectors"], f"DIFAT in use at shift {shift}")
        r = probe("list", path)
        check(r.get("result") == "0", f"shift {shift} fat {min_fat}: opens")
        got = {p: (s, h) for p, s, h in r["_streams"]}
        for name, data in EXPECTED.items():
            check(got.get(name) == (len(data), hashlib.sha256(data).hexdigest()),
                  f"shift {shift} fat {min_fat}: {name} bytes")
            check(read_stream(path, name) == data, f"shift {shift} fat {min_fat}: read {name}")

    # Header rows (file large enough for its big table).
    base = sample_builder(9, 110)
    rows = [
        (dict(b_shift=6), "3"), (dict(b_shift=31), "3"), (dict(s_shift=10), "3"),
        (dict(threshold=4095), "3"), (dict(num_bat=0), "3"),
        (dict(num_bat=100, num_mbat=1), "3"),
        (dict(major=5), "0"),
    ]
    for override, want in rows:
        base.header = dict(override)
        r = probe("list", write("hdr.cfb", base.build()))
        check(r.get("result") == want, f"header {override}: result {want}, got {r.get('result')}")
    # num_bat 109 with num_mbat 1: the DIFAT is not read.
    b = sample_builder(9, 109)
    b.header = dict(num_mbat=1, mbat_start=0)
    path = write("bat109.cfb", b.build())
    check(probe("list", path).get("result") == "0", "num_bat 109, num_mbat 1 opens")
    check(read_stream(path, "/WordDocument") == EXPECTED["/WordDocument"], "num_bat 109: DIFAT ignored")

    # Not compound files, short files, missing files.
    check(probe("list", write("short", b"\xd0\xcf\x11")).get("result") == "2", "3 bytes: not compound")
    check(probe("list", write("text.txt", b"plain text file, long enough" * 30)).get("result") == "2", "text")
    check(probe("list", write("sig_only", cfb.SIGNATURE + b"\0" * 100)).get("result") == "3",
          "signature and 100 zero bytes: bad header")
    check(probe("list", os.path.join(TMP, "missing.doc")).get("result") == "1", "missing file: 1")

    # Seek and read.
    path = write("seek.cfb", sample_builder().build())
    r = probe("stat", path, "/small", 900, 10)
    check((r["fail"], r["got"], r["tell"]) == ("0", "0", "900"), f"read past the end: {r}")
    r = probe("stat", path, "/small", 790, 100)
    check((r["got"], r["tell"], r["bytes"]) == ("10", "800", b"ghabcdefgh".hex()), f"read the rest: {r}")
    r = probe("stat", path, "/exact4096", 4000, 200)
    check((r["got"], r["tell"]) == ("96", "4096"), f"big stream rest: {r}")
    for bad in ("/Sub", "", "/nothing", "/", "//small"):
        r = probe("stat", path, bad)
        check((r["fail"], r["size"]) == ("1", "0"), f"path {bad!r} fails")
    for same in ("small", "/small/"):
        check(probe("stat", path, same)["size"] == "800", f"path {same!r} finds /small")

    # Chains: a sector naming itself, A -> B -> A.
    b = sample_builder()
    b.build()
    start = _stream_start(b, "WordDocument")
    b.fat_patch = {start: start}
    path = write("selfloop.cfb", b.build())
    check(probe("stat", path, "/WordDocument", 0, 20000)["got"] == "0", "self-naming chain reads nothing")
    b.fat_patch = {start + 1: start}
    path = write("abloop.cfb", b.build())
    r = probe("stat", path, "/WordDocument", 0, 20000)
    check(r["got"] == "1024" and bytes.fromhex(r["bytes"].encode().hex()) and
          read_stream(path, "/WordDocument") == EXPECTED["/WordDocument"][:1024], f"A->B->A reads A, B: {r['got']}")

    # A table sector far beyond the file: its bytes read as zero; still opens.
    b = sample_builder()
    b.build()
    blocks = list(b.layout["fat_sectors"]) + [cfb.FREE] * 109
    blocks[0] = 0x00FFFFF0
    b.header = dict(bat_blocks=blocks[:109])
    check(probe("list", write("farfat.cfb", b.build())).get("result") == "0", "table sector past the file")

    # A mini stream without a small table: a one-sector chain.
    b = cfb.CompoundBuilder()
    b.add_stream("tiny", bytes(range(100)))
    b.build()
    b.header = dict(sbat_start=cfb.END)
    r = probe("stat", write("nosbat.cfb", b.build()), "/tiny", 0, 100)
    check((r["got"], r["bytes"]) == ("64", bytes(range(64)).hex()), f"no small table: one sector {r}")


def _stream_start(builder, name):
    def find(node):
        for n, child in node.children.items():
            if n == name:
                return child.start
            if child.is_storage:
                s = find(child)
                if s is not None:
                    return s
        return None
    return find(builder.root)


# -- property sets --------------------------------------------------------------
def doc_with(summary=None, docsummary=None):
    b = cfb.CompoundBuilder()
    b.add_stream("WordDocument", b"\0" * 64)
    if summary is not None:
        b.add_stream("\x05SummaryInformation", summary)
    if docsummary is not None:
        b.add_stream("\x05DocumentSummaryInformation", docsummary)
    return b.build()


def summary(props, **kw):
    r = probe("summary", write("props.cfb", doc_with(cfb.property_set(props), **kw)))
    return r


def group_properties():
    LP, I2, I4 = cfb.VT_LPSTR, cfb.VT_I2, cfb.VT_I4
    r = probe("summary", write("nodsi.cfb", doc_with(cfb.summary_strings(title="Only summary"))))
    check((r["open"], r["title"], r["category"]) == ("0", "Only summary", ""), f"no DocumentSummaryInformation {r}")

    good = cfb.property_set([(1, I2, 1252), (2, LP, b"Cat\0")], fmtid=cfb.FMTID_DOCSUMMARY)
    r = probe("summary", write("dsi.cfb", doc_with(docsummary=good)))
    check((r["open"], r["category"]) == ("0", "Cat"), f"category read {r}")
    for kw, what in ((dict(bom=0xFEFF), "byte-order mark"), (dict(version=1), "version 1"),
                     (dict(sets=3), "3 sets")):
        bad = cfb.property_set([(1, I2, 1252), (2, LP, b"Cat\0")], fmtid=cfb.FMTID_DOCSUMMARY, **kw)
        r = probe("summary", write("dsibad.cfb", doc_with(docsummary=bad)))
        check(r["open"] == "1", f"DocumentSummaryInformation {what}: open 1, got {r['open']}")

    rows = [
        ([(1, I2, 65001), (2, LP, "Grüße €".encode() + b"\0")], "title", "Grüße €"),
        ([(1, I2, 1251), (2, LP, "Привет".encode("cp1251") + b"\0")], "title", "Привет"),
        ([(1, I2, 1252), (2, LP, "caf\xe9 \x80".encode("latin-1") + b"\0")], "title", "café €"),
        ([(1, I2, 1200), (2, LP, "Wide ☃".encode("utf-16-le") + b"\0\0")], "title", "Wide ☃"),
        # Mac code pages by their iconv names.
        ([(1, I2, 10000), (4, LP, "Ren\xe9e Ma\xf1ana \u2020".encode("mac_roman") + b"\0")], "author",
         "Ren\xe9e Ma\xf1ana \u2020"),
        ([(1, I2, 10007), (2, LP, "Привет".encode("mac_cyrillic") + b"\0")], "title", "Привет"),
        ([(1, I2, 10029), (2, LP, "Łódź".encode("mac_latin2") + b"\0")], "title", "Łódź"),
        ([(1, I2, 10079), (2, LP, "Þór".encode("mac_iceland") + b"\0")], "title", "Þór"),
        ([(2, LP, b"Before code page\0"), (1, I2, 1252)], "title", ""),
        ([(1, I2, 1252), (2, LP, b"x" * 2000 + b"\0")], "title", "x" * 1024),
        ([(1, I2, 1252), (8, LP, b"Last\0")], "author", "Last"),
        ([(1, I2, 1252), (4, LP, b"First\0"), (8, LP, b"Last\0")], "author", "First"),
        ([(1, I2, 1252), (8, LP, b"Last\0"), (4, LP, b"Later\0")], "author", "Later"),
        ([(1, I2, 1252), (2, I4, 7)], "title", ""),
        ([(1, I2, 1252), (5, LP, b"bird marsh\0"), (6, LP, b"note\0")], "keywords", "bird marsh"),
        ([(1, I2, 1252), (14, I4, 12), (15, I4, 345)], "pages", "12"),
        ([(1, I2, 1252), (12, cfb.VT_FILETIME, 0x01D0000012345678)], "created", str(0x01D0000012345678)),
    ]
    for props, field, want in rows:
        r = summary(props)
        check(r["open"] == "0" and r[field] == want, f"summary {props[:3]!r}: {field} {want!r}, got {r[field]!r}")
    r = summary([])
    check((r["open"], r["title"]) == ("0", ""), "property count 0")

    # Document summary: heading pairs, part titles, bounds.
    ds = cfb.property_set([(1, I2, 1252), (12, "headings", [(b"Title\0", 1), (b"Slides\0", 2)]),
                           (13, "titles", [b"One\0", b"Two\0", b"Three\0"]), (15, LP, b"Firm\0")],
                          fmtid=cfb.FMTID_DOCSUMMARY)
    r = probe("summary", write("dsi2.cfb", doc_with(docsummary=ds)))
    check((r["open"], r["headings"], r["heading0"], r["heading1_count"], r["parts"], r["part2"], r["company"]) ==
          ("0", "2", "Title", "2", "3", "Three", "Firm"), f"heading pairs and part titles {r}")
    ds = cfb.property_set([(1, I2, 1252), (13, "titles", [b"One\0", b"Two\0"])], fmtid=cfb.FMTID_DOCSUMMARY)
    # The section size keeps the header valid; the last string runs past the end.
    ds = cfb.property_set([(1, I2, 1252), (13, "titles", [b"One\0", b"Two\0"])], fmtid=cfb.FMTID_DOCSUMMARY,
                          section_size=8)
    r = probe("summary", write("dsi4.cfb", doc_with(docsummary=ds[:-4])))
    check(r["open"] == "-1", f"part titles past the stream: {r['open']}")
    # A pair list past the stream, a string count past the stream.
    ds = cfb.property_set([(1, I2, 1252), (2, LP, b"Cat\0")], fmtid=cfb.FMTID_DOCSUMMARY, count=50, section_size=8)
    r = probe("summary", write("dsi5.cfb", doc_with(docsummary=ds)))
    check((r["open"], r["category"]) == ("-1", "Cat"), f"pairs past the stream keep stored values {r}")
    ds = cfb.property_set([(1, I2, 1252), (2, "raw", struct.pack("<II", cfb.VT_LPSTR, 0x7FFFFFF0) + b"abc\0")],
                          fmtid=cfb.FMTID_DOCSUMMARY, section_size=8)
    r = probe("summary", write("dsi6.cfb", doc_with(docsummary=ds)))
    check(r["open"] == "-1", f"string count past the stream {r['open']}")


# -- Word ------------------------------------------------------------------------------
def word(data, name="w.doc"):
    return probe("word", write(name, data))


def group_word():
    cases = [
        ("cells and rows", cfb.word_document("A\x07B\x07\x07C\x07D\x07\x07after\r"), "A\nB\n\nC\nD\n\nafter\n"),
        ("field results kept", cfb.word_document("Page \x13 PAGE \\* MERGEFORMAT \x143\x15 of \x13 NUMPAGES \x147\x15."),
         "Page 3 of 7."),
        ("nested field: state without depth", cfb.word_document("x\x13 outer \x13 inner \x14in\x15 code \x14res\x15y"),
         "xin code resy"),
        ("tab and paragraph end inside a field code", cfb.word_document("\x13 code\tstill\r\x14r\x15"), "\t\nr"),
        ("8-bit piece through Windows-1252", cfb.word_document("euro € q\u201c", wide=False), "euro € q\u201c"),
        ("16-bit 0x0080 stays U+0080", cfb.word_document("u\x80v"), "u\x80v"),
        ("hyphens and controls", cfb.word_document("co\x1fop non\x1ebreak\x01\x02drop"), "co op non\u2011breakdrop"),
        ("surrogate pair survives the conversion step", cfb.word_document("emoji 😀 here"), "emoji 😀 here"),
        ("lone surrogate becomes U+FFFD", _with_word_text(b"a\0\x00\xd8b\0"), "a\ufffdb"),
    ]
    for what, data, expected in cases:
        r = word(data)
        check(r["text"] == expected, f"{what}: {r['text']!r}")

    # Word 6/95: fcMin..fcMac through Windows-1252, no associated strings.
    b = cfb.CompoundBuilder()
    text = b"Old \x80 document\r"
    b.add_stream("WordDocument", (cfb.fib(104, 0, 0x300, 0x300 + len(text), size=0x300) + text).ljust(4096, b"\0"))
    r = word(b.build())
    check((r["open"], r["text"], r["assoc"]) == ("0", "Old € document\n", "1"), f"Word 95 {r}")

    r = word(cfb.word_document("x", nfib=194))
    check(r["open"] == "1", "nFib 194 refused")
    r = word(cfb.word_document("x", table="0Table", flags=0x0200))
    check(r["open"] == "1", "flag names 1Table, file has 0Table")
    r = word(cfb.word_document("zero table", table="0Table"))
    check((r["open"], r["text"]) == ("0", "zero table"), "0Table by the flag")
    r = word(cfb.word_document("x", table=None))
    check(r["open"] == "1", "no table stream")
    r = word(cfb.word_document("secret", flags=0x0300))
    check((r["open"], r["text"]) == ("2", ""), "encrypted")

    # Clx without a Pcdt: fcMin..fcMac as 8-bit text.
    r = word(cfb.word_document("plain bytes", wide=False, clx_bytes=b"\x01\x02\x00ab"))
    check((r["open"], r["pieces"], r["text"]) == ("0", "0", "plain bytes"), f"Clx without Pcdt {r}")
    # A piece whose end is not above its start adds nothing.
    # Character positions 0, 3, 3, 1, 4: an empty and a reversed piece.
    r = word(cfb.word_document("abcdef", pieces=[(0, 3, 0x800, False), (3, 3, 0x800, False), (3, 1, 0x800, False),
                                                (1, 4, 0x806, False)]))
    check(r["text"] == "abcdef", f"empty and reversed pieces add nothing {r['text']!r}")

    # Associated strings: 17 strings fill the record, 16 do not.
    assoc = cfb.assoc_strings(title='Say "hi" <b>', subject="Sub", keywords="two words", comments="three",
                              author="Ann", count=17)
    r = word(cfb.word_document("body", assoc=assoc))
    check((r["assoc"], r["assoc_title"], r["assoc_author"]) == ("0", 'Say "hi" <b>', "Ann"), f"17 strings {r}")
    check(r["block"] == '<title>Say &quot;hi&quot; &lt;b&gt;</title><meta name="description" content="Sub">'
          '<meta name="author" content="Ann"><meta name="keywords" content="two words three">',
          f"Word block {r['block']!r}")
    r = word(cfb.word_document("body", assoc=cfb.assoc_strings(title="T", count=16)))
    check(r["assoc"] == "1", "16 strings: no record")
    r = word(cfb.word_document("body", assoc=cfb.assoc_strings(comments="only comments", count=17)))
    check(r["block"] == '<meta name="keywords" content="only comments">', f"comments alone {r['block']!r}")
    r = word(cfb.word_document("b", assoc=cfb.sttb(["", "", "Narrow €", "s"] + [""] * 14, extended=False)))
    check((r["assoc"], r["assoc_title"]) == ("0", "Narrow €"), f"8-bit STTB {r}")
    r = word(cfb.word_document("b", assoc=cfb.sttb(["", "", "t"] + [""] * 15, count=0xFFFF)))
    check((r["open"], r["assoc"]) == ("0", "1"), "count 0xFFFF: no strings")


def _with_word_text(raw):
    """A Word 97 document whose one 16-bit piece holds the raw bytes."""
    b = cfb.CompoundBuilder()
    head = cfb.fib(193, 0x0200, 0x800, 0x800 + len(raw), 0, 0, 0, len(cfb.clx([(0, len(raw) // 2, 0x800, False)])))
    b.add_stream("WordDocument", (head.ljust(0x800, b"\0") + raw).ljust(4096, b"\0"))
    b.add_stream("1Table", cfb.clx([(0, len(raw) // 2, 0x800, False)]))
    return b.build()


# -- oracle -----------------------------------------------------------------------
def import_olefile():
    try:
        import olefile  # noqa: F401
    except ImportError:
        sys.path.append("/usr/lib/python3/dist-packages")
    import olefile
    return olefile


def oracle_files():
    files = {}
    for shift, min_fat in ((9, 0), (12, 0), (9, 120), (12, 120)):
        files[f"gen_{shift}_{min_fat}.cfb"] = sample_builder(shift, min_fat).build()
    files["word.doc"] = cfb.word_document(
        "Body text", assoc=cfb.assoc_strings(title="T"),
        summary=cfb.summary_strings(title="Oracle title", subject="Oracle subject", author="Oracle author",
                                    keywords="oracle keywords"))
    files["word4k.doc"] = cfb.word_document("Body", sector_shift=12,
                                            summary=cfb.summary_strings(title="Four K", author="Me"))
    paths = [write(name, data) for name, data in files.items()]
    for name in sorted(os.listdir(ARGS.fixtures)):
        if name.endswith((".doc", ".ppt", ".xls")):
            paths.append(os.path.join(ARGS.fixtures, name))
    return paths


def group_oracle():
    olefile = import_olefile()
    for path in oracle_files():
        ole = olefile.OleFileIO(path)
        want = {}
        for parts in ole.listdir(streams=True, storages=False):
            name = "/" + "/".join(p[1:] if p and ord(p[0]) < 32 else p for p in parts)
            data = ole.openstream(parts).read()
            want[name] = (len(data), hashlib.sha256(data).hexdigest())
        r = probe("list", path)
        got = {p: (s, h) for p, s, h in r["_streams"]}
        check(r.get("result") == "0" and got == want,
              f"{os.path.basename(path)}: streams agree with olefile\n  got {sorted(got)}\n  want {sorted(want)}")
        if ole.exists("\x05SummaryInformation"):
            meta = ole.get_metadata()
            s = probe("summary", path)
            for field in ("title", "subject", "author", "keywords"):
                value = getattr(meta, field) or b""
                value = value.decode("cp1252") if isinstance(value, bytes) else value
                check(s.get(field) == value,
                      f"{os.path.basename(path)}: {field} {s.get(field)!r} equals olefile's {value!r}")
        ole.close()
    r = probe("word", os.path.join(ARGS.fixtures, "report.doc"))
    check(r["open"] == "0" and "zanzibarite heron" in r["text"] and "grebe\n17" in r["text"] and
          "café crème" in r["text"] and "Page 1" in r["text"], f"LibreOffice document text {r['text']!r}")


# -- hostile files --------------------------------------------------------------------
def hostile_files():
    files = {}
    b = sample_builder()
    b.header = dict(num_bat=0xFFFFFFFF)
    files["numbat.cfb"] = (b.build(), "3")
    small = cfb.CompoundBuilder()
    small.add_stream("x", b"1" * 200)
    small.header = dict(b_shift=30)
    files["bshift30.cfb"] = (small.build()[:1024], "3")
    # A DIFAT that loops on itself and claims 0xFFFFFFFF sectors.
    b = sample_builder(9, 240)
    data = bytearray(b.build())
    ss = 512
    for s in b.layout["difat_sectors"]:
        at = (s + 1) * ss + ss - 4
        data[at:at + 4] = struct.pack("<I", b.layout["difat_sectors"][0])
    data[72:76] = struct.pack("<I", 0xFFFFFFFF)
    files["difatloop.cfb"] = (bytes(data), "0")
    # A directory chain that loops.
    b = sample_builder()
    for i in range(12):
        b.add_stream(f"s{i}", b"z" * 10)
    b.build()
    d = b.layout["dir_start"]
    b.fat_patch = {d + 2: d}
    files["dirloop.cfb"] = (b.build(), "0")
    # 4 GB stream sizes.
    doc = cfb.CompoundBuilder()
    doc.add_stream("WordDocument", b"\0" * 5000)
    doc.add_stream("1Table", b"\0" * 100)
    doc.build()
    for idx in range(1, 3):
        doc.entry_patch.append((idx, 120, struct.pack("<I", 0xFFFFFFFF)))
    files["bigsize.cfb"] = (doc.build(), "0")
    base = cfb.word_document("text " * 50)
    files["word_bigsizes.doc"] = (_patch_sizes(base), None)
    # Property count 0x7FFFFFFF.
    files["propcount.doc"] = (doc_with(cfb.property_set([(2, cfb.VT_LPSTR, b"t\0")], count=0x7FFFFFFF),
                                       cfb.property_set([(2, cfb.VT_LPSTR, b"t\0")], fmtid=cfb.FMTID_DOCSUMMARY,
                                                        count=0x7FFFFFFF)), None)
    # lcbClx and fcMac 0xFFFFFFFF.
    files["lcbclx.doc"] = (_patch_fib(cfb.word_document("abc"), {0x1A6: 0xFFFFFFFF}), None)
    files["fcmac.doc"] = (_patch_fib(cfb.word_document("abc", clx_bytes=b"\x00"), {28: 0xFFFFFFFF}), None)
    # 100,000 pieces, each over the whole stream.
    pieces = [(k * 40000, (k + 1) * 40000, 0, False) for k in range(100000)]
    files["pieces.doc"] = (cfb.word_document("p" * 3000, pieces=pieces), None)
    # A 4 GB SttbfAssoc.
    files["sttb.doc"] = (_patch_fib(cfb.word_document("abc", assoc=cfb.assoc_strings(title="t")),
                                    {0x19E: 0xFFFFFFFF}), None)
    return files


def _patch_fib(doc, fields):
    """The same document with 32-bit FIB fields changed (WordDocument is the
    first stream in big sectors, at sector 0)."""
    data = bytearray(doc)
    for offset, value in fields.items():
        data[512 + offset:512 + offset + 4] = struct.pack("<I", value)
    return bytes(data)


def _patch_sizes(doc):
    data = bytearray(doc)
    ss = 512
    dir_start = struct.unpack_from("<I", data, 48)[0]
    for idx in range(1, 4):
        at = (dir_start + 1) * ss + idx * 128 + 120
        if at + 4 <= len(data):
            data[at:at + 4] = struct.pack("<I", 0xFFFFFFFF)
    return bytes(data)


def check_prefixes(name):
    """Every 61st prefix of a real document through every reader, in one
    process of the probe."""
    path = os.path.join(ARGS.fixtures, name)
    want = -(-os.path.getsize(path) // 61)
    r = probe("prefixes", path, 61, os.path.join(TMP, "prefix_" + name), limit_memory=True, timeout=280)
    check(r["_rc"] == 0 and r.get("prefixes") == str(want),
          f"{name}: {want} prefixes end cleanly ({r.get('prefixes')}, rc {r['_rc']}) {r['_stderr'][-500:]}")


def group_hostile():
    for name, (data, want) in hostile_files().items():
        path = write(name, data)
        for command in ("list", "summary", "word", "ppt"):
            try:
                r = probe(command, path, limit_memory=True, timeout=60)
            except subprocess.TimeoutExpired:
                check(False, f"{name}: {command} is prompt")
                continue
            check(r["_rc"] == 0, f"{name}: {command} ends cleanly (rc {r['_rc']}) {r['_stderr'][-500:]}")
            if command == "list" and want is not None:
                check(r.get("result") == want, f"{name}: result {want}, got {r.get('result')}")
    check_prefixes("report.doc")


# -- PowerPoint ---------------------------------------------------------------------
def ppt(data, name="p.ppt"):
    return probe("ppt", write(name, data))


def group_ppt():
    import ppt_writer as pw
    r = ppt(pw.presentation(pw.sample_presentation()))
    text = r["text"]
    check(r["open"] == "0", f"sample presentation opens {r}")
    for word in ("First title", "First body", "Second title", "Second body", "Loose kelpbox", "Master box note"):
        check(text.count(word) == 1, f"{word!r} once in {text!r}")
    for absent in ("promptword", "linkname", "addressword", "chimesound", "Programword"):
        check(absent not in text, f"{absent!r} absent from {text!r}")
    check("First title\r\nFirst body\r\nSecond title\r\nSecond body\r\n" in text,
          f"outline text in stored order, each with CR LF {text!r}")
    check("\r\n\r\nLoose kelpbox\r\n" in text, f"a slide starts with two line ends {text!r}")
    # A slide placeholder holding text of its own, not in the outline (a deck
    # converted from another format), gives it; a master's prompts do not.
    deck = pw.document(
        pw.container(pw.MAIN_MASTER, pw.drawing(pw.shape(pw.text_chars("Master promptword"), placeholder=0))),
        pw.slide_list(("Outline title", "Outline body")),
        pw.slide(pw.shape(pw.text_chars("Outline title"), placeholder=0),
                 pw.shape(pw.text_chars("Converted slidetitle"), placeholder=1)))
    text = ppt(pw.presentation(deck))["text"]
    check(text.count("Converted slidetitle") == 1 and text.count("Outline title") == 1 and
          "promptword" not in text, f"slide placeholder text outside the outline {text!r}")

    rows = [
        (pw.text_bytes(b"q \x93x\x94"), "q \u201cx\u201d\r\n"),
        (pw.text_bytes(b"cut\0after"), "cut\r\n"),
        (pw.text_chars("stop\0here"), "stop\r\n"),
        (pw.cstring("c-string"), "c-string\r\n"),
        (pw.text_chars("line\rbreak\x0bkept"), "line\rbreak\x0bkept\r\n"),
    ]
    for atom, want in rows:
        r = ppt(pw.presentation(pw.document(pw.container(pw.SLIDE_LIST_WITH_TEXT, atom))))
        check(r["text"] == want, f"atom {atom[:12]!r}: {r['text']!r}, want {want!r}")
    # A record longer than its container ends that container only.
    bad = pw.container(pw.SLIDE_LIST_WITH_TEXT, pw.record(0x0FA0, b"x" * 4, length=500), pw.text_chars("lost"))
    r = ppt(pw.presentation(pw.document(bad, pw.container(pw.SLIDE_LIST_WITH_TEXT, pw.text_chars("kept")))))
    check(r["text"] == "kept\r\n", f"record longer than its container {r['text']!r}")
    # Current User rows.
    for user, want, what in ((pw.current_user(pw.TOKEN_ENCRYPTED), "1", "encrypted token"),
                             (pw.current_user(kind=0x0FF5), "1", "type 0x0FF5"),
                             (pw.current_user(token=0x12345678), "1", "other token"),
                             (pw.current_user(version=1), "1", "version 1"),
                             (b"\0" * 10, "1", "short")):
        r = ppt(pw.presentation(pw.document(), user=user))
        check(r["open"] == want, f"Current User {what}: open {r['open']}")
    b = cfb.CompoundBuilder()
    b.add_stream("Current User", pw.current_user())
    check(ppt(b.build())["open"] == "1", "no PowerPoint Document stream")
    # Properties: title and category in the block.
    s = cfb.summary_strings(title='Deck "A" <1>', author="Ann", keywords="k")
    ds = cfb.property_set([(1, cfb.VT_I2, 1252), (2, cfb.VT_LPSTR, b"Training\0")], fmtid=cfb.FMTID_DOCSUMMARY)
    r = ppt(pw.presentation(pw.document(), summary=s, docsummary=ds))
    check(r["block"] == '<title>Deck &quot;A&quot; &lt;1&gt;</title>\n<meta name="author" content="Ann">\n'
          '<meta name="keywords" content="k">\n<meta name="VESKCATEGORY" content="Training">\n',
          f"property block {r['block']!r}")
    # 64 levels are read; deeper bodies are passed over.
    nested = pw.text_chars("deep")
    for _ in range(63):
        nested = pw.container(0x1000, nested)
    r = ppt(pw.presentation(nested))
    check(r["text"] == "deep\r\n", f"63 containers deep is read {r['text']!r}")
    nested = pw.container(0x1000, nested)
    nested = pw.container(0x1000, nested)
    r = ppt(pw.presentation(pw.document(nested, pw.container(pw.SLIDE_LIST_WITH_TEXT, pw.text_chars("after")))))
    check(r["text"] == "after\r\n", f"deeper than 64 passed over {r['text']!r}")
    # The LibreOffice presentation.
    r = probe("ppt", os.path.join(ARGS.fixtures, "slides.ppt"))
    for word in ("quillonwick", "Polish the lens weekly", "foghorns", "Storm procedures", "barometers"):
        check(r["text"].count(word) == 1, f"slides.ppt: {word!r} once")
    check("Lighthouse Keeping Basics" in r["block"], f"slides.ppt block {r['block']!r}")


def group_ppt_hostile():
    import ppt_writer as pw
    files = {}
    deep = pw.text_chars("x")
    for _ in range(10000):
        deep = pw.container(0x1000, deep)
    files["deep.ppt"] = pw.presentation(deep)
    levels = pw.container(pw.SLIDE_LIST_WITH_TEXT, pw.container(0x1000, pw.container(
        0x1001, pw.text_chars("t"), length=0xFFFFFFFF), length=0xFFFFFFFF), length=0xFFFFFFFF)
    files["lengths.ppt"] = pw.presentation(pw.container(pw.DOCUMENT, levels, length=0xFFFFFFFF))
    files["clientdata.ppt"] = pw.presentation(pw.document(pw.container(
        pw.CLIENT_DATA, pw.record(pw.PLACEHOLDER_ATOM, b"", length=0xFFFFFFF0))))
    big = bytearray(pw.presentation(pw.sample_presentation()))
    dir_start = struct.unpack_from("<I", big, 48)[0]
    for idx in range(1, 3):
        at = (dir_start + 1) * 512 + idx * 128 + 120
        big[at:at + 4] = struct.pack("<I", 0xFFFFFFFF)
    files["bigsize.ppt"] = bytes(big)
    for name, data in files.items():
        r = probe("ppt", write(name, data), limit_memory=True)
        check(r["_rc"] == 0, f"{name}: ends cleanly {r['_stderr'][-300:]}")
    check_prefixes("slides.ppt")


# -- MP3 ---------------------------------------------------------------------------------
def mp3(data, meta=1, tech=1, size=65536, name="t.mp3"):
    r = probe("mp3", write(name, data), meta, tech, size)
    return int(r["code"]), r["page"]


def group_mp3():
    import mp3_writer as mw
    audio = mw.frames(20)
    tag = mw.id3v2([mw.text_frame("TIT2", "Sea Song"), mw.text_frame("TPE1", "The Gulls"),
                    mw.text_frame("TALB", "Shore"), mw.text_frame("TYER", "1999")])
    code, page = mp3(tag + audio)
    check(code == 0, f"full tag and frames: code {code}")
    for part in ("<title>Sea Song</title>\n", '<meta name="AUTHOR" content="The Gulls">\n',
                 '<meta name="DESCRIPTION" content="From the album &quot;Shore&quot; (1999) by The Gulls">\n',
                 "Album:Shore<br>\nYear:1999<br>\n", "Bitrate:128kpbs, <br>\nSampling:44.1kHz, <br>\n",
                 "FrameLen:417, <br>\n"):
        check(part in page, f"page holds {part!r}:\n{page}")
    code, page2 = mp3(tag + audio + mw.id3v1(title="Other", artist="V1 artist", genre=17))
    check("V1 artist" not in page2 and "Other" not in page2 and "Rock" not in page2, "ID3v1 beside ID3v2 unused")
    code, page = mp3(audio + mw.id3v1(title="Old tune", genre=17, comment="c"))
    check(code == 0 and '<meta name="VESKWORDS" content="Rock">' in page and "Album:" not in page and
          "Track:" not in page, f"ID3v1 only: genre Rock, no body lines\n{page}")
    code, page = mp3(audio + mw.id3v1(title="Numbered", track=7, album="LP"))
    check("Track 7 from the album &quot;LP&quot;" in page, f"ID3v1.1 track\n{page}")
    code, page = mp3(mw.id3v2([mw.comment_frame("Desc", "the text")]) + audio)
    check('<meta name="DESCRIPTION" content="Desc: the text">' in page, f"comment with description\n{page}")
    code, page = mp3(mw.id3v2([mw.comment_frame("", "just text")]) + audio)
    check('content="just text"' in page, f"comment without description\n{page}")
    code, page = mp3(mw.id3v2([mw.comment_frame("Wide", "ünï", encoding=1)]) + audio)
    check('content="Wide: ünï"' in page, f"UTF-16 comment split at a zero unit\n{page}")
    code, page = mp3(mw.id3v2([mw.text_frame("TCON", "(13)")]) + audio)
    check('<meta name="VESKWORDS" content="Pop">' in page, f"(13) is Pop\n{page}")
    code, page = mp3(mw.id3v2([mw.text_frame("TCON", "(99999999999)")]) + audio)
    check('content="(99999999999)"' in page, f"huge genre number kept as text\n{page}")
    for year, want in (("", "Track 3 from the album &quot;LP&quot;"), ("2001", "Track 3/12 from the album &quot;LP&quot; (2001)")):
        frames = [mw.text_frame("TRCK", "3/12"), mw.text_frame("TALB", "LP")]
        if year:
            frames.append(mw.text_frame("TYER", year))
        code, page = mp3(mw.id3v2(frames) + audio)
        check(want in page and "Track:3<br>" in page, f"track 3/12, year {year!r}\n{page}")
    code, page = mp3(mw.id3v2([mw.text_frame("TIT2", 'Say "hi" <now>')]) + audio)
    check("<title>Say &quot;hi&quot; &lt;now&gt;</title>" in page, f"title escaped\n{page}")
    code, page = mp3(mw.id3v2([mw.text_frame("TIT2", "Ünïcode ☃", encoding=1),
                               mw.text_frame("TPE1", "Bé", encoding=2), mw.text_frame("TALB", "Ça", encoding=3)])
                     + audio)
    check("<title>Ünïcode ☃</title>" in page and 'content="Bé"' in page and "Album:Ça" in page,
          f"encodings 1, 2, 3\n{page}")
    # Version 2.4 read like 2.3; an extended header (2.3 or 2.4) passed over.
    long_title = "Long " + "t" * 300
    v24 = [mw.text_frame("TIT2", long_title, encoding=3, version=4),
           mw.text_frame("TPE1", "Ävä", encoding=3, version=4), mw.text_frame("TALB", "Shore", encoding=1, version=4),
           mw.text_frame("TDRC", "2004-05-06T07:08", version=4)]
    for what, data in (("ID3v2.4", mw.id3v2(v24, version=4)),
                       ("ID3v2.4 with an extended header", mw.id3v2(v24, version=4, flags=0x40,
                                                                    extended=mw.extended_header(4)))):
        code, page = mp3(data + audio)
        check(code == 0 and f"<title>{long_title}</title>" in page and 'content="Ävä"' in page and
              "Album:Shore<br>\nYear:2004<br>" in page, f"{what}: syncsafe sizes, UTF-8, TDRC year\n{page}")
    code, page = mp3(mw.id3v2([mw.text_frame("TIT2", "Ext three")], flags=0x40, extended=mw.extended_header(3))
                     + audio)
    check(code == 0 and "<title>Ext three</title>" in page, f"ID3v2.3 extended header passed over\n{page}")
    code, page = mp3(mw.id3v2([mw.raw_frame("TIT2", b"\0\0\0\x05\x03Shown", version=4, flags=b"\0\x01"),
                               mw.raw_frame("TPE1", b"\x03zipped", version=4, flags=b"\0\x08")], version=4) + audio)
    check("<title>Shown</title>" in page and "zipped" not in page,
          f"2.4 data length indicator passed over, compressed frame skipped\n{page}")
    code, page = mp3(mw.id3v2([mw.text_frame("TYER", "1999"), mw.text_frame("TDRC", "2004")]) + audio)
    check("Year:1999<br>" in page, f"TYER before TDRC keeps its year\n{page}")
    code, page = mp3(mw.id3v2([mw.text_frame("TIT2", "Latin é")]) + audio)
    check("<title>Latin é</title>" in page, f"ISO-8859-1 text becomes UTF-8\n{page}")
    code, page = mp3(mw.id3v2([mw.text_frame("TIT2", f"title{i}") for i in range(150)]) + audio)
    check("<title>title99</title>" in page, f"150 frames: the first 100 kept\n{page[:200]}")
    # Technical rows.
    code, page = mp3(mw.frames(5, first_vbr=mw.xing(1000)), meta=0)
    check(code == 0 and "VBR MP3 file sampled at 44.1 kHz, duration 26 secs" in page and
          "Duration:00:26" in page, f"Xing 1000 frames: 26 s\n{page}")
    code, page = mp3(mw.frames(5, first_vbr=mw.vbri(2000)), meta=0)
    check("duration 52 secs" in page, f"VBRI 2000 frames: 52 s\n{page}")
    code, page = mp3(mw.frames(5, header=bytes.fromhex("FFFB9200"), length=418), meta=0)
    check("FrameLen:418" in page, f"padding: 418\n{page}")
    cover = mw.picture_frame(b"\x89PNG" + bytes.fromhex("FFF39000") * 100)
    code, page = mp3(mw.id3v2([mw.text_frame("TIT2", "Art"), cover]) + audio)
    check("Bitrate:128kpbs" in page and "MPEG:1," in page, f"cover art's MPEG-2 header passed over\n{page}")
    code, page = mp3(mw.id3v2([mw.text_frame("TIT2", "Art"), cover]) + audio, meta=0)
    check("128 kbps MP3 file sampled at 44.1 kHz" in page, f"technical description after cover art\n{page}")
    # Codes.
    rows = [
        (b"RIFF\0\0\0\0WAVEfmt " + b"\0" * 40 + audio, 1, 1, 5003, "WAVE"),
        (b"\0\0\0\x20ftypM4A " + b"\0" * 40 + audio, 1, 1, 5003, "M4A"),
        (b"\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C" + b"\0" * 40, 1, 1, 5003, "ASF"),
        (b"\0" * 4000, 0, 1, 5003, "no frame sync"),
        (b"short", 1, 1, 5002, "5 bytes"),
        (b"", 1, 1, 5002, "empty"),
        (b"x" * 23, 1, 1, 5002, "23 bytes"),
        (mw.id3v2([mw.text_frame("TT2", "x", version=2)], version=2, flags=0x80) + audio, 1, 0, 3004,
         "unsynchronised ID3v2.2"),
        (mw.id3v2([mw.text_frame("TIT2", "x")], flags=0x40) + audio, 1, 0, 1, "extended header flag without one"),
        (mw.id3v2([mw.text_frame("TIT2", "x")], flags=0x80) + audio, 1, 0, 3004, "unsynchronised ID3v2.3"),
        (mw.id3v2([mw.text_frame("TIT2", "x")], flags=0x80) + audio, 1, 1, 1, "tag failure masked by the frame"),
        (mw.id3v2([mw.text_frame("TIT2", "x")], version=5) + audio, 1, 0, 1, "ID3v2.5 not read"),
        (audio, 1, 0, 1, "no tag"),
        (audio, 0, 0, 10002, "nothing asked"),
    ]
    for data, meta, tech, want, what in rows:
        code, _ = mp3(data, meta, tech)
        check(code == want, f"{what}: code {code}, want {want}")
    code, page = mp3(tag + audio, size=100)
    check(len(page.encode()) <= 99 and page.startswith("<html>"), f"page cut to size - 1 ({len(page.encode())})")
    check(int(probe("mp3", os.path.join(TMP, "none.mp3"), 1, 1, 100)["code"]) == 5001, "missing file: 5001")


def group_mp3_oracle():
    try:
        import mutagen  # noqa: F401
    except ImportError:
        sys.path.append("/usr/lib/python3/dist-packages")
    from mutagen.mp3 import MP3
    import re
    for name in ("tone_cbr.mp3", "tone_vbr.mp3"):
        path = os.path.join(ARGS.fixtures, name)
        info = MP3(path).info
        r = probe("mp3", path, 1, 1, 65536)
        page = r["page"]
        rate = re.search(r"Sampling:([\d.]+)kHz", page)
        check(rate and abs(float(rate.group(1)) * 1000 - info.sample_rate) < 1, f"{name}: sampling rate\n{page}")
        m = re.search(r"Duration:(\d+):(\d+)", page)
        check(m and abs(int(m.group(1)) * 60 + int(m.group(2)) - info.length) <= 1, f"{name}: duration\n{page}")
        if name == "tone_cbr.mp3":
            br = re.search(r"Bitrate:(\d+)kpbs", page)
            check(br and abs(int(br.group(1)) * 1000 - info.bitrate) < 1000, f"{name}: bit rate\n{page}")
            check("<title>Harbour Quinsomble Song</title>" in page, f"{name}: title")
        else:
            check("<title>Night Ferry Crossing</title>" in page and 'content="Mära Öst"' in page and
                  '<meta name="VESKWORDS" content="Pop">' in page, f"{name}: UTF-16 tags\n{page}")


def group_mp3_hostile():
    import mp3_writer as mw
    audio = mw.frames(3)
    files = {
        "tagsize.mp3": b"ID3\x03\x00\x00\x7f\x7f\x7f\x7f" + b"\0" * 90,
        "framepasttag.mp3": mw.id3v2([mw.raw_frame("TIT2", b"\0abc", size=5000)]) + audio,
        "framepastfile.mp3": mw.id3v2([mw.raw_frame("TIT2", b"\0abc", size=0x7FFFFFFF)], size=100) + b"\0" * 80,
        "lastbytes.mp3": b"\0" * 100 + b"\xff\xfb\x90",
        "xingcount.mp3": mw.frames(2, first_vbr=mw.xing(0xFFFFFFFF)),
        "genre.mp3": mw.id3v2([mw.text_frame("TCON", "(99999999999)")]) + audio,
        "zero.mp3": b"",
        "23.mp3": b"\xff\xfb\x90\x00" * 5 + b"abc",
        "v22.mp3": mw.id3v2([mw.raw_frame("TT2", b"\0" + b"y" * 10, version=2, size=0xFFFFFF)], version=2) + audio,
        "commshort.mp3": mw.id3v2([mw.raw_frame("COMM", b"\x01en")]) + audio,
        "utf16odd.mp3": mw.id3v2([mw.raw_frame("TIT2", b"\x01\xff\xfeA\0B")]) + audio,
    }
    for name, data in files.items():
        for meta, tech, size in ((1, 1, 65536), (1, 0, 65536), (0, 1, 10), (1, 1, 1)):
            r = probe("mp3", write(name, data), meta, tech, size, limit_memory=True)
            check(r["_rc"] == 0, f"{name} ({meta}{tech} {size}): ends cleanly {r['_stderr'][-300:]}")
    r = probe("mp3", write("x.mp3", files["xingcount.mp3"]), 0, 1, 65536)
    check("Duration:" in r["page"], "Xing frame count 0xFFFFFFFF gives a duration, no overflow")


GROUPS = {
    "Compound": group_compound,
    "Properties": group_properties,
    "Word": group_word,
    "Oracle": group_oracle,
    "Hostile": group_hostile,
    "Ppt": group_ppt,
    "PptHostile": group_ppt_hostile,
    "Mp3": group_mp3,
    "Mp3Oracle": group_mp3_oracle,
    "Mp3Hostile": group_mp3_hostile,
}


def start(args, tmp):
    global ARGS, TMP
    ARGS, TMP = args, tmp


if __name__ == "__main__":
    sys.exit(probe_groups.main(GROUPS, "vesk_office_", start))
