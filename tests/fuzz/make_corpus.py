#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/<target>/)
from the repository's fixtures and, with --engine, from an output folder the
real engine writes for examples/site.

    tests/fuzz/make_corpus.py [--engine build/dist/VeskEngine64]
"""
import argparse
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.path.join(HERE, "corpus")
sys.path.insert(0, os.path.join(ROOT, "tests", "lib"))

import biff_writer as biff  # noqa: E402
import index_fixture  # noqa: E402
import cfb_writer as cfb  # noqa: E402
import make_archives  # noqa: E402
import make_documents  # noqa: E402
import mp3_writer as mp3  # noqa: E402
import ppt_writer as ppt  # noqa: E402

# The docxtract_xml target's part names, in its table's order.
DOCX_PARTS = ["document.xml", "core.xml", "sharedStrings.xml", "sheet1.xml", "slide1.xml"]

# The search_request target's file names, in its table's order.
REQUEST_NAMES = [
    "settings.vdat", "vesk_dictionary.vdat", "vesk_wordmap.vdat", "vesk_pagedata.vdat",
    "vesk_pageinfo.vdat", "vesk_pagetext.vdat", "vesk_spelling.vdat", "vesk_recommended.vdat",
    "vesk_autocomplete.vdat", "search_template.html", "QUERY_STRING", "vesk_dictlookup.vdat",
    "vesk_pageoffsets.vdat",
]

QUERIES = [
    "vesk_query=garden",
    "vesk_query=gard*&vesk_sort=1&vesk_page=2&vesk_per_page=1",
    "vesk_query=%22search+engine%22&vesk_and=1",
    "vesk_query=install+-guide&vesk_cat=0&vesk_xml=1",
    "vesk_query=gar&vesk_ac=1",
    "vesk_query=gardn",
    "vesk_query=a&vesk_datefrom=01/01/2000&vesk_dateto=12/31/2030&vesk_cat[]=-1&vesk_cat[]=1",
]


def pack(records, names=REQUEST_NAMES):
    out = bytearray()
    for name, data in records:
        out.append(names.index(name))
        out += struct.pack("<I", len(data))
        out += data
    return bytes(out)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write_seed(target, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def index_folder_records(folder):
    records = []
    for name in REQUEST_NAMES:
        if name == "QUERY_STRING":
            continue
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            records.append((name, read(path)))
    return records


def page_offsets_seeds():
    """The basic folder with page offsets: whole, cut and with a bit flipped
    in the header and in the table, each to be taken as no file."""
    folder = os.path.join(ROOT, "tests", "fixtures", "search", "basic")
    records = [r for r in index_folder_records(folder) if r[0] != "vesk_pageoffsets.vdat"]
    settings = index_fixture.read_settings(folder)
    cats = int(settings.get("NumCatBytes", "0")) if settings.get("UseCats") == "1" else 0
    offsets = index_fixture.page_offsets(dict(records)["vesk_pageinfo.vdat"],
                                         settings.get("UseBigPageInfoData", "0") != "0", cats)
    header, table = bytearray(offsets), bytearray(offsets)
    header[17] ^= 0x01
    table[-1] ^= 0x80
    for data in (offsets, offsets[:len(offsets) // 2], bytes(header), bytes(table)):
        for query in QUERIES[:3]:
            write_seed("search_request", pack(records + [("vesk_pageoffsets.vdat", data),
                                                         ("QUERY_STRING", query.encode())]))


def engine_output(engine, work):
    """Indexes examples/site with the example configuration; the output folder."""
    out = os.path.join(work, "out")
    os.makedirs(out)
    config = read(os.path.join(ROOT, "examples", "offline.vcfg")).decode("utf-8")
    config = re.sub(r"(?m)^#STARTDIR:.*$", "#STARTDIR:" + os.path.join(ROOT, "examples", "site"), config)
    config = re.sub(r"(?m)^#OUTDIR:.*$", "#OUTDIR:" + out, config)
    cfg = os.path.join(work, "site.vcfg")
    with open(cfg, "w", encoding="utf-8", newline="") as f:
        f.write(config)
    subprocess.run([engine, "-c", "-o", "-udp", work, cfg], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)
    return out


def office_seeds():
    """engine_office: first byte 0 Word, 1 PowerPoint."""
    write_seed("engine_office", b"\x00" + read(os.path.join(ROOT, "tests", "fixtures", "office", "report.doc")))
    assoc = cfb.assoc_strings(title="Assoc title", subject="Subject", keywords="k", comments="c", author="A")
    write_seed("engine_office", b"\x00" + cfb.word_document("Wide text of a word document", assoc=assoc,
                                                              summary=cfb.summary_strings(title="Summary")))
    write_seed("engine_office", b"\x00" + cfb.word_document("Narrow text", wide=False, table="0Table"))
    write_seed("engine_office", b"\x01" + ppt.presentation(
        ppt.sample_presentation(), summary=cfb.summary_strings(title="Deck", author="Writer", keywords="k"),
        docsummary=cfb.property_set([(2, cfb.VT_LPSTR, b"Category\0")], fmtid=cfb.FMTID_DOCSUMMARY)))
    write_seed("engine_office", b"\x01" + ppt.presentation(ppt.document(ppt.slide_list(("Only", "slide")))))


def excel_seeds():
    """engine_excel: workbooks from the BIFF writer."""
    bw = biff
    shared = bw.sst(["header", "narwhal", "\u6f22\u5b57 wide"])
    cells = (bw.row(0) + bw.labelsst(0, 0, 0) + bw.labelsst(0, 1, 1) + bw.number(0, 2, 42.5, xf=1)
             + bw.rk(1, 0, 0x0A) + bw.mulrk(1, 1, [(0, 0x12), (1, 0x2E)]) + bw.blank(2, 0)
             + bw.mulblank(2, 1, [0, 0]) + bw.formula(3, 0, bw.result_string()) + bw.string("formula text")
             + bw.formula(3, 1, bw.result_number(3.25)) + bw.formula(3, 2, bw.result_bool(True))
             + bw.formula(3, 3, bw.result_error(7)) + bw.label(4, 0, "plain label") + bw.labelsst(4, 1, 2))
    book = bw.workbook([("Data", cells), ("Chart", bw.chart_substream(), 2), ("Second", bw.label(0, 0, "two"))],
                       xf_formats=(0, 14), shared=shared)
    write_seed("engine_excel", bw.xls_file(book, summary=bw.summary_stream(title="Book", author="Writer"),
                                           docsummary=bw.docsummary_stream("Sheets")))
    five = bw.workbook([("Old", bw.label(0, 0, "fivebook", biff=bw.BIFF5))], biff=bw.BIFF5)
    write_seed("engine_excel", bw.xls_file(five, name="Book"))
    write_seed("engine_excel", bw.xls_file(bw.workbook([("S", bw.label(0, 0, "locked"))], encrypted=True)))


def mp3_seeds():
    write_seed("engine_mp3", read(os.path.join(ROOT, "tests", "fixtures", "office", "tone_vbr.mp3")))
    tags = [mp3.text_frame("TIT2", "Title"), mp3.text_frame("TPE1", "Artist", encoding=1),
            mp3.text_frame("TALB", "Album", encoding=2), mp3.text_frame("TYER", "2024", encoding=3),
            mp3.text_frame("TRCK", "3/9"), mp3.text_frame("TCON", "(17)"),
            mp3.comment_frame("desc", "A comment", encoding=1), mp3.picture_frame(b"\x89PNG")]
    write_seed("engine_mp3", mp3.id3v2(tags, padding=16) + mp3.frames(4, first_vbr=mp3.xing(100)))
    v22 = [mp3.text_frame("TT2", "Old title", version=2), mp3.comment_frame("", "c", version=2)]
    write_seed("engine_mp3", mp3.id3v2(v22, version=2) + mp3.frames(3, first_vbr=mp3.vbri(50)))
    write_seed("engine_mp3", mp3.frames(3) + mp3.id3v1("V1 title", "Artist", "Album", "1999", "note", track=4,
                                                        genre=17))


def mht_seeds():
    work = tempfile.mkdtemp(prefix="vesk_corpus_mht_")
    try:
        path = os.path.join(work, "page.mht")
        make_documents.mht(path, "Saved Page", "The saved page, caf\u00e9 and its logo.")
        with open(path, "rb") as f:
            write_seed("engine_mht", f.read())
    finally:
        shutil.rmtree(work, ignore_errors=True)
    write_seed("engine_mht", b"Content-Type: multipart/alternative; boundary=x\n\n--x\nContent-Type: text/plain\n\n"
               b"plain\n--x\nContent-Type: multipart/related;\n\tboundary=y\n\n--y\n"
               b"Content-Type: text/html; charset=windows-1252\nContent-Transfer-Encoding: base64\n\n"
               b"PGh0bWw+PGI+Y2Fm6TwvYj48L2h0bWw+\n--y--\n--x--\n")
    write_seed("engine_mht", b"Content-Type: text/html; charset=iso-2022-jp\nContent-Transfer-Encoding: "
               b"quoted-printable\n\n<html>=1B$B$3$s=1B(B soft=\r\nbreak</html>\n")


def torrent_seeds():
    bencode = make_documents.bencode
    write_seed("engine_torrent", bencode({
        "announce": "http://127.0.0.1:9/announce", "comment": "a comment", "creation date": 1700000000,
        "info": {"name": "single", "length": 40000, "piece length": 32768, "pieces": b"\x01" * 40}}))
    write_seed("engine_torrent", bencode({
        "info": {"files": [{"length": 3000, "path": ["a.txt"]}, {"length": 5000, "path": ["sub", "b.txt"]}],
                 "name": "multi", "piece length": 16384, "pieces": b"\x02" * 20},
        "Comment": "upper", "url-list": ["http://a/", "http://b/"]}))
    write_seed("engine_torrent", b"d4:infod4:name3:abc6:lengthi-5eee")


def archive_seeds(work):
    """engine_archive: first byte 0 ZIP, 1 GZ, 2 TAR.GZ."""
    page = make_archives.text_page
    members = [("a.txt", b"zipword one\n"), ("docs/b.html", page("htmlword", "Member")),
               ("inner.gz", gzip_bytes(b"inner gz text"))]
    write_seed("engine_archive", b"\x00" + make_archives.zip_bytes(members))
    nested = os.path.join(work, "nested.zip")
    make_archives.nested_zip(nested, 2, "leaf.txt", b"leafword")
    write_seed("engine_archive", b"\x00" + read(nested))
    write_seed("engine_archive", b"\x01" + gzip_bytes(page("gzword")))
    tar = os.path.join(work, "pack.tar")
    make_archives.python_pax_tar(tar, [("t.txt", b"tarword"), ("d/" + "n" * 120 + ".html", b"<p>long</p>"),
                                       ("z.zip", make_archives.zip_bytes([("q.txt", b"q")]))])
    write_seed("engine_archive", b"\x02" + gzip_bytes(read(tar)))
    hand = os.path.join(work, "hand.tar")
    make_archives.hand_tar(hand, [make_archives.tar_header("h.txt", 5), make_archives.padded(b"hello"), make_archives.tar_end()])
    write_seed("engine_archive", b"\x02" + read(hand))


def gzip_bytes(data):
    import gzip
    return gzip.compress(data, mtime=0)


def exif_seeds():
    write_seed("engine_exif", b"FileType: JPEG\nImageWidth: 640\nImageHeight: 480\nXPTitle: Summit\n"
                              b"Title: Peak <b>\nDescription: a \"caption\"\nKeywords: mountain, snow\n"
                              b"Artist: A. Writer\nMake: TestMake\nModel: TestModel\n")
    write_seed("engine_exif", b"FileType: AVI\r\nDuration: 0:01:02\r\nImageSize: 320x200\r\n"
                              b"VideoFrameRate: 25\r\nAudioSampleRate: 44100\r\nTitle: Clip\r\n")


def searchlog_seeds():
    line = ('%s, 10:11:12, 1.2.3.4, "%s", Matches = %d, AND, PerPage = 10, PageNum = %d, No cats, 0.01 sec, 0\r\n')
    log = "".join(line % (d, q, m, p) for d, q, m, p in (
        ("2026-12-01", "garden", 4, 0), ("2026-12-02", "Garden", 4, 0), ("2026-12-03", "say \"\"hi\"\", x", 1, 0),
        ("2026-12-04", "zebra", 0, 0), ("2026-12-05", "page two", 3, 1), ("2026-12-06", "two\nlines", 2, 0)))
    write_seed("engine_searchlog", log.encode())


def docx_seeds(work):
    """docxtract_xml: the parts of the documents the conversion tests use."""
    import zipfile
    core = make_documents.core_xml(title="T <x>", description="D", creator="C \"q\"", keywords="k")
    paths = {}
    paths["docx"] = os.path.join(work, "a.docx")
    make_documents.docx(paths["docx"], ["Dear reader,", "the wombat arrived."], core)
    paths["xlsx"] = os.path.join(work, "a.xlsx")
    make_documents.xlsx(paths["xlsx"], ["header", "narwhal"], [[[0], [1], ["42"]]], core)
    paths["pptx"] = os.path.join(work, "a.pptx")
    make_documents.pptx(paths["pptx"], ["Opening slide", "Second"], core)
    wanted = {"word/document.xml": "document.xml", "docProps/core.xml": "core.xml",
              "xl/sharedStrings.xml": "sharedStrings.xml", "xl/worksheets/sheet1.xml": "sheet1.xml",
              "ppt/slides/slide1.xml": "slide1.xml"}
    for path in paths.values():
        with zipfile.ZipFile(path) as z:
            records = [(wanted[n], z.read(n)) for n in z.namelist() if n in wanted]
        write_seed("docxtract_xml", pack(records, DOCX_PARTS))
    tables = ('<w:tbl><w:tr><w:tc><w:p><w:r><w:t xml:space="preserve">cell </w:t></w:r></w:p></w:tc></w:tr>'
              '</w:tbl><w:p><w:pPr><w:pStyle w:val="x"/></w:pPr><w:r><w:tab/><w:t>after</w:t></w:r>'
              '<w:instrText>HYPERLINK</w:instrText></w:p>')
    write_seed("docxtract_xml", pack([("document.xml", tables.encode())], DOCX_PARTS))


def crawl_seeds():
    for robots in (
            "User-agent: *\nDisallow: /private/\nDisallow: /tmp\n\nUser-agent: VeskSpider\nDisallow: /only/\n",
            "# comment\r\nUser-agent: [VESKBOT]\r\nDisallow: /a\r\nAllow: /b\r\nDisallow:\r\n",
            "User-agent: other\nDisallow: /\nUser-agent: *\nDisallow: /x # note\n"):
        write_seed("crawl_robots", robots.encode())
    for dirpath, _, files in os.walk(os.path.join(ROOT, "tests", "fixtures", "offline", "site")):
        for name in sorted(files):
            if name.endswith((".html", ".htm")):
                write_seed("crawl_links", b"\x00" + read(os.path.join(dirpath, name)))
    write_seed("crawl_links", b"\x00" + b"""<html><head><base href="http://site.test/b/"></head><body>
