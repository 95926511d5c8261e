"""Writer of configuration files in the sectioned layout older than version
4, for tests: the sections in the order the engine reads them, each header
line "[NAME]" followed by its value lines.

write(path, values, marker="__3_0", line_end="\n") takes a dict of section
name -> value: None for a flag section (present), a string for one value
line, a list for several value lines or a list section. Sections left out
are absent. EXTENSIONS, SKIPPAGES and SKIPWORDS are always written (they are
required), with the lists given or empty."""

# Section order of the layout.
ORDER = [
    "STARTDIR", "SPIDERURL", "BASEURL", "OUTDIR", "SPIDERURLTYPE", "USE-CRC", "BEEP-ON-FINISH",
    "OUTPUT_JSFILE", "OUTPUT_ASP", "OUTPUT_CGI", "VERBOSE", "LOGOPTIONS", "SCAN_NOEXTENSION", "NOMETADESC",
    "USE-UTF8", "CODEPAGE", "ENCODING", "MAPACCENTS", "DONOTSKIPUNDERSCORE", "MINWORDLEN", "FORMFORMAT",
    "RESULTFORMAT", "HIGHLIGHTING", "LOGGING", "TIMING", "DEFAULT_TO_AND", "INDEXMETAONLY", "CONTEXTSIZE",
    "EXACTPHRASE", "LINKTARGET", "SEARCHASSUBSTRING", "NO_TOLOWER", "NOVESKINFO", "USEDATETIME",
    "WORDJOINCHARS", "LINKBACKURL", "REPORTLOGFILE", "REPORT_TOP10", "REPORT_TOPNR", "REPORT_DAY",
    "REPORT_DAY_TYPE", "REPORT_WEEK", "REPORT_WEEK_TYPE", "REPORT_MONTH", "REPORT_MONTH_TYPE",
    "WORDWEIGHTING", "USESRCPATH", "USE-AUTH", "AUTHINFO", "FTPINFO", "FTPAUTO", "USE-DESCFILES",
    "USE-PLUGINMETA", "MAXPAGES_LIMIT", "MAXWORDS_LIMIT", "MAXFILESIZE_LIMIT", "DESCLENGTH_LIMIT",
    "MAXPAGES_PER_STARTPT_LIMIT", "EXTENSIONS", "OTHER_BASEURLS", "OTHER_STARTDIRS", "SKIPPAGES",
    "SKIPWORDS", "USECATS", "CATEGORIES",
]
REQUIRED_LISTS = ("EXTENSIONS", "SKIPPAGES", "SKIPWORDS")
# Sections whose words stand on the header line.
HEADER_WORDS = ("LOGOPTIONS", "MAPACCENTS")


def lines(values):
    out = []
    for name in ORDER:
        if name not in values and name not in REQUIRED_LISTS:
            continue
        value = values.get(name, [])
        if name in HEADER_WORDS:
            out.append("[%s] %s" % (name, value or ""))
            continue
        out.append("[%s]" % name)
        if value is None:
            continue
        out.extend(value if isinstance(value, list) else [value])
    return out


def write(path, values, marker="__3_0", line_end="\n"):
    body = lines(values)
    text = marker + line_end.join(body) + line_end
    with open(path, "wb") as f:
        f.write(text.encode("utf-8"))
    return text


def site_config(site, out, base_url, marker="__3_0", line_end="\n", **extra):
    """A file that indexes `site` offline for the CGI platform into `out`."""
    values = {
        "STARTDIR": site, "SPIDERURL": "http://localhost/", "BASEURL": base_url, "OUTDIR": out,
        "OUTPUT_CGI": "4", "MINWORDLEN": "2", "MAXPAGES_LIMIT": "1000", "MAXWORDS_LIMIT": "100000",
        "MAXFILESIZE_LIMIT": "1000000", "DESCLENGTH_LIMIT": "150",
        "EXTENSIONS": [".html", ".htm", ".txt"], "SKIPPAGES": [], "SKIPWORDS": ["the", "and"],
    }
    values.update(extra)
    return values
