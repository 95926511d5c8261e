"""Writes a folder of small documents for the conversion tests, each holding
a word of its own, and answers what each should be found by.

Each file is built by hand from its format's published layout or made by
Debian's tools: PDF by hand (with qpdf for the encrypted copy), OpenDocument and Office Open XML as
ZIP packages, WordPerfect 5 by hand, JPEG and PNG through python3-pil with
exiftool tags, WAV with a RIFF INFO title, torrents through mktorrent and a
few bytes of bencode, DjVu through djvulibre's cjb2 and djvused, MHT through
Python's email package; the RTF is LibreOffice's (tests/fixtures/documents). Run as a script it writes the folder given:

    python3 tests/lib/make_documents.py /tmp/docs
"""
import os
import struct
import subprocess
import sys
import zipfile
from dataclasses import dataclass, field

PDF_OWNER_PASSWORD = "ownerpass7"
PDF_USER_PASSWORD = "userpass7"


@dataclass
class Document:
    name: str                 # path below the folder
    word: str = ""            # a word only this document holds ("" none)
    title: str = ""           # the result title it should show ("" not checked)
    description: str = ""     # a text its result description should hold
    name_only: bool = False   # found by its file name only
    skipped: bool = False     # never indexed
    reader: str = "converter"  # what reads it: "converter", "exif" or "torrent"
    notes: list = field(default_factory=list)


# --- PDF ---------------------------------------------------------------

def pdf_bytes(text, title):
    """A one-page PDF showing `text`, with `title` in its Info dictionary."""
    stream = ("BT /F1 18 Tf 72 720 Td (%s) Tj ET" % text).encode("latin-1")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        ("<< /Title (%s) /Producer (vesk tests) >>" % title).encode("latin-1"),
    ]
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info 6 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def encrypt_pdf(source, target):
    subprocess.run(["qpdf", "--encrypt", PDF_USER_PASSWORD, PDF_OWNER_PASSWORD, "256", "--",
                    source, target], check=True)


# --- ZIP packages --------------------------------------------------------

def write_zip(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            if name == "mimetype":
                z.writestr(zipfile.ZipInfo(name), data, compress_type=zipfile.ZIP_STORED)
            else:
                z.writestr(name, data)


def core_xml(title="", description="", creator="", keywords=""):
    parts = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
             '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
             'xmlns:dc="http://purl.org/dc/elements/1.1/">']
    if title:
        parts.append("<dc:title>%s</dc:title>" % title)
    if description:
        parts.append("<dc:description>%s</dc:description>" % description)
    if creator:
        parts.append("<dc:creator>%s</dc:creator>" % creator)
    if keywords:
        parts.append("<cp:keywords>%s</cp:keywords>" % keywords)
    parts.append("</cp:coreProperties>")
    return "".join(parts)


CONTENT_TYPES = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/'
                 'package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/></Types>')


def docx(path, paragraphs, core=None):
    body = "".join('<w:p><w:r><w:t>%s</w:t></w:r></w:p>' % p for p in paragraphs)
    document = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
                '<w:body>%s</w:body></w:document>' % body)
    members = [("[Content_Types].xml", CONTENT_TYPES), ("word/document.xml", document)]
    if core is not None:
        members.append(("docProps/core.xml", core))
    write_zip(path, members)


def xlsx(path, strings, sheets, core=None):
    """sheets: a list of row lists; a cell is an int (shared-string index)
    or a str (a number value)."""
    sst = "".join("<si><t>%s</t></si>" % s for s in strings)
    members = [("[Content_Types].xml", CONTENT_TYPES),
               ("xl/sharedStrings.xml", '<?xml version="1.0"?><sst count="%d">%s</sst>' % (len(strings), sst))]
    for n, rows in enumerate(sheets, 1):
        xml_rows = []
        for r, row in enumerate(rows, 1):
            cells = []
            for c in row:
                if isinstance(c, int):
                    cells.append('<c r="A%d" t="s"><v>%d</v></c>' % (r, c))
                else:
                    cells.append('<c r="A%d"><v>%s</v></c>' % (r, c))
            xml_rows.append('<row r="%d">%s</row>' % (r, "".join(cells)))
        members.append(("xl/worksheets/sheet%d.xml" % n,
                        '<?xml version="1.0"?><worksheet><sheetData>%s</sheetData></worksheet>' % "".join(xml_rows)))
    if core is not None:
        members.append(("docProps/core.xml", core))
    write_zip(path, members)


