"""The page list and page deletion of an existing index, end to end.

The real engine indexes a generated folder (console mode); then engines
started with -p wait for this test, which speaks the front-end protocol
(tests/lib/vesk_frontend.py): command 8 lists the pages into the page-data
buffer, command 9 deletes the pages named by -deletepage or -deletepages.
The search program then answers over the edited folder. Hostile indexes
(edited files) must fail the jobs and leave every file as it was."""
import filecmp
import glob
import os
import shutil
import struct
import sys
import time
import unittest
import urllib.parse
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
from cgi_harness import run_cgi  # noqa: E402
import engine_run  # noqa: E402
import results_site  # noqa: E402
import vesk_frontend as vf  # noqa: E402
from temp_folder import temp_folder  # noqa: E402

SEARCH = ENGINE = EXAMPLE = None
CMD_DELETE_PAGES = 9
DONE, FAILED = 19, 20
BASE = results_site.BASE_URL
# name -> (title, unique word)
PAGES = {
    "alpha.html": ("Alpha page", "quagga"),
    "beta.html": ("Beta page", "okapi"),
    "gamma.html": ("Gamma page", "tapir"),
    "sub/delta.html": ("Delta page", "serval"),
}
INDEX_FILES = ("vesk_pagedata.vdat", "vesk_pageinfo.vdat", "vesk_wordmap.vdat", "vesk_dictionary.vdat")


def wait_for(predicate, what, timeout=30.0):
    return engine_run.wait_for(predicate, what, timeout)


