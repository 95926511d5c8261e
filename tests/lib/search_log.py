"""The search log as the engine reads it back: the same tokens and the same
checks as its statistics reader, so a test can tell whether a line the
search program wrote would be taken."""
import re

DATE = re.compile(rb"^(\d{4})-(\d{2})-(\d{2})$")


def read_log_line(data):
    """Tokens of one log line as the engine's log reader takes them: fields
    split at commas, spaces before a token skipped, a token in double quotes
    holding commas and doubled quotes. Answers (tokens, rest)."""
    tokens = []
    i = 0
    while True:
        while i < len(data) and data[i:i + 1] == b" ":
            i += 1
        if data[i:i + 1] == b'"':
            i += 1
            token = bytearray()
            while True:
                if i >= len(data):
                    raise ValueError("end of file inside quotes")
                c = data[i:i + 1]
                if c == b'"' and data[i + 1:i + 2] == b'"':
                    token += b'"'
                    i += 2
                elif c == b'"':
                    i += 1
                    break
                else:
                    token += c
                    i += 1
            end = data[i:i + 1]
            if end not in (b",", b"\r", b"\n"):
                raise ValueError("malformed quoted token")
        else:
            j = i
            while i < len(data) and data[i:i + 1] not in (b",", b"\r", b"\n"):
                i += 1
            token = data[j:i]
            end = data[i:i + 1]
        tokens.append(bytes(token))
        if end == b",":
            i += 1
            continue
        if data[i:i + 2] == b"\r\n":
            i += 2
        else:
            i += 1
        return tokens, data[i:]


def entry(tokens):
    """The fields the engine keeps of one line's tokens: (year, month, day),
    client, query, matches, page number. Raises ValueError where the
    engine's reader reports an error line."""
    if len(tokens) < 10:
        raise ValueError("only %d tokens" % len(tokens))
    date = DATE.match(tokens[0])
    if not date or int(date.group(1)) <= 999:
        raise ValueError("no date token: %r" % tokens[0])
    numbers = []
    for token, name in ((tokens[4], b"Matches"), (tokens[7], b"PageNum")):
        m = re.match(rb"^%s = (-?\d+)" % name, token)
        if not m:
            raise ValueError("no %s token: %r" % (name.decode(), token))
        numbers.append(int(m.group(1)))
    return (tuple(int(g) for g in date.groups()), tokens[2], tokens[3], numbers[0], numbers[1])