def pptx(path, slides, core=None):
    members = [("[Content_Types].xml", CONTENT_TYPES)]
    for n, text in enumerate(slides, 1):
        members.append(("ppt/slides/slide%d.xml" % n,
                        '<?xml version="1.0"?><p:sld xmlns:a="a" xmlns:p="p"><p:cSld><p:spTree><p:sp><p:txBody>'
                        '<a:p><a:r><a:t>%s</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>' % text))
    if core is not None:
        members.append(("docProps/core.xml", core))
    write_zip(path, members)


def odt(path, text, title=""):
    content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content '
               'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
               'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2">'
               '<office:body><office:text><text:p>%s</text:p></office:text></office:body>'
               '</office:document-content>' % text)
    meta = ('<?xml version="1.0" encoding="UTF-8"?><office:document-meta '
            'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:dc="http://purl.org/dc/elements/1.1/"><office:meta><dc:title>%s</dc:title>'
            '</office:meta></office:document-meta>' % title)
    manifest = ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest '
                'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">'
                '<manifest:file-entry manifest:full-path="/" '
                'manifest:media-type="application/vnd.oasis.opendocument.text"/>'
                '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
                '</manifest:manifest>')
    write_zip(path, [("mimetype", "application/vnd.oasis.opendocument.text"), ("content.xml", content),
                     ("meta.xml", meta), ("META-INF/manifest.xml", manifest)])


# --- WordPerfect, Flash ----------------------------------------------------

def wpd5_bytes(text):
    """A WordPerfect 5.1 document: the 16-byte prefix, then plain text with a
    hard return (0x0A) after it."""
    prefix = b"\xffWPC" + struct.pack("<I", 16) + bytes([1, 0x0A, 0, 1]) + struct.pack("<HH", 0, 0)
    return prefix + text.encode("ascii") + b"\x0a"


def swf_bytes(text):
    """An uncompressed Flash header ("FWS") with `text` among its bytes."""
    body = b"\x78\x00\x05\x5f\x00\x00\x0f\xa0\x00\x00\x18\x01\x00" + text.encode("ascii") + b"\x00\x40\x00\x00\x00"
    return b"FWS" + bytes([6]) + struct.pack("<I", 8 + len(body)) + body


# --- Images and media ----------------------------------------------------

def jpeg(path, size=(64, 48), color=(200, 120, 40)):
    from PIL import Image
    Image.new("RGB", size, color).save(path, "JPEG", quality=95)


def exif_tag(path, **tags):
    args = ["exiftool", "-q", "-overwrite_original"]
    for k, v in tags.items():
        args.append("-%s=%s" % (k, v))
    subprocess.run(args + [path], check=True, stdout=subprocess.DEVNULL)


def png_with_text(path, title, description):
    from PIL import Image, PngImagePlugin
    info = PngImagePlugin.PngInfo()
    info.add_text("Title", title)
    info.add_text("Description", description)
    Image.new("RGB", (32, 32), (10, 200, 90)).save(path, "PNG", pnginfo=info)


def wav_with_title(path, title, seconds=1):
    rate = 8000
    data = b"\x80" * (rate * seconds)
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate, 1, 8)
    inam = title.encode("ascii") + b"\x00"
    if len(inam) % 2:
        inam += b"\x00"
    info = b"INFO" + b"INAM" + struct.pack("<I", len(inam)) + inam
    chunks = (b"fmt " + struct.pack("<I", len(fmt)) + fmt +
              b"LIST" + struct.pack("<I", len(info)) + info +
              b"data" + struct.pack("<I", len(data)) + data)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks)


# --- Torrents ------------------------------------------------------------

def bencode(value):
    if isinstance(value, int):
        return b"i%de" % value
    if isinstance(value, str):
        value = value.encode("utf-8")
    if isinstance(value, bytes):
        return b"%d:%s" % (len(value), value)
    if isinstance(value, list):
        return b"l" + b"".join(bencode(v) for v in value) + b"e"
    if isinstance(value, dict):
        out = b"d"
        for k in value:  # in the order given: tests need odd orders
            out += bencode(k) + bencode(value[k])
        return out + b"e"
    raise TypeError(value)


