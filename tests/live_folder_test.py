"""An output folder that a web server serves while the engine re-indexes it:
searches through the folder's own search.cgi, in parallel with real engine
runs, see the old index or the new one and never an error; planted links
are never written through; a full disk keeps the old index."""
import os
import re
import shutil
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
from cgi_harness import run_cgi  # noqa: E402
import results_site  # noqa: E402
from temp_folder import TempFolder, run_folders  # noqa: E402

ENGINE = EXAMPLE = None
COUNT = re.compile(r"(\d+) results?\b")


class Site:
    """A site folder, its output folder and the configuration of a run."""

    def __init__(self, extra=()):
        self.temp = TempFolder("vesk_live_")
        self.tmp = self.temp.path
        self.site, self.out = run_folders(self.tmp)
        self.config = os.path.join(self.tmp, "run.vcfg")
        results_site.write_config(EXAMPLE, self.config, self.site, self.out, extra)

    def pages(self, planted, others=40):
        """The site: `planted` pages holding the word, `others` without."""
        for name in os.listdir(self.site):
            os.remove(os.path.join(self.site, name))
        for i in range(planted + others):
            word = "planted" if i < planted else "filler"
            with open(os.path.join(self.site, "p%03d.html" % i), "w") as f:
                f.write("<html><head><title>Page %d</title></head><body><p>%s text %d %s</p></body></html>\n"
                        % (i, word, i, " ".join("w%d" % k for k in range(200))))

    def run(self):
        result = results_site.run_engine(ENGINE, self.tmp, self.config)
        return result.returncode, result.stdout.decode("utf-8", "replace")

    def search(self, query="planted"):
        program = os.path.join(self.out, "search.cgi")
        return run_cgi(program, self.out, query="vesk_query=" + query)

    def close(self):
        self.temp.remove()


def planted_count(response):
    """The result count of a search for "planted", or None for an error."""
    if response.status != 0:
        return None
    m = COUNT.search(response.text)
    return int(m.group(1)) if m else None