<a href="next.html">Next</a> <A HREF='../up.html'>Up</A> <area href=map.html> <frame src="f.html">
<iframe src="//site.test/i.html"></iframe> <img src="p.jpg" alt="Pic"> <embed src="e.swf">
<!-- <a href="c.html"> --> <script>var u = "http://site.test/s.html"; go('x.php');</script>
<!--VESKSTOPFOLLOW--><a href="no.html">no</a><!--VESKRESTARTFOLLOW-->
<a href="a.html?x=1&amp;y=2#frag">E</a> <a href="mailto:me@site.test">M</a></body></html>""")
    write_seed("crawl_links", b"\x01" + b"""<?xml version="1.0"?><urlset><url><loc>http://site.test/a.html</loc>
</url><url><loc>https://site.test/b.php</loc></url> www.site.test/c.htm </urlset>""")


DOWNLOAD_NAMES = ["type", "disposition", "url"]


def download_seeds():
    for records in (
            [("type", b"text/html; charset=utf-8"), ("url", b"http://site.test/a")],
            [("type", b"application/octet-stream"), ("disposition", b"attachment; filename=report.pdf"),
             ("url", b"http://site.test/get")],
            [("type", b"application/octet-stream"), ("url", b"http://site.test/x.pdf;jsessionid=1")],
            [("type", b"text/html"), ("disposition", b"attachment; filename*=UTF-8''notes%20a.doc"),
             ("url", b"http://site.test/n?q=1")],
            [("type", b"video/mp4"), ("disposition", b"inline; filename=\"clip.mp4\""), ("url", b"http://h/v")],
            [("url", b"http://site.test/_skip/page.html")]):
        write_seed("crawl_download", pack(records, DOWNLOAD_NAMES))


