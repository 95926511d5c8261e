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
