"""Archive fixtures for the engine's tests, made with real tools: Python's
zipfile, tarfile and gzip, Info-ZIP `zip` (ZipCrypto members), GNU `tar`
and bsdtar. Every file carries fixed times, written under TZ=UTC, so runs
read the same dates.

Each maker writes one file and answers its path. Text members hold one
unique word each, so a search finds exactly that member.
"""
import gzip
import io
import os
import struct
import subprocess
import tarfile
import tempfile
import zipfile
import zlib

FIXED_TIME = 1266192000  # 15 Feb 2010 00:00:00 UTC
ZIP_DATE = (2010, 2, 15, 12, 30, 0)
ENV = dict(os.environ, TZ="UTC")


def text_page(word, title=None):
    head = "<title>%s</title>" % title if title else ""
    return ("<html><head>%s</head><body><p>%s is the word of this member.</p></body></html>\n"
            % (head, word)).encode()


def _info(name, date=ZIP_DATE, unix_mode=None):
    info = zipfile.ZipInfo(name, date_time=date)
    info.compress_type = zipfile.ZIP_DEFLATED
    if unix_mode is not None:
        info.create_system = 3
        info.external_attr = unix_mode << 16
    return info


def write_zip(path, members):
    """members: (name, bytes) pairs; a name ending in '/' is a folder entry."""
    with zipfile.ZipFile(path, "w") as z:
        for name, data in members:
            if name.endswith("/"):
                info = _info(name, unix_mode=0o40755)
                info.compress_type = zipfile.ZIP_STORED
                z.writestr(info, b"")
            else:
                z.writestr(_info(name), data)
    return path


def zip_bytes(members):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for name, data in members:
            z.writestr(_info(name), data)
    return buffer.getvalue()


def add_encrypted_member(zip_path, name, data, password="vesk-secret"):
    """Appends a ZipCrypto member with Info-ZIP's zip -P."""
    with tempfile.TemporaryDirectory() as tmp:
        member = os.path.join(tmp, name)
        with open(member, "wb") as f:
            f.write(data)
        os.utime(member, (FIXED_TIME, FIXED_TIME))
        subprocess.run(["zip", "-q", "-P", password, os.path.abspath(zip_path), name],
                       cwd=tmp, check=True, env=ENV)
    return zip_path


def nested_zip(path, depth, leaf_name, leaf_data, inner_name="inner%d.zip"):
    """A ZIP holding a ZIP ... `depth` levels of ZIPs inside the outer one;
    the innermost holds the leaf."""
    data = zip_bytes([(leaf_name, leaf_data)])
    for level in range(depth, 1, -1):
        data = zip_bytes([(inner_name % level, data)])
    with open(path, "wb") as f:
        f.write(zip_bytes([(inner_name % 1, data)]) if depth >= 1 else data)
    return path


def write_gz(path, data):
    with open(path, "wb") as f:
        with gzip.GzipFile(fileobj=f, mode="wb", mtime=FIXED_TIME) as g:
            g.write(data)
    return path


def _tar_member(tf, name, data, kind=tarfile.REGTYPE, linkname=""):
    info = tarfile.TarInfo(name)
    info.mtime = FIXED_TIME
    info.type = kind
    info.linkname = linkname
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    tf.addfile(info, io.BytesIO(data) if kind == tarfile.REGTYPE else None)


def python_pax_tar(path, members):
    """Python's tarfile in pax format: names over 100 bytes go in 'x' records."""
    with tarfile.open(path, "w", format=tarfile.PAX_FORMAT) as tf:
        for name, data in members:
            _tar_member(tf, name, data)
    return path


def _tool_tar(path, members, command):
    with tempfile.TemporaryDirectory() as tmp:
        names = []
        for name, data, *link in members:
            full = os.path.join(tmp, name)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            if link:
                os.symlink(link[0], full)
            else:
                with open(full, "wb") as f:
                    f.write(data)
                os.utime(full, (FIXED_TIME, FIXED_TIME))
            names.append(name)
        subprocess.run(command + [os.path.abspath(path)] + names, cwd=tmp, check=True, env=ENV)
    return path