# The crawl_page target's first byte: file type (HTML, text, XML, unknown,
# binary, name only) + 6 x (charset named) + 12 x URL type (0, 1, 2) + 36 x
# (a binary's .desc text follows its first NUL).
PAGE_HTML, PAGE_TEXT, PAGE_XML, PAGE_BINARY = 0, 1, 2, 4
PAGE_CHARSET, PAGE_DESC = 6, 36


def page_seeds():
    site = os.path.join(ROOT, "tests", "fixtures", "offline", "site")
    for dirpath, _, files in os.walk(site):
        for name in sorted(files):
            if name.endswith((".html", ".htm")):
                write_seed("crawl_page", bytes([PAGE_HTML]) + read(os.path.join(dirpath, name)))
    head = ('<html><head><title>Robots</title><meta name="robots" content="noindex, nofollow">'
            '<meta http-equiv="Content-Type" content="text/html; charset=x-unknown"></head>'
            '<body>kept <a href="next.html">Next</a><script>go("s.html")</script></body></html>')
    write_seed("crawl_page", bytes([PAGE_HTML]) + head.encode())
    write_seed("crawl_page", bytes([PAGE_HTML + PAGE_CHARSET + 12]) + b"\xef\xbb\xbf<p>bom <a href=x.htm>x</a></p>")
    wide = "<html><body>wide \u00e9t\u00e9 <a href=\"w.html\">w</a></body></html>".encode("utf-16-le")
    write_seed("crawl_page", bytes([PAGE_HTML]) + b"\xff\xfe" + wide)
    write_seed("crawl_page", bytes([PAGE_XML]) + b"<rss><link>http://site.test/item.html</link></rss>")
    write_seed("crawl_page", bytes([PAGE_TEXT + 24]) + b"plain text www.site.test/t.htm\n")
    write_seed("crawl_page", bytes([PAGE_BINARY]) + b"\x7fELF\x00\x01strings in a binary\x00")
    write_seed("crawl_page", bytes([5]) + b"announced name-only file")
    desc = b'<title>Tool</title><meta name="description" content="A described tool">'
    write_seed("crawl_page", bytes([PAGE_BINARY + PAGE_DESC]) + b"\x7fELF\x01\x02" + b"\x00" + desc)