def write_site(site):
    for name, (title, word) in PAGES.items():
        path = os.path.join(site, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("<html><head><title>%s</title></head><body><p>%s shared words here</p></body></html>\n"
                    % (title, word))


def write_config(path, site, out, platform):
    results_site.write_config(EXAMPLE, path, site, out, ["#OUTPUT:" + platform, "#SITEMAP_XML:1", "#SITEMAP_TXT:1",
                                                        "#SITEMAP_BASEURL:" + BASE])


class Index:
    """A freshly indexed output folder for one platform, copied per test."""

    def __init__(self, root, platform):
        self.root = root
        self.site = os.path.join(root, "site")
        self.master = os.path.join(root, "master-" + platform)
        self.platform = platform
        os.makedirs(self.master)
        if not os.path.isdir(self.site):
            write_site(self.site)
        config = os.path.join(root, "master-%s.vcfg" % platform)
        write_config(config, self.site, self.master, platform)
        result = results_site.run_engine(ENGINE, root, config)
        if result.returncode != 0:
            raise RuntimeError(result.stdout.decode("utf-8", "replace")[-3000:])

    def copy(self, name):
        out = os.path.join(self.root, name)
        shutil.copytree(self.master, out)
        config = os.path.join(self.root, name + ".vcfg")
        write_config(config, self.site, out, self.platform)
        return out, config


class Job:
    """One engine waiting on the front-end protocol for its commands."""

    def __init__(self, case, config, extra=()):
        self.case = case
        self.engine = vf.EngineProcess(ENGINE, config, case.ipc_id, case.tmp, ["-o"] + list(extra))
        case.front.attach()
        wait_for(lambda: case.front.status.u32(vf.HEARTBEAT) > 0 or self.engine.proc.poll() is not None,
                 "the first control-loop pass")

    def state(self):
        return self.case.front.read_status()["state"]

    def run(self, command, **options):
        self.case.front.send(command, **options)
        wait_for(lambda: self.case.front.status.u32(vf.COMMAND) == 0, "the command to be taken")
        wait_for(lambda: self.state() in (DONE, FAILED), "the job's end")
        return self.state()

    def pages(self):
        self.case.assertEqual(self.run(vf.CMD_LOAD_PAGE_LIST), DONE, self.log())
        return self.case.front.read_page_list()

    def log(self):
        return [r["text"] for r in self.case.front.read_log()]

    def quit(self):
        self.case.front.send(vf.CMD_QUIT)
        self.engine.wait()
        self.case.front.detach()
        return self.engine.output


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def snapshot(folder):
    out = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                out[name] = f.read()
    return out


class ExistingIndex(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = temp_folder(cls, "vesk_existing_")
        cls.cgi = Index(cls.tmp, "CGI")
        cls.php = Index(cls.tmp, "PHP")
        cls.program_folder = os.path.dirname(os.path.abspath(ENGINE))
        cls.ipc_id = vf.claim_ipc_id(cls.program_folder)
        cls.front = vf.FrontEnd(cls.program_folder, cls.ipc_id)

    @classmethod
    def tearDownClass(cls):
        engine_run.remove_segments(cls.front)

    def tearDown(self):
        self.front.detach()
        engine_run.remove_segments(self.front)

    def search(self, out, word):
        shutil.copy(SEARCH, os.path.join(out, "search.cgi"))
        r = run_cgi(SEARCH, out, query=urllib.parse.urlencode({"vesk_query": word}))
        self.assertEqual(r.status, 0, r.stderr)
        return r.text

    def test_list_delete_and_search_on_a_cgi_index(self):
        out, config = self.cgi.copy("cgi-delete")
        before = snapshot(out)
        job = Job(self, config)
        pages = job.pages()
        self.assertEqual(sorted(p[0] for p in pages), sorted(BASE + n for n in PAGES))
        self.assertEqual(sorted(p[1] for p in pages), sorted(t for t, _ in PAGES.values()))
        status = self.front.read_status()
        self.assertEqual(status["page_count"], len(PAGES))
        self.assertEqual(status["page_data_size"], os.path.getsize(os.path.join(out, "vesk_pagedata.vdat")))
        job.quit()

        gone = BASE + "beta.html"
        job = Job(self, config, ["-deletepage", gone])
        self.assertEqual(job.run(CMD_DELETE_PAGES), DONE, job.log())
        self.assertEqual(sorted(p[0] for p in job.pages()), sorted(BASE + n for n in PAGES if n != "beta.html"))
        job.quit()

        after = snapshot(out)
        self.assertEqual(after["vesk_pagedata.vdat"], before["vesk_pagedata.vdat"])
        self.assertEqual(len(after["vesk_wordmap.vdat"]), len(before["vesk_wordmap.vdat"]))
        self.assertNotEqual(after["vesk_wordmap.vdat"], before["vesk_wordmap.vdat"])
        self.assertEqual(glob.glob(os.path.join(out, "*.tmp")), [])
        self.assertNotIn("Beta page", self.search(out, "okapi"))
        for name, (title, word) in PAGES.items():
            if name != "beta.html":
                self.assertIn(title, self.search(out, word), word)
        locs = {e.text for e in ET.fromstring(after["sitemap.xml"]).iter(
            "{http://www.sitemaps.org/schemas/sitemap/0.9}loc")}
        self.assertEqual(locs, {BASE + n for n in PAGES if n != "beta.html"})

        job = Job(self, config, ["-deletepage", gone])
        self.assertEqual(job.run(CMD_DELETE_PAGES), FAILED)
        self.assertIn("[Delete pages] Delete pages failed. No matching pages found in your existing index to be "
                      "removed.", job.log())
        job.quit()
        self.assertEqual(snapshot(out)["vesk_wordmap.vdat"], after["vesk_wordmap.vdat"])

    def test_deletion_never_writes_through_planted_links(self):
        out, config = self.cgi.copy("cgi-planted")
        victim = os.path.join(self.tmp, "victim-deletion")
        os.makedirs(victim)
        targets = {}
        for name in ("vesk_wordmap.tmp", "vesk_pageinfo.old.tmp", "vesk_swap.pending.tmp", "sitemap.xml.tmp",
                     "sitemap_index.xml.tmp", "urllist.txt.tmp"):
            target = os.path.join(victim, name)
            write(target, b"victim " + name.encode())
            os.symlink(target, os.path.join(out, name))
            targets[target] = b"victim " + name.encode()
        job = Job(self, config, ["-deletepage", BASE + "beta.html"])
        self.assertEqual(job.run(CMD_DELETE_PAGES), DONE, job.log())
        job.quit()
        for target, data in targets.items():
            self.assertEqual(read(target), data, target)
        for name in ("vesk_wordmap.vdat", "vesk_pageinfo.vdat", "sitemap.xml", "sitemap_index.xml", "urllist.txt"):
            path = os.path.join(out, name)
            self.assertFalse(os.path.islink(path), name)
            self.assertTrue(os.path.isfile(path), name)
        self.assertEqual(glob.glob(os.path.join(out, "*.tmp")), [])
        self.assertNotIn("Beta page", self.search(out, "okapi"))
        self.assertIn("Alpha page", self.search(out, "quagga"))
        with open(os.path.join(out, "urllist.txt")) as f:
            self.assertNotIn(BASE + "beta.html", f.read())

    def test_php_index_keeps_its_form_and_list_files(self):
        out, config = self.php.copy("php-delete")
        # The last page gets an extra URL of its own, which it is listed and matched by.
        data_path = os.path.join(out, "vesk_pagedata.vdat")
        with open(data_path, "rb") as f:
            lines = f.read().split(b"\n")
        last = [i for i, l in enumerate(lines) if l.count(b"|") == 4][-1]
        first_url = lines[last].split(b"|")[0].decode()
        lines[last] = lines[last] + b"http://other.test/own-url.html"
        with open(data_path, "wb") as f:
            f.write(b"\n".join(lines))
        info_before = read(os.path.join(out, "vesk_pageinfo.vdat"))
        crlf = os.path.join(self.tmp, "crlf.txt")
        with open(crlf, "wb") as f:
            f.write(("%s\r\n" % (BASE + "alpha.html")).encode())
        job = Job(self, config, ["-deletepages", crlf])
        self.assertEqual(job.run(CMD_DELETE_PAGES), FAILED)
        job.quit()
        self.assertEqual(read(os.path.join(out, "vesk_pageinfo.vdat")), info_before)

        listed = os.path.join(self.tmp, "list.txt")
        with open(listed, "w") as f:
            f.write("\n%s\nHTTP://OTHER.TEST/OWN-URL.HTML\n" % (BASE + "ALPHA.html").upper().replace("HTTP://", "http://"))
        job = Job(self, config, ["-deletepages", listed])
        self.assertEqual(job.run(CMD_DELETE_PAGES), DONE, job.log())
        remaining = sorted(p[0] for p in job.pages())
        job.quit()
        self.assertNotIn(BASE + "alpha.html", remaining)
        self.assertNotIn("http://other.test/own-url.html", remaining)
        self.assertNotIn(first_url, remaining)
        self.assertEqual(len(remaining), len(PAGES) - 2)
        info_after = read(os.path.join(out, "vesk_pageinfo.vdat"))
        self.assertEqual(len(info_after), len(info_before))
        # 17-byte heads: the 16-bit length of the first record is its own size.
        length = struct.unpack_from("<H", info_after, 0)[0]
        self.assertGreaterEqual(length, 17)

    def test_hostile_indexes_fail_cleanly(self):
        def settings_num_pages(out):
            path = os.path.join(out, "settings.vdat")
            text = read(path).replace(b"NumPages = %d" % len(PAGES), b"NumPages = 2147483647")
            write(path, text)

        def truncate_wordmap(out):
            path = os.path.join(out, "vesk_wordmap.vdat")
            data = read(path)
            write(path, data[:len(data) - 3])

        def row_count_above_pages(out):
            path = os.path.join(out, "vesk_wordmap.vdat")
            data = bytearray(read(path))
            struct.pack_into("<I", data, 0, 1000)
            write(path, bytes(data))

        def record_length(value):
            def edit(out):
                path = os.path.join(out, "vesk_pageinfo.vdat")
                data = bytearray(read(path))
                struct.pack_into("<I", data, 0, value)
                write(path, bytes(data))
            return edit

        def long_line(out):
            path = os.path.join(out, "vesk_pagedata.vdat")
            lines = read(path).split(b"\n")
            lines[1] = lines[1] + b"x" * 20000
            write(path, b"\n".join(lines))

        def no_settings(out):
            os.remove(os.path.join(out, "settings.vdat"))

        cases = [
            ("NumPages 2^31-1", settings_num_pages, (FAILED, FAILED)),
            ("truncated row", truncate_wordmap, (DONE, FAILED)),
            ("row count above NumPages", row_count_above_pages, (DONE, FAILED)),
            ("record length below its head", record_length(5), (FAILED, FAILED)),
            ("record past the end", record_length(1 << 30), (FAILED, FAILED)),
            ("20,000-byte page-data line", long_line, (DONE, None)),
            ("no settings", no_settings, (FAILED, FAILED)),
        ]
        for n, (name, edit, (list_state, delete_state)) in enumerate(cases):
            with self.subTest(name):
                out, config = self.cgi.copy("hostile-%d" % n)
                edit(out)
                before = snapshot(out)
                job = Job(self, config, ["-deletepage", BASE + "gamma.html"])
                self.assertEqual(job.run(vf.CMD_LOAD_PAGE_LIST), list_state, job.log())
                state = job.run(CMD_DELETE_PAGES)
                if delete_state is not None:
                    self.assertEqual(state, delete_state)
                job.quit()
                self.tearDown()
                if state == FAILED:
                    self.assertEqual(snapshot(out), before)
                self.assertEqual(glob.glob(os.path.join(out, "*.tmp")), [])

    def test_jobs_are_refused_while_a_run_is_active(self):
        out, config = self.cgi.copy("busy")
        refusals = [(vf.CMD_LOAD_PAGE_LIST, "The page list cannot be loaded while indexing is running."),
                    (CMD_DELETE_PAGES, "Pages cannot be deleted while indexing or another job on the index is running.")]
        for command, warning in refusals:
            job = Job(self, config, ["-deletepage", BASE + "gamma.html"])
            # Holding lock word 1 stops the run at its first log line, so it
            # is still active when the job command arrives; the refusal's own
            # log line then waits for the lock too.
            self.assertTrue(self.front.status.try_take(vf.LOCK_LOG))
            try:
                for sent in (vf.CMD_START, command):
                    self.front.send(sent)
                    wait_for(lambda: self.front.status.u32(vf.COMMAND) == 0, "the command to be taken")
            finally:
                self.front.status.release(vf.LOCK_LOG)
            wait_for(lambda: job.state() == vf.STATE_WAITING_FOR_QUIT, "the end of the run")
            log = job.log()
            job.quit()
            self.tearDown()
            self.assertIn(warning, log)
            self.assertFalse([line for line in log if line.startswith("[Delete pages]")], log)

    def test_update_run_changes_no_file(self):
        out, config = self.cgi.copy("update")
        before = snapshot(out)
        job = Job(self, config)
        self.front.send(vf.CMD_START, option1=1)
        # The run ends at once, as every run does: the engine waits to be told to quit.
        wait_for(lambda: job.state() == vf.STATE_WAITING_FOR_QUIT, "the end of the refused run")
        log = job.log()
        job.quit()
        self.assertIn("Incremental update of an existing index is not available; run a full index instead.", log)
        self.assertIn("Indexing failed", log)
        self.assertEqual(snapshot(out), before)


if __name__ == "__main__":
    e2e_main.main(globals(), "search", "engine", "example")