def gnu_tar(path, members, fmt="gnu", compress=False):
    """GNU tar; a path over 100 bytes goes in an 'L' block (gnu) or 'x' (pax).
    A member (name, b"", target) is a symbolic link."""
    return _tool_tar(path, members, ["tar", "--format=" + fmt, "-c" + ("z" if compress else "") + "f"])


def bsd_tar(path, members):
    """bsdtar in ustar format: a long path is split into prefix and name."""
    return _tool_tar(path, members, ["bsdtar", "--format", "ustar", "-cf"])


def tar_header(name, size=0, typeflag=b"0", size_field=None, mode_field=None, mtime_field=None):
    """One hand-made 512-byte ustar header; the *_field arguments put raw
    bytes in a numeric field."""
    block = bytearray(512)
    raw = name.encode() if isinstance(name, str) else name
    block[0:len(raw[:100])] = raw[:100]
    block[100:108] = mode_field if mode_field is not None else b"0000644\0"
    block[108:116] = b"0000000\0"
    block[116:124] = b"0000000\0"
    block[124:136] = size_field if size_field is not None else b"%011o\0" % size
    block[136:148] = mtime_field if mtime_field is not None else b"%011o\0" % FIXED_TIME
    block[156:157] = typeflag
    block[257:263] = b"ustar\0"
    block[263:265] = b"00"
    block[148:156] = b" " * 8
    block[148:156] = b"%06o\0 " % sum(block)
    return bytes(block)


def padded(data):
    return data + b"\0" * (-len(data) % 512)


def tar_end():
    return b"\0" * 1024


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def hand_tar(path, entries, compress=False):
    """entries: raw byte strings (headers and data) written in order."""
    data = b"".join(entries)
    if compress:
        return write_gz(path, data)
    return write_bytes(path, data)


def set_times(root):
    for dirpath, dirs, names in os.walk(root):
        for name in names + dirs:
            full = os.path.join(dirpath, name)
            if not os.path.islink(full):
                os.utime(full, (FIXED_TIME, FIXED_TIME))


def patch_local_method(path, member_index=0):
    """Makes the local header of a member disagree with the central
    directory: its compression method becomes 'stored'."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        at = -1
        for _ in range(member_index + 1):
            at = data.index(b"PK\x03\x04", at + 1)
        struct.pack_into("<H", data, at + 8, 0)
        f.seek(0)
        f.write(data)
    return path


def sparse_tar(path, fmt, name, holes=64, hole_size=65536, after=()):
    """GNU tar -S of a file with many holes, then the (name, bytes) members
    of `after`; fmt "gnu" writes 'S' headers with extension blocks, "pax"
    GNU.sparse records."""
    with tempfile.TemporaryDirectory() as tmp:
        full = os.path.join(tmp, name)
        with open(full, "wb") as f:
            for i in range(holes):
                f.seek(i * hole_size)
                f.write(b"sparsedataword %d\n" % i)
            f.truncate(holes * hole_size)
        os.utime(full, (FIXED_TIME, FIXED_TIME))
        names = [name]
        for member, data in after:
            with open(os.path.join(tmp, member), "wb") as f:
                f.write(data)
            os.utime(os.path.join(tmp, member), (FIXED_TIME, FIXED_TIME))
            names.append(member)
        subprocess.run(["tar", "-S", "--format=" + fmt, "-cf", os.path.abspath(path)] + names,
                       cwd=tmp, check=True, env=ENV)
    return path


def zip64(path, members):
    """Python's zipfile with every member's ZIP64 records forced."""
    with zipfile.ZipFile(path, "w") as z:
        for name, data in members:
            with z.open(_info(name), "w", force_zip64=True) as f:
                f.write(data)
    return path


def info_zip64(path, members):
    """Info-ZIP's zip -fz: ZIP64 records on every member."""
    with tempfile.TemporaryDirectory() as tmp:
        for name, data in members:
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(data)
            os.utime(os.path.join(tmp, name), (FIXED_TIME, FIXED_TIME))
        subprocess.run(["zip", "-q", "-fz", os.path.abspath(path)] + [n for n, _ in members],
                       cwd=tmp, check=True, env=ENV)
    return path