def login_seeds():
    """crawl_login: first byte the login page URL (0, 1, 2)."""
    forms = (
        '<html><body><form action="/search"><input name="q"></form>'
        '<FORM method=post ACTION="login.php"><input type="text" name="user"><input type="password" name="pass">'
        '<input type="hidden" name="token" value="a/b+c&amp;d=e%f">'
        "<input type='HIDDEN' name='next' value='/members.html?x=1'>"
        '<input type="submit" value="Go"></form></body></html>',
        '<form action="https://site.test:8443/a/in"><input name=user><input name=pass>'
        '<input type=hidden name=a value=1></form>',
        '<form action="http://other.test/steal"><input name="user"><input name="pass"></form>',
        '<form><input name="user"></form><form action=\'go me\'><input name="pass"></form>',
    )
    for n, form in enumerate(forms):
        write_seed("crawl_login", bytes([n % 3]) + form.encode())


HTTP_NAMES = ["headers", "body", "capacity"]


def http_seeds():
    """crawl_http: header blocks, body chunks and the buffer's capacity."""
    for records in (
            [("headers", b"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 11\r\n"
                         b"Last-Modified: Tue, 15 Nov 1994 08:12:31 GMT\r\n\r\n"), ("body", b"<p>page</p>")],
            [("headers", b"HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"report a.pdf\"\r\n"
                         b"Content-Type: application/octet-stream\r\nSet-Cookie: id=1; Path=/\r\n\r\n"),
             ("capacity", struct.pack("<I", 7)), ("body", b"%PDF-1."), ("body", b"4 and more")],
            [("headers", b"HTTP/1.1 302 Found\r\nLocation: /next.html\r\n\r\n"),
             ("headers", b"HTTP/1.1 200 OK\r\ncontent-disposition:inline; filename*=UTF-8''a%20b.doc\r\n\r\n"),
             ("body", b"chunk one "), ("body", b"chunk two")]):
        write_seed("crawl_http", pack(records, HTTP_NAMES))


