"""Writes PowerPoint binary presentations for tests: record trees in the
"PowerPoint Document" stream and a "Current User" atom, inside compound
files from cfb_writer.

Records: an 8-byte header (16-bit version | instance << 4, 16-bit type,
32-bit length) and a body; version 0xF marks a container. `length` lets a
test give a record a length other than its body's.
"""
import struct

import cfb_writer as cfb

DOCUMENT = 0x03E8
SLIDE = 0x03EE
MAIN_MASTER = 0x03F8
PPDRAWING = 0x040C
SLIDE_LIST_WITH_TEXT = 0x0FF0
SLIDE_PERSIST_ATOM = 0x03F3
TEXT_HEADER_ATOM = 0x0F9F
TEXT_CHARS_ATOM = 0x0FA0
TEXT_BYTES_ATOM = 0x0FA8
CSTRING = 0x0FBA
EX_OBJ_LIST = 0x0409
EX_HYPERLINK = 0x0FD7
EX_HYPERLINK_ATOM = 0x0FD3
EX_OLE_EMBED = 0x0FCC
SOUND_COLLECTION = 0x07E4
SOUND = 0x07E6
PROG_TAGS = 0x1388
PROG_STRING_TAG = 0x1389
DG_CONTAINER = 0xF002
SPGR_CONTAINER = 0xF003
SP_CONTAINER = 0xF004
CLIENT_DATA = 0xF011
CLIENT_TEXTBOX = 0xF00D
PLACEHOLDER_ATOM = 0x0BC3
CURRENT_USER_ATOM = 0x0FF6
TOKEN = 0xE391C05F
TOKEN_ENCRYPTED = 0xF3D1C4DF


def record(kind, body=b"", version=0, instance=0, length=None):
    return struct.pack("<HHI", (version & 0xF) | (instance << 4), kind,
                       len(body) if length is None else length) + body


def container(kind, *children, instance=0, length=None):
    return record(kind, b"".join(children), 0xF, instance, length)


def text_chars(text):
    return record(TEXT_CHARS_ATOM, text.encode("utf-16-le"))


def text_bytes(data):
    """data: bytes, stored as they are (Windows-1252)."""
    return record(TEXT_BYTES_ATOM, data)


def cstring(text, instance=0):
    return record(CSTRING, text.encode("utf-16-le"), instance=instance)


def text_header(kind=0):
    return record(TEXT_HEADER_ATOM, struct.pack("<I", kind))


def placeholder_atom(position=0, placement=1):
    return record(PLACEHOLDER_ATOM, struct.pack("<IBBH", position, placement, 0, 0))


def shape(text_atom, placeholder=None):
    """A shape with a client text box; placeholder: its position (a
    PlaceholderAtom in the client data before the text box)."""
    parts = [record(0xF00A, b"\0" * 8)]
    if placeholder is not None:
        parts.append(container(CLIENT_DATA, placeholder_atom(placeholder)))
    parts.append(container(CLIENT_TEXTBOX, text_header(), text_atom))
    return container(SP_CONTAINER, *parts)


def drawing(*shapes):
    return container(PPDRAWING, container(DG_CONTAINER, container(SPGR_CONTAINER, *shapes)))


def slide(*shapes):
    return container(SLIDE, record(0x03EF, b"\0" * 24), drawing(*shapes))


def slide_list(*slides_text):
    """Outline text: for each slide (title, body), a persist atom and both."""
    parts = []
    for n, (title, body) in enumerate(slides_text):
        parts.append(record(SLIDE_PERSIST_ATOM, struct.pack("<IIiII", n + 1, 0, 0, n + 256, 0)))
        parts += [text_header(0), text_chars(title), text_header(1), text_chars(body)]
    return container(SLIDE_LIST_WITH_TEXT, *parts)


def hyperlink(friendly, address):
    return container(EX_OBJ_LIST, container(EX_HYPERLINK, record(EX_HYPERLINK_ATOM, struct.pack("<I", 1)),
                                            cstring(friendly, 0), cstring(address, 1)))


def sound(name):
    return container(SOUND_COLLECTION, container(SOUND, cstring(name)))


def ole_embed(program):
    return container(EX_OLE_EMBED, cstring(program))


def document(*children):
    return container(DOCUMENT, *children)


def current_user(token=TOKEN, kind=CURRENT_USER_ATOM, version=0, instance=0):
    user = b"tester"
    body = struct.pack("<III", 20, token, 0) + struct.pack("<HHBBH", len(user), 0x03F4, 3, 0, 0) + user + \
        struct.pack("<I", 8)
    return record(kind, body, version, instance)


def presentation(records, user=None, summary=None, docsummary=None):
    b = cfb.CompoundBuilder()
    b.add_stream("Current User", current_user() if user is None else user)
    b.add_stream("PowerPoint Document", records)
    if summary is not None:
        b.add_stream("\x05SummaryInformation", summary)
    if docsummary is not None:
        b.add_stream("\x05DocumentSummaryInformation", docsummary)
    return b.build()


def sample_presentation():
    """Two slides with title and body placeholders (text once, in the
    outline list), a free text box on the first slide and on the master, a
    master with prompts, a hyperlink, a sound and an embedded object."""
    master = container(MAIN_MASTER, drawing(
        shape(text_chars("Click to edit the title promptword"), placeholder=0),
        shape(text_chars("Master box note"))))
    slides = [
        slide(shape(text_chars("First title"), placeholder=0), shape(text_chars("First body"), placeholder=1),
              shape(text_chars("Loose kelpbox"))),
        slide(shape(text_chars("Second title"), placeholder=0), shape(text_bytes(b"quote \x93x\x94"), placeholder=1)),
    ]
    return document(
        hyperlink("Friendly linkname", "http://example.com/addressword"),
        sound("chimesound"),
        ole_embed("Sheet.Programword"),
        master,
        slide_list(("First title", "First body"), ("Second title", "Second body")),
        *slides)