def cp437_zip(path, members):
    """Member names stored in code page 437 without the UTF-8 flag, as DOS
    and Windows tools write them."""
    original = zipfile.ZipInfo._encodeFilenameFlags
    zipfile.ZipInfo._encodeFilenameFlags = lambda self: (self.filename.encode("cp437"), self.flag_bits)
    try:
        return write_zip(path, members)
    finally:
        zipfile.ZipInfo._encodeFilenameFlags = original


class _Deflate:
    """A raw deflate stream built from pieces: repeated pieces are made once
    (each starts without history), so gigabytes cost a few kilobytes."""

    def __init__(self):
        self.parts = []
        self.crc = 0
        self.size = 0

    def add(self, data, times=1):
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        piece = c.compress(data) + c.flush(zlib.Z_FULL_FLUSH)
        self.parts.append(piece * times)
        for _ in range(times):
            self.crc = zlib.crc32(data, self.crc)
        self.size += len(data) * times

    def gzip(self):
        end = zlib.compressobj(9, zlib.DEFLATED, -15).flush()
        header = b"\x1f\x8b\x08\x00" + struct.pack("<I", FIXED_TIME) + b"\x02\x03"
        return header + b"".join(self.parts) + end + struct.pack("<II", self.crc, self.size & 0xFFFFFFFF)

    def zip(self, name):
        """A one-member ZIP of the stream (deflated, ZIP64 sizes)."""
        body = b"".join(self.parts) + zlib.compressobj(9, zlib.DEFLATED, -15).flush()
        raw = name.encode()
        extra = struct.pack("<HHQQ", 1, 16, self.size, len(body))
        local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 8, 0, 0x3C4F, self.crc, 0xFFFFFFFF,
                            0xFFFFFFFF, len(raw), len(extra)) + raw + extra
        cextra = struct.pack("<HHQQQ", 1, 24, self.size, len(body), 0)
        central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 8, 0, 0x3C4F, self.crc, 0xFFFFFFFF,
                              0xFFFFFFFF, len(raw), len(cextra), 0, 0, 0, 0, 0xFFFFFFFF) + raw + cextra
        at = len(local) + len(body)
        end64 = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 1, 1, len(central), at)
        locator = struct.pack("<IIQI", 0x07064B50, 0, at + len(central), 1)
        eocd = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), 0xFFFFFFFF, 0)
        return local + body + central + end64 + locator + eocd


MIB = 1024 * 1024


def gz_bomb(path, gib=1):
    d = _Deflate()
    d.add(bytes(MIB), gib * 1024)
    return write_bytes(path, d.gzip())


def tar_bomb(path, gib=1, after=b"tarbombafterword\n"):
    """A compressed TAR: one member of `gib` GiB of zeros, then a small one."""
    d = _Deflate()
    d.add(tar_header("zeros.txt", gib * 1024 * MIB))
    d.add(bytes(MIB), gib * 1024)
    d.add(tar_header("after.txt", len(after)) + padded(after) + tar_end())
    return write_bytes(path, d.gzip())


def zip_bomb_bytes(gib=1, name="zeros.txt"):
    d = _Deflate()
    d.add(bytes(MIB), gib * 1024)
    return d.zip(name)


def nested_bomb(path, fan=16, depth=3):
    """A ZIP of `fan` ZIPs of `fan` ZIPs ... `depth` levels, each leaf a
    1 GiB member: fan**depth GiB if all were unpacked."""
    data = zip_bomb_bytes()
    for level in range(depth):
        data = zip_bytes([("b%d_%d.zip" % (level, i), data) for i in range(fan)])
    return write_bytes(path, data)