def package_seeds(work):
    """docxtract_package: whole Word, Excel and PowerPoint packages."""
    core = make_documents.core_xml(title="Title", description="D", creator="C", keywords="k")
    makers = (
        lambda path: make_documents.docx(path, ["Dear reader,", "the wombat arrived."], core),
        lambda path: make_documents.xlsx(path, ["header", "narwhal"], [[[0], [1]], [["42"]]], core),
        lambda path: make_documents.pptx(path, ["Opening slide", "Second", "Third"]),
    )
    import zipfile
    for n, make in enumerate(makers):
        path = os.path.join(work, "package%d.zip" % n)
        make(path)
        # Written again with fixed member dates, so the seeds stay the same.
        with zipfile.ZipFile(path) as z:
            members = [(name, z.read(name)) for name in z.namelist()]
        write_seed("docxtract_package", make_archives.zip_bytes(members))
    write_seed("docxtract_package", make_archives.zip_bytes([("word/", b""), ("word/document.xml", b"<w:t>x</w:t>"),
                                                             ("a\\b\\..", b"dots")]))


def detect_seeds(work):
    """engine_detect: the content-typing samples, the large ones left out and
    the archives made with fixed member dates."""
    import make_samples
    folder = make_samples.write_all(os.path.join(work, "samples"))
    for name in sorted(os.listdir(folder)):
        data = read(os.path.join(folder, name))
        if len(data) <= 16384 and name not in ("zip.bin", "docx.bin"):
            write_seed("engine_detect", data)
    write_seed("engine_detect", make_archives.zip_bytes([("a.txt", b"zipsampleword\n")]))
    write_seed("engine_detect", make_archives.zip_bytes([("[Content_Types].xml", b"<Types/>"),
                                                         ("word/document.xml", b"<w:document/>")]))


