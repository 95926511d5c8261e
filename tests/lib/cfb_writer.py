"""Writes compound files (structured storage) byte by byte, for tests.

A CompoundBuilder collects streams by path and lays them out: big streams
in big sectors, streams below 4096 bytes in the mini stream, then the
directory, the small table, the big table and the DIFAT. Every header field
can be overridden and every table entry changed afterwards (`fat_patch`,
`difat_patch`), so damaged files are the same builds with a few bytes
changed. Also: property-set streams (`property_set`) and the pieces of a
Word document (`fib`, `clx`, `sttb`, `word_document`).

Only the standard library is used; python3-olefile reads these files as an
independent oracle.
"""
import struct

FREE, END, FATSECT, DIFSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFC
SIGNATURE = bytes.fromhex("D0CF11E0A1B11AE1")
NOSTREAM = 0xFFFFFFFF

VT_I2, VT_I4, VT_BOOL, VT_VARIANT, VT_LPSTR, VT_FILETIME = 2, 3, 11, 12, 30, 64
VT_VECTOR = 0x1000


def upper_key(name):
    """The format's own sibling order: length first, then upper-cased."""
    return (len(name), name.upper())


def byte_key(name):
    return (len(name), [ord(c) & 0xFF for c in name])


class _Node:
    def __init__(self, name, is_storage, data=b""):
        self.name = name
        self.is_storage = is_storage
        self.data = data
        self.children = {}
        self.index = None
        self.start = END
        self.left = self.right = self.child = NOSTREAM


