#!/usr/bin/env python3
"""A Flash converter for tests (Debian has none): swf2html_x64 -o OUT IN.

Reads an SWF file (FWS uncompressed, CWS zlib-compressed), and writes its
runs of 4 or more printable ASCII characters into OUT as a small HTML page.
Exit status 1 when the input cannot be read, 3 when it is no SWF file.
"""
import html
import re
import sys
import zlib


def main(argv):
    if len(argv) != 4 or argv[1] != "-o":
        return 1
    out_path, in_path = argv[2], argv[3]
    try:
        with open(in_path, "rb") as f:
            data = f.read()
    except OSError:
        return 1
    if len(data) < 8 or data[:3] not in (b"FWS", b"CWS"):
        return 3
    body = data[8:]
    if data[:3] == b"CWS":
        try:
            body = zlib.decompress(body)
        except zlib.error:
            return 3
    runs = [m.decode("ascii") for m in re.findall(rb"[\x20-\x7e]{4,}", body)]
    try:
        with open(out_path, "w") as f:
            f.write("<html><body>\n%s\n</body></html>\n" % "\n".join(html.escape(r) for r in runs))
    except OSError:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