def mktorrent(target, source, comment):
    subprocess.run(["mktorrent", "-a", "http://127.0.0.1:9/announce", "-c", comment, "-o", target, source],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


# --- DjVu, MHT, and the committed LibreOffice RTF -------------------------

FIXTURES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fixtures", "documents")


def djvu(path, lines):
    """A one-page DjVu by djvulibre's cjb2 from a blank bitmap, with a
    hidden text layer of the given lines (djvused set-txt)."""
    width, height = 64, 16 * len(lines)
    bitmap = path + ".pbm"
    layer = path + ".txt"
    with open(bitmap, "wb") as f:
        f.write(b"P4\n%d %d\n" % (width, height) + bytes(width // 8 * height))
    subprocess.run(["cjb2", bitmap, path], check=True)
    words = []
    for i, line in enumerate(lines):
        top = height - 16 * (i + 1)
        quoted = " ".join('(word 0 %d %d %d "%s")' % (top, width, top + 16, w.replace('"', '\\"'))
                          for w in line.split())
        words.append("(line 0 %d %d %d %s)" % (top, width, top + 16, quoted))
    with open(layer, "w") as f:
        f.write("(page 0 0 %d %d %s)\n" % (width, height, " ".join(words)))
    subprocess.run(["djvused", path, "-e", "select 1; set-txt %s" % layer, "-s"], check=True)
    os.remove(bitmap)
    os.remove(layer)


def mht(path, title, body, image=b"\x89PNG\r\n\x1a\n"):
    """A saved web page as MIME HTML, written by Python's email package: a
    multipart/related message of the quoted-printable page and an image."""
    import quopri
    from email.mime.image import MIMEImage
    from email.mime.multipart import MIMEMultipart
    from email.mime.text import MIMEText
    message = MIMEMultipart("related", boundary="==vesk-saved-page==", type="text/html")
    message["Subject"] = title
    html = ("<html><head><title>%s</title></head><body><p>%s</p><img src=\"logo.png\"></body></html>\n"
            % (title, body))
    page = MIMEText(html, "html", "utf-8")
    del page["Content-Transfer-Encoding"]
    page.set_payload(quopri.encodestring(html.encode()).decode())
    page["Content-Transfer-Encoding"] = "quoted-printable"
    page["Content-Location"] = "http://saved.example.test/page.html"
    message.attach(page)
    picture = MIMEImage(image, "png")
    picture["Content-Location"] = "http://saved.example.test/logo.png"
    message.attach(picture)
    write(path, message.as_bytes())


# --- The folder -----------------------------------------------------------

def make_documents(folder, scratch=None):
    """Writes every document into folder; answers the list of Documents.
    scratch: a folder for the torrents' source files (outside folder)."""
    os.makedirs(folder, exist_ok=True)
    docs = []
    j = lambda *p: os.path.join(folder, *p)  # noqa: E731

    write(j("report.pdf"), pdf_bytes("The pdf holds quetzalpdf words", "Quarterly Quetzal Report"))
    docs.append(Document("report.pdf", "quetzalpdf", title="Quarterly Quetzal Report"))
    write(j("plain.pdf.src"), pdf_bytes("The locked pdf holds lockedkiwi words", "Locked Kiwi"))
    encrypt_pdf(j("plain.pdf.src"), j("locked.pdf"))
    os.remove(j("plain.pdf.src"))
    docs.append(Document("locked.pdf", "lockedkiwi"))
    # An RTF after the PDF: its text is its own, never the PDF's.
    write(j("report2.rtf"), "{\\rtf1\\ansi rtfonlyword}")
    docs.append(Document("report2.rtf", "rtfonlyword"))
    with open(os.path.join(FIXTURES, "okapi.rtf"), "rb") as f:
        write(j("okapi.rtf"), f.read())
    docs.append(Document("okapi.rtf", "okapirtf", title="Okapi Field Notes"))
    write(j("broken.pdf"), b"%PDF-1.4\nnot really a pdf\n")
    docs.append(Document("broken.pdf", skipped=True))

    odt(j("notes.odt"), "Meeting notes about ocelotodt plans", title="Ocelot notes")
    docs.append(Document("notes.odt", "ocelotodt"))
    docx(j("letter.docx"), ["Dear reader,", "the wombatdocx arrived."],
         core_xml(title="Wombat Letter", creator="A. Writer", keywords="marsupial"))
    docs.append(Document("letter.docx", "wombatdocx", title="Wombat Letter"))
    xlsx(j("sheet.xlsx"), ["header", "narwhalxlsx"], [[[0], [1], ["42"]]], core_xml(title="Narwhal Sheet"))
    docs.append(Document("sheet.xlsx", "narwhalxlsx"))
    pptx(j("slides.pptx"), ["Opening slide", "The pangolinpptx slide"], core_xml(title="Pangolin Deck"))
    docs.append(Document("slides.pptx", "pangolinpptx"))
    # An Office Open XML package named as a Word document is retried as one.
    docx(j("typed as word.dotx"), ["The axolotlretry paragraph."])
    docs.append(Document("typed as word.dotx", "axolotlretry"))
    docx(j("odd; name with spaces.docx"), ["The capybaraspaced paragraph."])
    docs.append(Document("odd; name with spaces.docx", "capybaraspaced"))

    write(j("memo.wpd"), wpd5_bytes("The memo mentions tapirwpd twice"))
    docs.append(Document("memo.wpd", "tapirwpd"))
    write(j("movie.swf"), swf_bytes("flashy lemurswf banner"))
    docs.append(Document("movie.swf", "lemurswf"))

    jpeg(j("photo.jpg"), size=(640, 480))
    exif_tag(j("photo.jpg"), XPTitle="Ibexphoto Summit", Keywords="mountain", Make="TestMake",
             Model="TestModel", **{"Caption-Abstract": "a caption"})
    docs.append(Document("photo.jpg", "ibexphoto", title="Ibexphoto Summit", reader="exif"))
    jpeg(j("untitled.jpg"), size=(320, 200))
    docs.append(Document("untitled.jpg", description="JPEG file, size 320x200", reader="exif"))
    png_with_text(j("picture.png"), "Koalapng Picture", "green square")
    docs.append(Document("picture.png", "koalapng", reader="exif"))
    wav_with_title(j("clip.wav"), "Dingowav Song")
    docs.append(Document("clip.wav", "dingowav", title="Dingowav Song", reader="exif"))

    djvu(j("plan.djvu"), ["The civetdjvu floor plan", "<title>not a title</title>"])
    docs.append(Document("plan.djvu", "civetdjvu", title="plan.djvu"))
    write(j("drawing.dwf"), b"(DWF V06.00)PK")
    docs.append(Document("drawing.dwf", name_only=True))
    mht(j("archive.mht"), "Saved Marmot Page", "The marmotmht page, saved with caf\u00e9 and its logo.")
    docs.append(Document("archive.mht", "marmotmht", title="Saved Marmot Page"))

    damaged = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + b"\x00" * 504 + os.urandom(1024)
    for name in ("damaged.doc", "damaged.ppt", "damaged.xls"):
        write(j(name), damaged)
        docs.append(Document(name, name_only=True))
    write(j("damaged.mp3"), b"ID3\x03\x00\x00\x00\x00\x00\x05garbage" + b"\x00" * 600)
    docs.append(Document("damaged.mp3", name_only=True))

    scratch = scratch or folder + ".src"
    os.makedirs(scratch, exist_ok=True)
    single = os.path.join(scratch, "gazellesingle")
    write(single, b"x" * 40000)
    mktorrent(j("single.torrent"), single, "comment with jackalcomment")
    docs.append(Document("single.torrent", "gazellesingle", title="gazellesingle", reader="torrent"))
    docs.append(Document("single.torrent", "jackalcomment", reader="torrent"))
    multi = os.path.join(scratch, "bisonmulti")
    write(os.path.join(multi, "a.txt"), "a" * 3000)
    write(os.path.join(multi, "sub", "b.txt"), "b" * 5000)
    mktorrent(j("multi.torrent"), multi, "multi comment hyenacomment")
    docs.append(Document("multi.torrent", "bisonmulti", reader="torrent"))
    docs.append(Document("multi.torrent", "hyenacomment", reader="torrent"))
    write(j("hostile.torrent"), b"d4:infod4:name3:abc6:lengthi-5eee")
    docs.append(Document("hostile.torrent", skipped=True, reader="torrent"))
    return docs


if __name__ == "__main__":
    for d in make_documents(sys.argv[1]):
        print(d.name, d.word or "-", "name only" if d.name_only else "", "skipped" if d.skipped else "")
