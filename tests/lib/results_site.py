"""An output folder for the result-page tests: the engine's offline run over
tests/fixtures/results/site, written into a fresh temporary folder.

The fixture files get fixed modification times (one day apart, in file-name
order) so that dates and date sorting are the same on every run. When the
engine is not given, the basic index fixture with a small template stands
in (`engine_written` is then False); an engine run that writes no index is
an error.
"""
import os
import re
import shutil
from dataclasses import dataclass, field

import engine_run
from temp_folder import TempFolder

BASE_URL = "http://www.example.test/garden/"
FIRST_DATE = 1700000000  # 14 Nov 2023 22:13:20 UTC
DAY = 86400
FALLBACK_TEMPLATE = ("<html><head><title>Search</title></head><body>\n"
                     "<!--VESKSEARCH-->\n</body></html>\n")
TIMING = re.compile(r"(<div class=\"searchtime\">.*?)[0-9]+\.[0-9]{3}(.*?</div>)"
                    r"|(<vesk:searchtime>)[0-9.]+(</vesk:searchtime>)", re.S)


def strip_timing(text):
    """The page with the search time replaced by a fixed text."""
    return TIMING.sub(lambda m: "%sT.TTT%s" % ((m.group(1), m.group(2)) if m.group(1) is not None
                                            else (m.group(3), m.group(4))), text)


@dataclass
class Site:
    path: str                   # the output folder (inside a temporary folder)
    engine_written: bool
    query: str = "garden"
    titles: list = field(default_factory=list)   # titles every search for `query` shows
    template_end: str = "</html>"
    log: str = ""

    def remove(self):
        """Removes the temporary folder that holds the output folder."""
        shutil.rmtree(os.path.dirname(self.path), ignore_errors=True)


def fixture_dates(site):
    """Gives every file of the copied site its fixed time; answers {relpath: time}."""
    files = []
    for dirpath, _dirs, names in os.walk(site):
        for name in names:
            files.append(os.path.relpath(os.path.join(dirpath, name), site))
    dates = {}
    for i, rel in enumerate(sorted(files)):
        t = FIRST_DATE + i * DAY
        os.utime(os.path.join(site, rel), (t, t))
        dates[rel] = t
    return dates


def write_config(example, path, site, out, extra=()):
    """The example pointed at site, out and BASE_URL, the lines of extra after it."""
    engine_run.write_config(example, path, {"#STARTDIR:": site, "#OUTDIR:": out, "#BASEURL:": BASE_URL},
                            extra=extra)


def run_engine(engine, udp, config):
    return engine_run.run_engine(engine, udp, config, timeout=240)


def engine_site(engine, fixtures, tmp):
    source = os.path.join(fixtures, "results", "site")
    example = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(fixtures))),
                           "examples", "offline.vcfg")
    if not engine:
        return None
    site = os.path.join(tmp, "site")
    out = os.path.join(tmp, "out")
    shutil.copytree(source, site)
    fixture_dates(site)
    os.makedirs(out)
    config = os.path.join(tmp, "results.vcfg")
    write_config(example, config, site, out)
    result = run_engine(engine, tmp, config)
    log = result.stdout.decode("utf-8", "replace")
    needed = ("settings.vdat", "vesk_dictionary.vdat", "vesk_pagedata.vdat", "search_template.html")
    missing = [n for n in needed if not os.path.exists(os.path.join(out, n))]
    if result.returncode != 0 or missing:
        raise RuntimeError("the engine's run wrote no usable output folder (exit status %d, missing %s):\n%s"
                           % (result.returncode, ", ".join(missing), "\n".join(log.splitlines()[-30:])))
    return Site(out, True, titles=["Watering guide", "Compost guide"], log=log)


def make_site(search, engine, fixtures):
    """The output folder to search; site.remove() after use."""
    temp = TempFolder("vesk_results_")
    tmp = temp.path
    try:
        site = engine_site(engine, fixtures, tmp)
    except Exception:
        temp.remove()
        raise
    if site is not None:
        return site
    out = os.path.join(tmp, "fallback")
    shutil.copytree(os.path.join(fixtures, "search", "basic"), out)
    with open(os.path.join(out, "search_template.html"), "w") as f:
        f.write(FALLBACK_TEMPLATE)
    return Site(out, False, query="alpha")
