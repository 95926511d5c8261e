#!/usr/bin/env python3
"""Writes textkeys/ucdata_images.cpp, the Unicode tables compiled into Vesk.

casecmp_dat maps the UTF-8 bytes of every character with a simple lower-case
mapping in Unicode 5.0.0 to the UTF-8 bytes of its lower-case form, as a
byte trie over a pool of replacements. utf8type_dat gives the UTF-8 sequence
length of every lead byte. Both images start with the same eight-byte header
(byte-order mark, trie word count, trie and pool size), little-endian.

The character data comes from UnicodeData.txt, cut to the characters (and
targets) that DerivedAge.txt dates 5.0 or earlier, so that a newer database
gives the same table.

usage: gen_ucdata.py [--unicode-dir DIR] (--output FILE | --check FILE)
Exits 77 when the data files are missing, so that a test can skip.
"""

import argparse
import os
import sys

UNICODE_VERSION = (5, 0)
EXIT_SKIP = 77
NO_REPLACEMENT = 0xFFFF
HAS_CHILDREN = 0x100


def parse_age(path):
    """Ranges (first, last) of the code points assigned by UNICODE_VERSION."""
    ranges = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            cps, age = (part.strip() for part in line.split(";"))
            if tuple(int(x) for x in age.split(".")) > UNICODE_VERSION:
                continue
            first, _, last = cps.partition("..")
            ranges.append((int(first, 16), int(last or first, 16)))
    ranges.sort()
    return ranges


def assigned(ranges, cp):
    lo, hi = 0, len(ranges)
    while lo < hi:
        mid = (lo + hi) // 2
        first, last = ranges[mid]
        if cp < first:
            hi = mid
        elif cp > last:
            lo = mid + 1
        else:
            return True
    return False


def lower_mappings(unicode_dir):
    ranges = parse_age(os.path.join(unicode_dir, "DerivedAge.txt"))
    mappings = []
    with open(os.path.join(unicode_dir, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) < 15 or not fields[13]:
                continue
            cp, lower = int(fields[0], 16), int(fields[13], 16)
            if assigned(ranges, cp) and assigned(ranges, lower):
                mappings.append((cp, lower))
    mappings.sort()
    return mappings


def utf8(cp):
    return chr(cp).encode("utf-8")


def build_case_image(mappings):
    # Pool: one pad byte, then per character its length and bytes. A
    # character's offset is the byte before its length.
    pool = bytearray([0])
    root = {}
    for cp, lower in mappings:
        offset = len(pool) - 1
        repl = utf8(lower)
        pool.append(len(repl))
        pool += repl
        node = root
        seq = utf8(cp)
        for b in seq[:-1]:
            node = node.setdefault(b, [None, {}])[1]
        node.setdefault(seq[-1], [None, {}])[0] = offset

    # Every node with children owns one sibling list. The top-level list comes
    # first; the others follow in descending order of their first byte, so a
    # list is always followed by one whose first byte is not greater than its
    # own last byte: that is where a reader sees the list end.
    lists = []

    def collect(path, children):
        lists.append((path, children))
        for b in sorted(children):
            if children[b][1]:
                collect(path + bytes([b]), children[b][1])

    collect(b"", root)
    top, rest = lists[0], lists[1:]
    rest.sort(key=lambda item: (-min(item[1]), item[0]))
    ordered = [top] + rest

    def list_words(children):
        return sum(3 if children[b][1] else 2 for b in children)

    start = {}
    pos = 0
    for path, children in ordered:
        start[path] = pos
        pos += list_words(children)

    words = []
    for path, children in ordered:
        for b in sorted(children):
            offset, grandchildren = children[b]
            offset = NO_REPLACEMENT if offset is None else offset
            if grandchildren:
                words += [b | HAS_CHILDREN, offset, start[path + bytes([b])]]
            else:
                words += [b, offset]
    assert len(words) < 0x10000 and len(pool) < NO_REPLACEMENT
    entries = sum(len(children) for _, children in ordered)
    return image(words, pool), entries, len(mappings)


def build_type_image():
    lengths = bytearray()
    for b in range(256):
        if b < 0xC0:
            lengths.append(1)
        elif b < 0xE0:
            lengths.append(2)
        elif b < 0xF0:
            lengths.append(3)
        elif b < 0xF8:
            lengths.append(4)
        elif b < 0xFC:
            lengths.append(5)
        else:
            lengths.append(6)
    return image([], lengths)


def image(words, pool):
    out = bytearray(b"\xff\xfe")
    out += len(words).to_bytes(2, "little")
    out += (2 * len(words) + len(pool)).to_bytes(4, "little")
    for w in words:
        out += w.to_bytes(2, "little")
    out += pool
    return bytes(out)


def c_array(name, data):
    lines = [f"extern const unsigned char {name}[] = {{"]
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join(f"0x{b:02x}" for b in data[i:i + 16]) + ",")
    lines.append("};")
    lines.append(f"extern const std::size_t {name}_size = sizeof {name};")
    return "\n".join(lines)


def render(unicode_dir):
    case_image, entries, chars = build_case_image(lower_mappings(unicode_dir))
    words = int.from_bytes(case_image[2:4], "little")
    pool = len(case_image) - 8 - 2 * words
    return "\n".join([
        "// Generated by textkeys/gen/gen_ucdata.py from UnicodeData.txt and",
        "// DerivedAge.txt, limited to Unicode 5.0.0. Do not edit; run the script.",
        f"// casecmp_dat: {chars} characters, {entries} trie entries, {words} words,",
        f"// a pool of {pool} bytes. utf8type_dat: sequence length of each lead byte.",
        "// clang-format off",
        '#include "textkeys/ucdata_images.h"',
        "",
        c_array("casecmp_dat", case_image),
        "",
        c_array("utf8type_dat", build_type_image()),
        "",
    ])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--unicode-dir", default="/usr/share/unicode")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--output")
    mode.add_argument("--check")
    args = parser.parse_args()

    for name in ("UnicodeData.txt", "DerivedAge.txt"):
        if not os.path.isfile(os.path.join(args.unicode_dir, name)):
            print(f"gen_ucdata: {name} not found in {args.unicode_dir}; skipped")
            return EXIT_SKIP
    text = render(args.unicode_dir)
    if args.output:
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(text)
        return 0
    with open(args.check, encoding="utf-8") as f:
        if f.read() != text:
            print(f"gen_ucdata: {args.check} differs from the Unicode data; regenerate it")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