class LiveFolder(unittest.TestCase):
    def setUp(self):
        self.s = Site()
        self.addCleanup(self.s.close)

    def test_parallel_searches_during_reindexes_see_old_or_new(self):
        counts = [2, 3, 5, 2, 4, 3]  # the first run, then five re-indexes
        self.s.pages(counts[0])
        status, log = self.s.run()
        self.assertEqual(status, 0, log[-2000:])
        self.assertEqual(planted_count(self.s.search()), counts[0])

        current = [0]
        stop = threading.Event()
        answers = []  # (run index at start, at end, count or None, text)
        lock = threading.Lock()

        def searcher():
            while not stop.is_set():
                start = current[0]
                r = self.s.search()
                end = current[0]
                with lock:
                    answers.append((start, end, planted_count(r), r.text[-300:] + r.stderr.decode(errors="replace")))

        threads = [threading.Thread(target=searcher) for _ in range(20)]
        for t in threads:
            t.start()
        try:
            for i in range(1, len(counts)):
                self.s.pages(counts[i])
                current[0] = i
                status, log = self.s.run()
                self.assertEqual(status, 0, log[-2000:])
        finally:
            stop.set()
            for t in threads:
                t.join()
        old = new = errors = 0
        bad = []
        for start, end, count, text in answers:
            # During run i the old set is run i-1's, the new one run i's.
            if count is not None and any(count == counts[i] for i in range(max(start - 1, 0), end + 1)):
                if start > 0 and count == counts[start - 1] and count != counts[start]:
                    old += 1
                else:
                    new += 1
            else:
                errors += 1
                bad.append(text)
        print("parallel searches: %d answers, old %d, new %d, errors %d" % (len(answers), old, new, errors))
        self.assertEqual(errors, 0, bad[:3])
        self.assertGreater(len(answers), 100)

    def plant_links(self, names):
        """A link at each output-folder name to a private file elsewhere; the
        targets' contents and modes, to compare after a run."""
        victim_dir = os.path.join(self.s.tmp, "victim")
        os.makedirs(victim_dir)
        targets = {}
        for n in names:
            target = os.path.join(victim_dir, n + ".target")
            with open(target, "wb") as f:
                f.write(b"victim " + n.encode())
            os.chmod(target, 0o600)
            path = os.path.join(self.s.out, n)
            if os.path.lexists(path):
                os.remove(path)
            os.symlink(target, path)
            targets[target] = b"victim " + n.encode()
        return targets

    def assert_targets_unchanged(self, targets):
        for target, data in targets.items():
            with open(target, "rb") as f:
                self.assertEqual(f.read(), data, target)
            self.assertEqual(os.stat(target).st_mode & 0o777, 0o600, target)

    def assert_regular_files(self, names):
        for name in names:
            path = os.path.join(self.s.out, name)
            self.assertFalse(os.path.islink(path), name)
            self.assertTrue(os.path.isfile(path), name)

    def test_empty_reruns_keep_the_old_index_and_leave_no_temporaries(self):
        for platform in ("CGI", "JSFILE"):
            with self.subTest(platform):
                self.s.close()
                self.s = Site(["#OUTPUT:" + platform])
                self.addCleanup(self.s.close)
                self.s.pages(2)
                status, log = self.s.run()
                self.assertEqual(status, 0, log[-2000:])
                before = sorted(os.listdir(self.s.out))
                self.s.pages(0, others=0)
                status, log = self.s.run()
                self.assertEqual(status, 2, log[-2000:])
                self.assertEqual(sorted(os.listdir(self.s.out)), before)
                if platform == "CGI":
                    self.assertEqual(planted_count(self.s.search()), 2)

    def test_planted_links_are_never_written_through(self):
        self.s.close()
        self.s = Site(["#USEAUTOCOMPLETE:1", "#SITEMAP_XML:1", "#SITEMAP_TXT:1"])
        self.addCleanup(self.s.close)
        self.s.pages(2)
        status, log = self.s.run()
        self.assertEqual(status, 0, log[-2000:])
        targets = self.plant_links([
            "vesk_dictionary.tmp", "vesk_wordmap.tmp", "vesk_pagedata.tmp", "vesk_pagetext.tmp",
            "vesk_pageinfo.tmp", "settings.vdat.tmp", "vesk_swap.pending", "vesk_swap.pending.tmp",
            "search.cgi.copy.tmp", "search_template.html.tmp", "vesk_dictionary.vdat", "settings.vdat",
            "search.cgi", "vesk_autocomplete.vdat", "vesk_autocomplete.vdat.tmp", "sitemap.xml",
            "urllist.txt", "vesk_autocomplete.js", "vesk_autocomplete.css", "sitemap_index.xml",
            "sitemap.xml.tmp", "sitemap_index.xml.tmp", "urllist.txt.tmp"])
        status, log = self.s.run()
        self.assert_targets_unchanged(targets)
        self.assertEqual(status, 0, log[-2000:])
        self.assertEqual(planted_count(self.s.search()), 2)
        self.assert_regular_files(["sitemap.xml", "sitemap_index.xml", "urllist.txt", "vesk_dictionary.vdat",
                                   "settings.vdat"])

    def test_planted_links_are_never_written_through_by_a_javascript_run(self):
        self.s.close()
        self.s = Site(["#OUTPUT:JSFILE"])
        self.addCleanup(self.s.close)
        self.s.pages(2)
        status, log = self.s.run()
        self.assertEqual(status, 0, log[-2000:])
        targets = self.plant_links([
            "vesk_index.js.tmp", "vesk_pageinfo.tmp", "vesk_pagedata.tmp", "vesk_pageinfo.js.tmp",
            "settings.js.tmp", "vesk_index.js", "vesk_pageinfo.js", "settings.js", "search.js",
            "vesk_swap.pending", "vesk_swap.pending.tmp"])
        status, log = self.s.run()
        self.assert_targets_unchanged(targets)
        self.assertEqual(status, 0, log[-2000:])
        self.assert_regular_files(["vesk_index.js", "vesk_pageinfo.js", "settings.js"])
        self.assertEqual([n for n in os.listdir(self.s.out) if n.endswith(".tmp")], [])
        with open(os.path.join(self.s.out, "vesk_index.js"), "rb") as f:
            self.assertIn(b"planted", f.read())

    def test_linked_files_are_indexed_only_inside_the_start_folder(self):
        self.s.pages(0, others=2)
        inside = os.path.join(self.s.site, "inside.html")
        with open(inside, "w") as f:
            f.write("<html><title>Inside</title><body>zebrainside</body></html>")
        secret = os.path.join(self.s.tmp, "secret.html")
        with open(secret, "w") as f:
            f.write("<html><title>Secret</title><body>zebrasecret</body></html>")
        os.chmod(secret, 0o600)
        os.symlink(secret, os.path.join(self.s.site, "notes.html"))
        os.symlink(inside, os.path.join(self.s.site, "alias.html"))
        status, log = self.s.run()
        self.assertEqual(status, 0, log[-2000:])
        self.assertIn("Symbolic link to a file outside the start folders", log)
        self.assertIsNone(planted_count(self.s.search("zebrasecret")))
        self.assertNotIn("notes.html", self.s.search("zebrasecret").text)
        self.assertIn("alias.html", self.s.search("zebrainside").text)

    def test_search_log_is_never_written_through_a_link(self):
        self.s.pages(2)
        status, log = self.s.run()
        self.assertEqual(status, 0, log[-2000:])
        with open(os.path.join(self.s.out, "settings.vdat"), "a") as f:
            f.write("Logging = 1\nLogFileName = \"./logs/searches.log\"\n")
        victim = os.path.join(self.s.tmp, "victim")
        os.makedirs(victim)
        for planted in ("folder", "file"):
            logs = os.path.join(self.s.out, "logs")
            shutil.rmtree(logs, ignore_errors=True)
            if os.path.lexists(logs):
                os.remove(logs)
            if planted == "folder":
                os.symlink(victim, logs)
            else:
                os.makedirs(logs)
                os.symlink(os.path.join(victim, "target.log"), os.path.join(logs, "searches.log"))
            r = self.s.search()
            self.assertEqual(planted_count(r), 2, planted)
            self.assertEqual(os.listdir(victim), [], planted)

    def test_temp_folder_must_be_private(self):
        self.s.pages(2)
        elsewhere = os.path.join(self.s.tmp, "elsewhere")
        os.makedirs(elsewhere)
        os.symlink(elsewhere, os.path.join(self.s.tmp, "temp"))
        status, log = self.s.run()
        self.assertEqual(status, 5, log[-2000:])
        self.assertIn("must be a folder (not a link) owned by this user with mode 0700", log)
        self.assertEqual(os.listdir(elsewhere), [])
        os.remove(os.path.join(self.s.tmp, "temp"))
        os.makedirs(os.path.join(self.s.tmp, "temp"), 0o777)
        os.chmod(os.path.join(self.s.tmp, "temp"), 0o777)
        status, log = self.s.run()
        self.assertEqual(status, 5, log[-2000:])

    def test_full_disk_keeps_the_old_index_and_fails(self):
        self.s.pages(2)
        status, log = self.s.run()
        self.assertEqual(status, 0, log[-2000:])
        small = os.path.join(self.s.tmp, "small")
        os.makedirs(small)
        if os.geteuid() != 0 or subprocess.run(["mount", "-t", "tmpfs", "-o", "size=48m", "tmpfs", small],
                                               capture_output=True).returncode != 0:
            self.skipTest("no tmpfs can be mounted here")
        self.addCleanup(lambda: subprocess.run(["umount", "-l", small], capture_output=True))
        for name in os.listdir(self.s.out):
            path = os.path.join(self.s.out, name)
            if os.path.isfile(path):
                shutil.copy2(path, os.path.join(small, name))
        old_out, self.s.out = self.s.out, small
        with open(self.s.config, "rb") as f:
            text = f.read().replace(b"#OUTDIR:" + old_out.encode(), b"#OUTDIR:" + small.encode())
        with open(self.s.config, "wb") as f:
            f.write(text)
        def read(name):
            with open(os.path.join(small, name), "rb") as f:
                return f.read()
        before = {n: read(n) for n in os.listdir(small) if n.startswith("vesk_") or n == "settings.vdat"}
        # Fill the disk but a few kilobytes, then index much more.
        filler = os.path.join(small, "filler")
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT)
        try:
            while True:
                os.write(fd, b"x" * 65536)
        except OSError:
            pass
        os.close(fd)
        os.truncate(filler, max(os.path.getsize(filler) - 16384, 0))
        self.s.pages(3, others=300)
        status, log = self.s.run()
        self.assertNotEqual(status, 0, log[-2000:])
        self.assertNotIn("Successfully created all required files", log)
        for name, data in before.items():
            self.assertEqual(read(name), data, name)
        self.assertEqual([n for n in os.listdir(small) if n.endswith(".tmp")], [])
        self.assertEqual(planted_count(self.s.search()), 2)


if __name__ == "__main__":
    e2e_main.main(globals(), "engine", "example")
