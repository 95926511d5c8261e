"""Sample files of every kind the engine types by content, written with
Python and Debian tools only: zipfile, sqlite3, wave, and headers built byte
by byte. Each sample is small; its name has no telling extension (".bin"),
so only its bytes say what it is.

    python3 make_samples.py FOLDER   writes every sample into FOLDER

`SAMPLES` maps each sample's file name to the FileType code the engine must
give it.
"""
import io
import os
import random
import shutil
import sqlite3
import struct
import sys
import zipfile

from temp_folder import TempFolder


def pdf(words="pdfsampleword", pad_to=None):
    """A one-page PDF whose text is `words`; with pad_to, a comment pads the
    file to exactly that many bytes."""
    stream = b"BT /F1 12 Tf 72 720 Td (%s) Tj ET" % words.encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (i, body)

    def tail(at):
        xref = b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
        xref += b"".join(b"%010d 00000 n \n" % o for o in offsets)
        return xref + b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, at)

    if pad_to is not None:
        first = max(0, pad_to - len(out) - 2 - len(tail(pad_to)) - 2)
        for k in range(first, first + 8):
            at = len(out) + k + 2
            if at + len(tail(at)) == pad_to:
                out += b"%" + b"p" * k + b"\n"
                break
        else:
            raise ValueError("cannot pad a PDF to %d bytes" % pad_to)
    at = len(out)
    out += tail(at)
    return bytes(out)


def zip_archive(members=(("a.txt", b"zipsampleword\n"),)):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            z.writestr(name, data)
    return buffer.getvalue()


def docx():
    return zip_archive([("[Content_Types].xml", b"<Types/>"), ("word/document.xml", b"<w:document/>")])


def png():
    def chunk(kind, data):
        import zlib
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    import zlib
    header = struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"\0\0")) + \
        chunk(b"IEND", b"")


def bmp():
    pixels = b"\0\0\0\0"
    header = struct.pack("<IiiHHIIiiII", 40, 1, 1, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(header) + len(pixels), 0, 0, 54) + header + pixels


def sqlite_db():
    with TempFolder("vesk_samples_") as scratch:
        path = os.path.join(scratch, "db.sqlite")
        con = sqlite3.connect(path)
        con.execute("create table t (a)")
        con.commit()
        con.close()
        with open(path, "rb") as f:
            return f.read()


def elf_copy():
    with open(shutil.which("true") or "/bin/true", "rb") as f:
        return f.read()


def random_bytes():
    rnd = random.Random(20100215)
    data = bytes(rnd.randrange(256) for _ in range(4096))
    # Keep the first bytes away from any signature.
    return b"\x9c\x07\x41\x13" + data


# name -> (bytes maker, FileType code)
SAMPLES = {
    "pdf.bin": (pdf, 5),
    "zip.bin": (zip_archive, 18),
    "docx.bin": (docx, 18),
    "gif.bin": (lambda: b"GIF89a\x01\x00\x01\x00\x00\x00\x00;", 12),
    "jpeg.bin": (lambda: b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 12),
    "png.bin": (png, 12),
    "tiff.bin": (lambda: b"II*\x00\x08\x00\x00\x00\x00\x00", 12),
    "mp3.bin": (lambda: b"\xff\xfb\x90\x64" + b"\x00" * 413, 13),
    "avi.bin": (lambda: b"RIFF\x24\x00\x00\x00AVI LIST\x00\x00\x00\x00hdrl", 19),
    "mpeg.bin": (lambda: b"\x00\x00\x01\xba\x44\x00\x04\x00\x04\x01\x01\x89\xc3\xf8", 19),
    "wpd.bin": (lambda: b"\xffWPC\x10\x00\x00\x00\x01\x0a\x02\x01\x00\x00\x00\x02", 8),
    "fws.bin": (lambda: b"FWS\x09\x20\x00\x00\x00\x78\x00\x05", 9),
    "cws.bin": (lambda: b"CWS\x0a\x20\x00\x00\x00\x78\x9c", 9),
    "rtf.bin": (lambda: b"{\\rtf1\\ansi sample}", 10),
    "djvu.bin": (lambda: b"AT&TFORM\x00\x00\x00\x20DJVUINFO", 11),
    "elf.bin": (elf_copy, 3),
    "sqlite.bin": (sqlite_db, 3),
    "bmp.bin": (bmp, 31),
    "ascii.bin": (lambda: b"plain words of an ascii sample\n", 1),
    "utf8.bin": (lambda: "caf\u00e9 na\u00efve r\u00e9sum\u00e9 sample\n".encode(), 1),
    "random.bin": (random_bytes, 38),
}


def write_all(folder):
    os.makedirs(folder, exist_ok=True)
    for name, (maker, _type) in SAMPLES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(maker())
    return folder


if __name__ == "__main__":
    write_all(sys.argv[1])
