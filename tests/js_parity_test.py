"""The browser search of the JavaScript platform answers as the CGI search
does: the engine indexes one generated tree twice with the same settings
(stemming and exact phrases off, as the JavaScript platform always has them,
accent mapping on, a skip word), once for each platform, and
a table of queries runs through search.js under node and through search.cgi.
Each row must give the same count and the same pages with the same scores
in the same order, for the visitor's any and all choices and with
DefaultToAnd off and on."""
import json
import os
import random
import re
import shutil
import subprocess
import sys
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import e2e_main  # noqa: E402
import engine_run  # noqa: E402
from temp_folder import temp_folder  # noqa: E402

ENGINE = EXAMPLE = NODE = None
SKIP = 77
BASE_URL = "http://www.example.test/docs/"

# name -> (title, body)
PAGES = {
    "config.html": ("Tuning postgresql.conf",
                    "Edit postgresql.conf to tune the vacuum settings. Version 9.6 added e.g. parallel query. "
                    "HTTP 1.1 is unrelated."),
    "vacuum.html": ("Vacuum full", "Run vacuum full to reclaim space. The vacuum process locks the table."),
    "streaming.html": ("Streaming replication",
                       "Streaming replication sends WAL to a standby. Replication slots keep WAL."),
    "notes/logical.html": ("Replication notes",
                           "Logical replication differs from streaming. Bj\u00f6rn wrote these notes about vacuum."),
    "notes/select.html": ("Select queries", "select * from pg_stat_activity shows sessions; select from a view."),
    "tools.html": ("Vacuuming", "vacuuming and vacuumdb run vacuum on every database."),
    "upgrade.html": ("Upgrading to 9.6", "pg_upgrade moves a cluster to 9.6; replication needs a fresh standby. "
                     "Vacuum after the upgrade."),
    "faq.html": ("Questions", "Why is the table bloated? Autovacuum and vacuum full answer it, e.g. nightly."),
}

# Queries whose rows must find something, with the count the CGI gives for
# the any choice: both searches finding nothing would prove nothing.
FOUND = {
    "postgresql.conf": 1,
    "9.6": 2,
    "e.g": 2,
    "vacuum*": 6,
    "the vacuum": 6,
    "bj\u00f6rn": 1,
    "streaming replication": 3,
}
QUERIES = list(FOUND) + [
    "1.1", "select * from", "vac?um", "+vacuum +full", "-vacuum replication", "replication -streaming",
    "Vacuum FULL", "BJ\u00d6RN", "bjorn", "the", "x", "vacuuming", "pg_stat_activity", "wal's",
    "site:notes vacuum", "postgresql.conf vacuum", "9.6 replication standby", "*vacuum",
    "\"vacuum full\"", "vacuum, full!", "(replication) [standby]", "wal/standby", "\u201cvacuum\u201d",
    "vacuum... full", "9.6.. standby", "e.g.,", "postgresql.conf-- vacuum",
]