# The engine_existing target's file names, in its table's order.
EXISTING_NAMES = ["settings", "vesk_pagedata.vdat", "vesk_pageinfo.vdat", "vesk_wordmap.vdat", "deletelist.txt",
                  "job"]


def small_page_info(big):
    """The page-info records of big with 17-byte heads (16-bit lengths)."""
    out = bytearray()
    at = 0
    while at + 19 <= len(big):
        length = struct.unpack_from("<I", big, at)[0]
        out += struct.pack("<H", length - 2) + big[at + 4:at + length]
        at += length
    return bytes(out)


def existing_seeds():
    """engine_existing: the fixture index under each job (job byte: job | platform << 2 | flags)."""
    folder = os.path.join(ROOT, "tests", "fixtures", "search", "basic")
    counts = b"NumPages = 5\nNumKeywords = 230\nUseBigPageInfoData = 1\n"
    files = [(name, read(os.path.join(folder, name)))
             for name in ("vesk_pagedata.vdat", "vesk_pageinfo.vdat", "vesk_wordmap.vdat")]
    index = [("settings", counts)] + files
    for job in (b"\x0c", b"\x0dhttps://example.test/docs/bravo.html", b"\x00", b"\x05https://example.test/docs/delta.html"):
        write_seed("engine_existing", pack(index + [("job", job)], EXISTING_NAMES))
    listed = b"https://example.test/docs/alpha.html\nHTTPS://EXAMPLE.TEST/DOCS/GAMMA.HTML\n"
    write_seed("engine_existing", pack(index + [("deletelist.txt", listed), ("job", b"\x2e")], EXISTING_NAMES))
    write_seed("engine_existing", pack(index + [("deletelist.txt", listed.replace(b"\n", b"\r\n")), ("job", b"\x0f")],
                                       EXISTING_NAMES))
    small = [("settings", counts.replace(b"BigPageInfoData = 1", b"BigPageInfoData = 0")), files[0],
             ("vesk_pageinfo.vdat", small_page_info(files[1][1])), files[2]]
    write_seed("engine_existing", pack(small + [("job", b"\x0c")], EXISTING_NAMES))
    write_seed("engine_existing", pack(small + [("job", b"\x0dhttps://example.test/docs/omega.html")], EXISTING_NAMES))
    write_seed("engine_existing", pack([("settings", read(os.path.join(folder, "settings.vdat")))] + files
                                       + [("job", b"\x1c")], EXISTING_NAMES))


