"""End-to-end runs for the Office and MP3 readers: a folder of documents, a
configuration that lists .doc, .ppt, .xls and .mp3 with their metadata
switches on, one offline run of the real engine, then searches through the
output folder's search program as a CGI.
"""
import html
import os
import re
import urllib.parse

from cgi_harness import run_cgi
from results_site import run_engine
from temp_folder import TempFolder, run_folders

BASE_URL = "http://office.example.test/files/"
EXTENSIONS = [(".html", 0), (".doc", 4), (".ppt", 6), (".xls", 7), (".mp3", 13), (".docx", 15)]


def write_config(path, site, out, app=None, extensions=None):
    """app: an application folder whose plugins the run uses (converter
    time-out on, images of any size); extensions: (extension, type) pairs."""
    plugins = [] if app is None else ["#APPDATAPATH:" + app, "#PLUGIN_IMG_MINFILESIZE:0", "#PLUGINUSETIMEOUT:1",
                                      "#PLUGINTIMEOUTVALUE:60000"]
    lines = [
        "__7_01004 for Linux",
        "#STARTDIR:" + site, "#BASEURL:" + BASE_URL, "#OUTDIR:" + out] + plugins + [
        "#CURRENTMODE:0", "#OUTPUT:CGI", "#OUTPUT_OS:4", "#USE-UTF8:1", "#CODEPAGE:65001",
        "#INDEXOPTIONS:METADESC|CONTENT|TITLE|KEYWORDS|FILENAME|LINKTEXT|ALTTEXT|URLPATH|",
        "#RESULTOPTIONS:NUMBER|TITLE|METADESC|CONTEXT|TERMS|SCORE|DATE|URL|FILESIZE|",
        "#LOGOPTIONS:INDEXED|SKIPPED|FILTERED|INIT|FILEIO|PLUGIN|INFO|ERROR|WARNING|SUMMARY|",
        "#MAXPAGES_LIMIT:1000", "#MAXWORDS_LIMIT:100000", "#MAXFILESIZE_LIMIT:1048576",
        "#DESCLENGTH_LIMIT:150",
        "#PLUGIN_USEMETA:PDF|DOC|PPT|RTF|SWF|WPD|XLS|DJVU|IMAGE|MP3|DWF|OFFICE|",
        "#PLUGIN_USETECHNICAL:MP3|",
        "#EXTENSIONS_START",
    ] + ["%s|FILETYPE:%d" % e for e in (extensions or EXTENSIONS)] + ["#EXTENSIONS_END"]
    with open(path, "wb") as f:
        f.write(b"\xef\xbb\xbf" + ("\r\n".join(lines) + "\r\n").encode())


class OfficeRun:
    """files: {name: bytes}. Runs the engine once; `log` is its console
    output, `out` the output folder."""

    def __init__(self, engine, search, files):
        self.search = search
        self.temp = TempFolder("vesk_office_e2e_")
        self.tmp = self.temp.path
        site, self.out = run_folders(self.tmp)
        for name, data in files.items():
            with open(os.path.join(site, name), "wb") as f:
                f.write(data)
        config = os.path.join(self.tmp, "office.vcfg")
        write_config(config, site, self.out)
        result = run_engine(engine, self.tmp, config)
        self.log = result.stdout.decode("utf-8", "replace")
        if result.returncode != 0 or not os.path.exists(os.path.join(self.out, "settings.vdat")):
            raise RuntimeError("engine run failed (%d):\n%s" % (result.returncode, self.log[-4000:]))

    def close(self):
        self.temp.remove()

    def url(self, name):
        return BASE_URL + name

    def results(self, query):
        """[(url, title, description)] of the result page for the query."""
        page = run_cgi(self.search, self.out, query="vesk_query=" + urllib.parse.quote(query)).text
        found = []
        for block in re.findall(r'<div class="result_block">(.*?)<div class="infoline">', page, re.S):
            url = re.search(r'href="([^"]*)"', block)
            title = re.search(r'<div class="result_title">.*?<a [^>]*>(.*?)</a>', block, re.S)
            desc = re.search(r'<div class="description">(.*?)</div>', block, re.S)

            def text(m):
                return html.unescape(re.sub("<[^>]+>", "", m.group(1))).strip() if m else ""

            found.append((urllib.parse.unquote(html.unescape(url.group(1))) if url else "", text(title),
                          text(desc)))
        return found

    def urls(self, query):
        return [u for u, _t, _d in self.results(query)]