def write_site(site):
    for name, (title, body) in PAGES.items():
        path = os.path.join(site, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write("<html><head><title>%s</title></head><body><p>%s</p></body></html>\n" % (title, body))


# A larger tree of pages drawn from one vocabulary: many pages of equal
# score, and more matches than the results a query may keep.
VOCABULARY = ("vacuum full analyze replication streaming standby wal postgresql.conf pg_hba.conf 9.6 10.1 e.g "
              "select insert update index btree gin table schema role grant bj\u00f6rn caf\u00e9 the of and to "
              "in is o'reilly x-ray c++ c# node.js checkpoint autovacuum vacuumdb vacuuming tuple page lock "
              "deadlock").split()
SCALE_QUERIES = ["vacuum", "vacuum*", "*", "v*", "the vacuum", "postgresql.conf", "9.6", "e.g", "o'reilly",
                 "x-ray", "c++", "c#", "bj\u00f6rn", "cafe", "lock", "deadlock", "vacuum full analyze",
                 "+vacuum -full", "-vacuum wal", "site:sub vacuum", "page?", "tab*e", "to in is"]


OTHER_BASE_URL = "http://other.example.test/more/"


def write_generated_site(site, other, pages=300):
    """Pages dated a day apart in runs of three with the same date, so a
    date sort has ties too; every fifth page in the folder `other`, which
    is published on a second host."""
    rng = random.Random(7)
    pick = lambda n: " ".join(rng.choice(VOCABULARY) for _ in range(n))  # noqa: E731
    for i in range(pages):
        path = os.path.join(other if i % 5 == 0 else site, "sub" if i % 3 == 0 else "", "p%03d.html" % i)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write('<html><head><title>%s</title><meta name="description" content="%s"></head>'
                    "<body><p>%s</p><h2>%s</h2></body></html>\n"
                    % (pick(rng.randint(1, 4)), pick(rng.randint(0, 8)), pick(rng.randint(5, 80)), pick(1)))
        when = 1700000000 + (i // 3) * 86400
        os.utime(path, (when, when))


def index(tmp, site, platform, extra=(), other=None):
    out = os.path.join(tmp, "out_" + platform.lower())
    os.makedirs(out)
    config = os.path.join(tmp, platform.lower() + ".vcfg")
    engine_run.write_config(EXAMPLE, config, {"#STARTDIR:": site, "#OUTDIR:": out, "#BASEURL:": BASE_URL,
                                              "#OUTPUT:": platform},
                            lines={"#SKIPWORDS_START": "#SKIPWORDS_START\r\nthe"},
                            extra=["#USESTEMMING:0", "#EXACTPHRASE:0", "#MAPACCENTS:1"] + list(extra)
                            + (["#ADDSTARTDIRS_START", other, OTHER_BASE_URL, "#ADDSTARTDIRS_END"] if other else []))
    result = engine_run.run_engine(ENGINE, tmp, config, timeout=120)
    if result.returncode != 0:
        raise RuntimeError("engine run for %s failed:\n%s" % (platform, result.stdout.decode("utf-8", "replace")[-3000:]))
    return out


def cgi_answer(folder, query, allany, sort=None):
    qs = "vesk_query=%s&vesk_xml=1&vesk_per_page=1000" % urllib.parse.quote(query)
    if allany is not None:
        qs += "&vesk_and=%d" % allany
    if sort is not None:
        qs += "&vesk_sort=%d" % sort
    env = dict(os.environ, QUERY_STRING=qs, REQUEST_METHOD="GET")
    text = subprocess.run([os.path.join(folder, "search.cgi")], env=env, cwd=folder, stdout=subprocess.PIPE,
                          timeout=60, check=True).stdout.decode("utf-8", "replace")
    items = re.findall(r"<item>.*?<link>(.*?)</link>.*?<vesk:score>(\d+)</vesk:score>", text, re.S)
    total = re.search(r"<opensearch:totalResults>(\d+)</opensearch:totalResults>", text)
    return int(total.group(1)) if total else 0, [(url, int(score)) for url, score in items]


def js_answers(folder, requests):
    proc = subprocess.run([NODE, os.path.join(HERE, "lib", "js_search_node.js"), folder],
                          input=json.dumps(requests).encode(), stdout=subprocess.PIPE, timeout=60, check=True)
    return [(a["total"], [(p["url"], p["score"]) for p in a["pages"]]) for a in json.loads(proc.stdout)]


def set_default_to_and(folder, name, value):
    path = os.path.join(folder, name)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text, n = re.subn(r"^((?:var )?DefaultToAnd = )\d", r"\g<1>%d" % value, text, flags=re.M)
    assert n == 1, name
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class JsParity(unittest.TestCase):
    limit = 1000  # results a query keeps
    found = FOUND
    @classmethod
    def setUpClass(cls):
        cls.tmp = temp_folder(cls, "vesk_js_parity_")
        site = os.path.join(cls.tmp, "site")
        write_site(site)
        cls.cgi = index(cls.tmp, site, "CGI")
        cls.js = index(cls.tmp, site, "JSFILE")

    def compare(self, default_to_and, queries=QUERIES, sorts=(None,)):
        set_default_to_and(self.cgi, "settings.vdat", default_to_and)
        set_default_to_and(self.js, "settings.js", default_to_and)
        requests = [{"query": q, "and": a, "sort": s} for q in queries for a in (None, 0, 1) for s in sorts]
        for request, js in zip(requests, js_answers(self.js, requests)):
            cgi = cgi_answer(self.cgi, request["query"], request["and"], request["sort"])
            with self.subTest(default_to_and=default_to_and, **request):
                self.assertEqual(js, cgi)
                # Fewer when the first page shows a later page of another host first.
                self.assertLessEqual(len(cgi[1]), min(cgi[0], self.limit))
                self.assertGreaterEqual(len(cgi[1]), min(cgi[0], self.limit) - 2)
                if request["query"] in self.found and (request["and"] == 0 or (request["and"] is None and not default_to_and)):
                    self.assertEqual(cgi[0], self.found[request["query"]])

    def test_every_query_answers_as_the_cgi_search(self):
        self.compare(0)

    def test_default_to_and_rules_both_searches(self):
        self.compare(1)


class JsParityAtScale(JsParity):
    """Ties broken and results cut where the CGI search breaks and cuts them."""
    limit = 37
    found = {}

    @classmethod
    def setUpClass(cls):
        cls.tmp = temp_folder(cls, "vesk_js_parity_scale_")
        site = os.path.join(cls.tmp, "site")
        other = os.path.join(cls.tmp, "other")
        write_generated_site(site, other)
        extra = ["#MAXRESULTSPERQUERY:%d" % cls.limit, "#USEDATETIME:1"]
        cls.cgi = index(cls.tmp, site, "CGI", extra, other)
        cls.js = index(cls.tmp, site, "JSFILE", extra, other)

    def test_every_query_answers_as_the_cgi_search(self):
        self.compare(0, SCALE_QUERIES)
        # The cut is reached: only the best of more matches are kept.
        total, pages = cgi_answer(self.cgi, "v*", 0)
        self.assertGreater(total, self.limit)
        # The first page begins with the best page of each host, and shows
        # each page once.
        self.assertLess(len(pages), self.limit)
        self.assertEqual(len(set(pages)), len(pages))
        hosts = [urllib.parse.urlsplit(url).netloc for url, _ in pages[:2]]
        self.assertEqual(sorted(hosts), ["other.example.test", "www.example.test"])

    def test_default_to_and_rules_both_searches(self):
        self.compare(1, SCALE_QUERIES)

    def test_newest_and_oldest_first(self):
        self.compare(0, SCALE_QUERIES, sorts=(0, 1, 2))


if __name__ == "__main__":
    _args, rest = e2e_main.parse(globals(), "engine", "example")
    NODE = shutil.which("node") or shutil.which("nodejs")
    if NODE is None:
        print("SKIP: node is not installed")
        sys.exit(SKIP)
    e2e_main.run_tests(rest)