class CompoundBuilder:
    def __init__(self, sector_shift=9, mini_shift=6, order=upper_key):
        self.sector_shift = sector_shift
        self.mini_shift = mini_shift
        self.order = order
        self.root = _Node("Root Entry", True)
        self.min_fat_sectors = 0
        self.header = {}        # field name -> value written over the built one
        self.fat_patch = {}     # sector -> entry value
        self.minifat_patch = {}
        self.entry_patch = []   # (entry index, offset, bytes)
        self.name_of = {}       # path -> entry index, after build
        self.layout = {}        # what went where, after build

    def add_stream(self, path, data):
        parts = path.strip("/").split("/")
        node = self.root
        for part in parts[:-1]:
            node = node.children.setdefault(part, _Node(part, True))
        node.children[parts[-1]] = _Node(parts[-1], False, bytes(data))
        return self

    def add_storage(self, path):
        node = self.root
        for part in path.strip("/").split("/"):
            node = node.children.setdefault(part, _Node(part, True))
        return self

    # -- layout -----------------------------------------------------------
    def build(self):
        ss = 1 << self.sector_shift
        ms = 1 << self.mini_shift
        entries = []

        def number(node):
            node.index = len(entries)
            entries.append(node)
            for child in node.children.values():
                number(child)

        number(self.root)

        def tree(nodes):
            if not nodes:
                return NOSTREAM
            mid = len(nodes) // 2
            top = nodes[mid]
            top.left = tree(nodes[:mid])
            top.right = tree(nodes[mid + 1:])
            return top.index

        for node in entries:
            if node.is_storage:
                kids = sorted(node.children.values(), key=lambda n: self.order(n.name))
                node.child = tree(kids)

        sectors = []  # list of bytes, each one sector
        fat = {}

        def chain(count):
            first = len(sectors)
            for i in range(count):
                fat[first + i] = first + i + 1 if i + 1 < count else END
            return first if count else END

        # big streams
        for node in entries:
            if not node.is_storage and len(node.data) >= 4096:
                n = (len(node.data) + ss - 1) // ss
                node.start = chain(n)
                for i in range(n):
                    sectors.append(node.data[i * ss:(i + 1) * ss].ljust(ss, b"\0"))
        # mini stream
        mini = bytearray()
        minifat = []
        for node in entries:
            if not node.is_storage and len(node.data) < 4096:
                if not node.data:
                    node.start = END
                    continue
                n = (len(node.data) + ms - 1) // ms
                first = len(minifat)
                for i in range(n):
                    minifat.append(first + i + 1 if i + 1 < n else END)
                node.start = first
                mini += node.data.ljust(n * ms, b"\0")
        if mini:
            n = (len(mini) + ss - 1) // ss
            self.root.start = chain(n)
            for i in range(n):
                sectors.append(bytes(mini[i * ss:(i + 1) * ss]).ljust(ss, b"\0"))
        self.layout["mini_stream_start"] = self.root.start
        # directory
        dir_bytes = b"".join(self._entry(node) for node in entries)
        per = ss // 128
        while len(dir_bytes) % ss:
            dir_bytes += self._empty_entry()
        n = len(dir_bytes) // ss
        dir_start = chain(n)
        for i in range(n):
            sectors.append(dir_bytes[i * ss:(i + 1) * ss])
        self.layout["dir_start"] = dir_start
        # small table
        for k, v in self.minifat_patch.items():
            while len(minifat) <= k:
                minifat.append(FREE)
            minifat[k] = v
        if minifat:
            raw = b"".join(struct.pack("<I", v) for v in minifat)
            raw = raw.ljust(((len(raw) + ss - 1) // ss) * ss, b"\xff")
            n = len(raw) // ss
            sbat_start = chain(n)
            for i in range(n):
                sectors.append(raw[i * ss:(i + 1) * ss])
            num_sbat = n
        else:
            sbat_start, num_sbat = END, 0
        # big table and DIFAT: grow until they cover every sector
        per_fat = ss // 4
        num_fat = max(1, self.min_fat_sectors)
        while True:
            num_difat = 0 if num_fat <= 109 else -(-(num_fat - 109) // (per_fat - 1))
            total = len(sectors) + num_fat + num_difat
            if total <= num_fat * per_fat:
                break
            num_fat += 1
        fat_start = len(sectors)
        fat_sectors = list(range(fat_start, fat_start + num_fat))
        difat_start = fat_start + num_fat
        difat_sectors = list(range(difat_start, difat_start + num_difat))
        for s in fat_sectors:
            fat[s] = FATSECT
        for s in difat_sectors:
            fat[s] = DIFSECT
        fat.update(self.fat_patch)
        table = [fat.get(i, FREE) for i in range(num_fat * per_fat)]
        raw = b"".join(struct.pack("<I", v) for v in table)
        for i in range(num_fat):
            sectors.append(raw[i * ss:(i + 1) * ss])
        rest = fat_sectors[109:]
        for i, s in enumerate(difat_sectors):
            vals = rest[i * (per_fat - 1):(i + 1) * (per_fat - 1)]
            vals = vals + [FREE] * (per_fat - 1 - len(vals))
            nxt = difat_sectors[i + 1] if i + 1 < len(difat_sectors) else END
            sectors.append(b"".join(struct.pack("<I", v) for v in vals + [nxt]))
        self.layout.update(fat_sectors=fat_sectors, difat_sectors=difat_sectors, sbat_start=sbat_start,
                           sector_count=len(sectors))
        for node in entries:
            path = self._path_of(node, entries)
            self.name_of[path] = node.index

        fields = dict(
            minor=0x3E, major=4 if self.sector_shift == 12 else 3, bom=0xFFFE,
            b_shift=self.sector_shift, s_shift=self.mini_shift,
            num_dir=n if self.sector_shift == 12 else 0, num_bat=num_fat, dirent_start=dir_start,
            threshold=4096, sbat_start=sbat_start, num_sbat=num_sbat,
            mbat_start=difat_sectors[0] if difat_sectors else END, num_mbat=num_difat,
            bat_blocks=(fat_sectors[:109] + [FREE] * 109)[:109])
        fields.update(self.header)
        head = bytearray(SIGNATURE + b"\0" * 16)
        head += struct.pack("<HHHHH", fields["minor"], fields["major"], fields["bom"],
                            fields["b_shift"], fields["s_shift"])
        head += b"\0" * 6
        head += struct.pack("<IIIIIIIII", fields["num_dir"], fields["num_bat"], fields["dirent_start"], 0,
                            fields["threshold"], fields["sbat_start"], fields["num_sbat"],
                            fields["mbat_start"], fields["num_mbat"])
        head += b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in fields["bat_blocks"])
        assert len(head) == 512
        if "signature" in fields:
            head[0:8] = fields["signature"]
        out = bytearray(bytes(head).ljust(ss, b"\0") if ss > 512 else bytes(head))
        for s in sectors:
            out += s
        for index, offset, data in self.entry_patch:
            at = (dir_start + 1) * ss + index * 128 + offset
            out[at:at + len(data)] = data
        return bytes(out)

    def _path_of(self, node, entries):
        if node is self.root:
            return "/"

        def find(cur, prefix):
            for name, child in cur.children.items():
                p = prefix + "/" + name
                if child is node:
                    return p
                if child.is_storage:
                    r = find(child, p)
                    if r:
                        return r
            return None

        return find(self.root, "")

    def _entry(self, node):
        name = node.name.encode("utf-16-le")[:62]
        raw = name.ljust(64, b"\0")
        kind = 5 if node is self.root else (1 if node.is_storage else 2)
        raw += struct.pack("<HBB", len(name) + 2, kind, 1)
        raw += struct.pack("<III", node.left, node.right, node.child)
        raw += b"\0" * 36
        if node is self.root:
            start, size = node.start, self._mini_len()
        elif node.is_storage:
            start, size = 0, 0
        else:
            start, size = node.start, len(node.data)
        return raw + struct.pack("<III", start, size, 0)

    def _mini_len(self):
        total = 0
        ms = 1 << self.mini_shift

        def walk(node):
            nonlocal total
            for child in node.children.values():
                if child.is_storage:
                    walk(child)
                elif 0 < len(child.data) < 4096:
                    total += -(-len(child.data) // ms) * ms

        walk(self.root)
        return total

    @staticmethod
    def _empty_entry():
        return b"\0" * 64 + struct.pack("<HBB", 0, 0, 0) + struct.pack("<III", NOSTREAM, NOSTREAM, NOSTREAM) + \
            b"\0" * 48


# -- property sets --------------------------------------------------------
FMTID_SUMMARY = bytes.fromhex("E0859FF2F94F6810AB9108002B27B3D9")
FMTID_DOCSUMMARY = bytes.fromhex("02D5CDD59C2E1B10939708002B2CF9AE")


def lpstr(data):
    """A counted string: the byte count (terminator included), the bytes."""
    return struct.pack("<I", len(data)) + data


def _pad4(b):
    return b + b"\0" * (-len(b) % 4)


def encode_value(kind, value):
    if kind == VT_I2:
        return struct.pack("<IH2x", VT_I2, value & 0xFFFF)
    if kind == VT_I4:
        return struct.pack("<Ii", VT_I4, value)
    if kind == VT_BOOL:
        return struct.pack("<Ih2x", VT_BOOL, value)
    if kind == VT_FILETIME:
        return struct.pack("<IQ", VT_FILETIME, value)
    if kind == VT_LPSTR:
        return _pad4(struct.pack("<I", VT_LPSTR) + lpstr(value))
    if kind == "headings":  # [(bytes, count)]
        body = struct.pack("<II", VT_VECTOR | VT_VARIANT, 2 * len(value))
        for text, count in value:
            body += struct.pack("<I", VT_LPSTR) + lpstr(text) + struct.pack("<Ii", VT_I4, count)
        return _pad4(body)
    if kind == "titles":  # [bytes]
        body = struct.pack("<II", VT_VECTOR | VT_LPSTR, len(value))
        for text in value:
            body += lpstr(text)
        return _pad4(body)
    if kind == "raw":
        return value
    raise ValueError(kind)


def property_set(props, fmtid=FMTID_SUMMARY, sets=1, bom=0xFFFE, version=0, section_offset=None,
                 count=None, section_size=None):
    """A property-set stream of one section. props: (id, kind, value) in
    stored order; kind a VT_ number, "headings", "titles" or "raw"."""
    if section_offset is None:
        section_offset = 28 + 20 * sets
    values = [encode_value(kind, value) for _, kind, value in props]
    pairs_len = 8 + 8 * len(props)
    body = b""
    pairs = b""
    offset = pairs_len
    for (pid, _, _), v in zip(props, values):
        pairs += struct.pack("<II", pid, offset)
        body += v
        offset += len(v)
    size = pairs_len + len(body) if section_size is None else section_size
    section = struct.pack("<II", size, len(props) if count is None else count) + pairs + body
    head = struct.pack("<HHI", bom, version, 0x00020006) + b"\0" * 16 + struct.pack("<I", sets)
    for i in range(sets):
        head += fmtid + struct.pack("<I", section_offset)
    head = head.ljust(section_offset, b"\0")
    return head + section


def summary_strings(title=None, subject=None, author=None, keywords=None, comments=None, codepage=1252,
                    encoding="cp1252"):
    """A SummaryInformation stream with the code page first, then texts."""
    props = [(1, VT_I2, codepage)]
    for pid, text in ((2, title), (3, subject), (4, author), (5, keywords), (6, comments)):
        if text is not None:
            props.append((pid, VT_LPSTR, text.encode(encoding) + b"\0"))
    return property_set(props)


# -- Word -----------------------------------------------------------------
def fib(nfib=193, flags=0, fc_min=0x800, fc_mac=0x800, fc_assoc=0, lcb_assoc=0, fc_clx=0, lcb_clx=0,
        size=0x200):
    b = bytearray(size)
    struct.pack_into("<HH", b, 0, 0xA5EC, nfib)
    struct.pack_into("<H", b, 10, flags)
    struct.pack_into("<II", b, 24, fc_min, fc_mac)
    if size >= 0x1AA:
        struct.pack_into("<IIII", b, 0x19A, fc_assoc, lcb_assoc, fc_clx, lcb_clx)
    return bytes(b)


def piece_descriptor(fc, compressed):
    value = (fc * 2) | 0x40000000 if compressed else fc
    return struct.pack("<HIH", 0, value, 0)


def clx(pieces, prcs=()):
    """pieces: (cp_first, cp_end, fc, compressed); consecutive pieces share
    their boundary character position, as the format stores them."""
    out = b""
    for prc in prcs:
        out += b"\x01" + struct.pack("<h", len(prc)) + prc
    cps = [p[0] for p in pieces] + ([pieces[-1][1]] if pieces else [0])
    body = b"".join(struct.pack("<I", c) for c in cps) + b"".join(piece_descriptor(p[2], p[3]) for p in pieces)
    return out + b"\x02" + struct.pack("<I", len(body)) + body


def sttb(strings, extended=True, extra=0, count=None):
    out = (b"\xff\xff" if extended else b"") + struct.pack("<HH", len(strings) if count is None else count, extra)
    for s in strings:
        if extended:
            out += struct.pack("<H", len(s)) + s.encode("utf-16-le")
        else:
            data = s.encode("cp1252")
            out += struct.pack("<B", len(data)) + data
        out += b"\0" * extra
    return out


def assoc_strings(title="", subject="", keywords="", comments="", author="", count=18):
    """An SttbfAssoc: string 0 unused, then template, title, subject,
    keywords, comments, author, ... (count strings in all)."""
    values = ["", "", title, subject, keywords, comments, author]
    values += [""] * (count - len(values))
    return sttb(values[:count])


def word_document(text="", wide=True, pieces=None, assoc=None, table="1Table", flags=None, nfib=193,
                  prcs=(), sector_shift=9, extra_streams=None, summary=None, clx_bytes=None):
    """A Word 97 document: the text in one piece at 0x800 of WordDocument
    (16-bit or Windows-1252), an optional SttbfAssoc (bytes), Clx and
    SttbfAssoc in the table stream. pieces overrides the piece list: (cp_first,
    cp_end, fc, compressed)."""
    data = text.encode("utf-16-le" if wide else "cp1252")
    fc = 0x800
    if pieces is None:
        n = len(data) // 2 if wide else len(data)
        pieces = [(0, n, fc, not wide)]
    table_bytes = bytearray(clx(pieces, prcs) if clx_bytes is None else clx_bytes)
    fc_clx, lcb_clx = 0, len(table_bytes)
    fc_assoc = lcb_assoc = 0
    if assoc is not None:
        fc_assoc, lcb_assoc = len(table_bytes), len(assoc)
        table_bytes += assoc
    if flags is None:
        flags = 0x0200 if table == "1Table" else 0
    head = fib(nfib, flags, fc, fc + len(data), fc_assoc, lcb_assoc, fc_clx, lcb_clx)
    stream = head.ljust(fc, b"\0") + data
    b = CompoundBuilder(sector_shift=sector_shift)
    b.add_stream("WordDocument", stream.ljust(max(len(stream), 4096), b"\0"))
    if table:
        b.add_stream(table, bytes(table_bytes))
    if summary is not None:
        b.add_stream("\x05SummaryInformation", summary)
    for path, content in (extra_streams or {}).items():
        b.add_stream(path, content)
    return b.build()
