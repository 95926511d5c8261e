"""Writes MP3 files byte by byte for tests: MPEG audio frames (by default
FF FB 90 00: MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, 417 bytes), Xing, Info
and VBRI headers in the first frame, ID3v2.2, ID3v2.3 and ID3v2.4 tags
(text, comment and picture frames; 2.4 frame sizes syncsafe, frame flags
given) and ID3v1/ID3v1.1 tags.
"""
import struct

HEADER = bytes.fromhex("FFFB9000")


def frame(header=HEADER, length=417, vbr=None, fill=0x55):
    """One frame of `length` bytes; vbr: bytes placed at the Xing position
    (4 + 32 for MPEG-1 stereo) or, for a ("VBRI", data) pair, at byte 36."""
    body = bytearray(header + bytes([fill]) * (length - 4))
    if vbr is not None:
        at, data = (36, vbr[1]) if isinstance(vbr, tuple) else (36, vbr)
        if not isinstance(vbr, tuple):
            at = 4 + 32
        body[at:at + len(data)] = data
    return bytes(body)


def xing(frames, tag=b"Xing"):
    return tag + struct.pack(">II", 1, frames)


def vbri(frames, version=1):
    return ("VBRI", b"VBRI" + struct.pack(">HHHII", version, 0, 80, 0, frames))


def frames(count, header=HEADER, length=417, first_vbr=None):
    out = b""
    for i in range(count):
        out += frame(header, length, first_vbr if i == 0 else None)
    return out


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def text_frame(fid, text, encoding=0, version=3):
    if encoding == 0:
        data = text.encode("latin-1")
    elif encoding == 1:
        data = "\ufeff".encode("utf-16-le") + text.encode("utf-16-le")
    elif encoding == 2:
        data = text.encode("utf-16-be")
    else:
        data = text.encode("utf-8")
    return raw_frame(fid, bytes([encoding]) + data, version)


def comment_frame(desc, text, encoding=0, lang=b"eng", version=3):
    if encoding == 1:
        bom = "\ufeff".encode("utf-16-le")
        data = bom + desc.encode("utf-16-le") + b"\0\0" + bom + text.encode("utf-16-le")
    else:
        data = desc.encode("latin-1") + b"\0" + text.encode("latin-1")
    return raw_frame("COMM" if version == 3 else "COM", bytes([encoding]) + lang + data, version)


def picture_frame(image, version=3):
    return raw_frame("APIC", b"\0image/png\0\x03cover\0" + image, version)


def raw_frame(fid, data, version=3, size=None, flags=b"\0\0"):
    n = len(data) if size is None else size
    if version == 2:
        return fid.encode() + struct.pack(">I", n)[1:] + data
    if version == 4:
        return fid.encode() + syncsafe(n) + flags + data
    return fid.encode() + struct.pack(">I", n) + flags + data


def extended_header(version=3):
    """A minimal extended header: 2.3 counts the bytes after its size field
    (6: flags and padding size), 2.4 its whole length, syncsafe."""
    if version == 4:
        return syncsafe(6) + b"\x01\x00"
    return struct.pack(">I", 6) + b"\0\0" + struct.pack(">I", 0)


def id3v2(frames_bytes, version=3, flags=0, padding=0, size=None, extended=b""):
    body = extended + b"".join(frames_bytes) + b"\0" * padding
    return b"ID3" + bytes([version, 0, flags]) + syncsafe(len(body) if size is None else size) + body


def id3v1(title="", artist="", album="", year="", comment="", track=None, genre=255):
    def field(s, n):
        return s.encode("latin-1")[:n].ljust(n, b"\0")
    if track is None:
        tail = field(comment, 30)
    else:
        tail = field(comment, 28) + b"\0" + bytes([track])
    return b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) + tail + bytes([genre])