def language_seeds():
    """engine_language: first byte the platform (0 PHP, 1 ASP, 2 JavaScript, 3 CGI)."""
    english = read(os.path.join(ROOT, "resources", "lang", "English.vlang"))
    write_seed("engine_language", b"\x03" + english)
    write_seed("engine_language", b"\x00" + b"\xef\xbb\xbf" + english.replace(b"\n", b"\r\n"))
    write_seed("engine_language", b"\x01" + b"\xff\xfe" + english.decode("utf-8").encode("utf-16-le"))
    write_seed("engine_language", b"\x02" + b"\xff\xfe" + "# t\nx STR_RESULTS=\u00e9\U0001F600 \"q\" $v\\\n"
               .encode("utf-16-le"))
    write_seed("engine_language", b"\x03STR_NOPE=x\nSTR_RESULTS\n" + b"STR_RESULTS=" + b"y" * 700 + b"\n")


def desc_seeds():
    """engine_desc: first byte even for a binary file, odd for an unpacked ZIP archive."""
    desc = (b"<title>Setup program</title>\n<meta name=\"description\" content=\"Installs the viewer\">\n"
            b"<meta name=\"keywords\" content=\"installer, viewer\">\n<meta name=\"VESKPAGEBOOST\" content=\"3\">\n")
    write_seed("engine_desc", b"\x00" + desc)
    write_seed("engine_desc", b"\x01" + desc.replace(b"Setup program", b"Archive of things"))
    write_seed("engine_desc", b"\x00<meta name=\"VESKCATEGORY\" content=\"one\"><meta name=\"VESKDATE\" "
               b"content=\"2001-02-03\"><meta name=\"VESKIMAGE\" content=\"pic.png\">\0after zero")


def textfile_seeds():
    """engine_textfile: first byte bit 0 converter output, bits 1-2 the type, bit 3 no extension."""
    text = "A plain text note about wombats and \u00e9t\u00e9.\nSecond line.\n"
    html = "<html><head><title>T\u00eftle</title><meta http-equiv=\"Content-Type\" content=\"text/html\"></head>" \
           "<body><p>Body words</p></body></html>"
    write_seed("engine_textfile", b"\x00" + text.encode())
    write_seed("engine_textfile", b"\x02" + b"\xef\xbb\xbf" + html.encode())
    write_seed("engine_textfile", b"\x01" + b"\xff\xfe" + text.encode("utf-16-le"))
    write_seed("engine_textfile", b"\x03" + b"\xff\xfe" + html.encode("utf-16-le") + b"\x00\xd8\x41")
    write_seed("engine_textfile", b"\x04" + b"\x7fELF\x02\x01 binary-looking")
    write_seed("engine_textfile", b"\x0e" + b"plain words without a name\0hidden")


def lookup_seeds(folders):
    """An engine-written folder with its dictionary's lookup file cut or
    with a flipped bit: each must answer as the folder without it."""
    for folder in folders:
        records = index_folder_records(folder)
        lookup = dict(records).pop("vesk_dictlookup.vdat", None)
        if lookup is None:
            continue
        others = [r for r in records if r[0] != "vesk_dictlookup.vdat"]
        damaged = [lookup[:n] for n in (40, 80, len(lookup) // 2, len(lookup) - 1)]
        for at in (12, 30, 90, len(lookup) // 2, len(lookup) - 5):
            flipped = bytearray(lookup)
            flipped[at] ^= 0x04
            damaged.append(bytes(flipped))
        for bad in damaged:
            for query in QUERIES[:2] + QUERIES[5:6]:
                write_seed("search_request", pack(others + [("QUERY_STRING", query.encode()),
                                                            ("vesk_dictlookup.vdat", bad)]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", help="the engine program, for an engine-written index folder")
    args = parser.parse_args()
    shutil.rmtree(CORPUS, ignore_errors=True)
    existing_seeds()
    language_seeds()
    desc_seeds()
    textfile_seeds()

    for query in QUERIES:
        q = query.encode()
        write_seed("search_form", b"\x00" + q)
        write_seed("search_form", b"\x01" + q)
        write_seed("search_form", b"\x07" + q)

    page_offsets_seeds()
    folders = [os.path.join(ROOT, "tests", "fixtures", "search", "basic")]
    work = tempfile.mkdtemp(prefix="vesk_corpus_")
    try:
        if args.engine:
            folders.append(engine_output(os.path.abspath(args.engine), work))
        for folder in folders:
            records = index_folder_records(folder)
            settings = dict(records).get("settings.vdat")
            if settings:
                write_seed("search_settings", settings)
            for query in QUERIES:
                write_seed("search_request", pack(records + [("QUERY_STRING", query.encode())]))
        lookup_seeds(folders[1:])
    finally:
        shutil.rmtree(work, ignore_errors=True)

    for base in ("tests/fixtures/offline/site", "tests/fixtures/pipeline", "examples/site"):
        for dirpath, _, files in os.walk(os.path.join(ROOT, base)):
            for name in sorted(files):
                if name.endswith((".html", ".htm", ".txt")):
                    write_seed("engine_html", read(os.path.join(dirpath, name)))

    write_seed("engine_config", read(os.path.join(ROOT, "examples", "offline.vcfg")))
    work = tempfile.mkdtemp(prefix="vesk_corpus_")
    try:
        office_seeds()
        excel_seeds()
        mp3_seeds()
        torrent_seeds()
        mht_seeds()
        archive_seeds(work)
        exif_seeds()
        searchlog_seeds()
        docx_seeds(work)
        crawl_seeds()
        download_seeds()
        page_seeds()
        login_seeds()
        http_seeds()
        package_seeds(work)
        detect_seeds(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for target in sorted(os.listdir(CORPUS)):
        print(target, len(os.listdir(os.path.join(CORPUS, target))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
