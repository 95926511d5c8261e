"""Archives end to end: offline runs of the real engine over folders of ZIP,
GZ and TAR files (tests/lib/make_archives.py), then the real search program
over the output folder. Every member is a page of its own, found by its
word, whose URL is the archive's, '#' and the member's path.

usage: archives_e2e_test.py --engine ENGINE --search SEARCH --example VCFG
"""
import gzip
import os
import re
import io
import sys
import tarfile
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
from cgi_harness import run_cgi  # noqa: E402
import make_archives as ma  # noqa: E402
import index_fixture  # noqa: E402
import engine_run  # noqa: E402
import results_site  # noqa: E402
from temp_folder import TempFolder, run_folders  # noqa: E402

ENGINE = SEARCH = EXAMPLE = None
BASE = results_site.BASE_URL
EXTENSIONS = [".html|FILETYPE:0", ".txt|FILETYPE:1", ".zip|FILETYPE:18", ".gz|FILETYPE:26",
              ".tar|FILETYPE:25", ".tgz|FILETYPE:25", ".tar.gz|FILETYPE:25", ".rar|FILETYPE:25"]
GZ_HEADER_TIME = 1650000000  # 15 Apr 2022, unlike the files' own time
LONG_DIR = "d" * 40 + "/" + "e" * 45 + "/" + "f" * 50 + "/ggg"  # 150 characters with "/long.txt"


def write_config(path, site, out, extra=()):
    """The example configuration for this run's folders, with the archive
    extensions in place of the example's and the extra keys after it."""
    results_site.write_config(EXAMPLE, path, site, out)
    engine_run.replace_extensions(path, EXTENSIONS, ["#PLUGIN_ZIP_EXTRACT:1", "#SCAN_NOEXTENSION:1"] + list(extra))


def folder_size(folder):
    """What the run unpacked and wrote: the installed search program is left
    out, since a sanitizer build of it alone passes the bound."""
    total = 0
    for dirpath, _dirs, names in os.walk(folder):
        for name in names:
            if name.startswith("search.cgi"):
                continue
            try:
                total += os.lstat(os.path.join(dirpath, name)).st_blocks * 512
            except OSError:
                pass
    return total


class SizeWatch(threading.Thread):
    """The largest size a folder reached while the watch ran."""

    def __init__(self, folder):
        super().__init__(daemon=True)
        self.folder, self.largest, self.done = folder, 0, threading.Event()

    def run(self):
        while not self.done.is_set():
            self.largest = max(self.largest, folder_size(self.folder))
            time.sleep(0.005)

    def stop(self):
        self.done.set()
        self.join()


class Run:
    """One engine run over a folder that `build(site)` fills."""

    def __init__(self, build, extra=(), watch=False):
        self.temp = TempFolder("vesk_archives_")
        self.tmp = self.temp.path
        self.site, self.out = run_folders(self.tmp)
        build(self.site)
        config = os.path.join(self.tmp, "archives.vcfg")
        write_config(config, self.site, self.out, extra)
        self.watch = SizeWatch(self.out) if watch else None
        if self.watch:
            self.watch.start()
        started = time.monotonic()
        result = results_site.run_engine(ENGINE, self.tmp, config)
        self.seconds = time.monotonic() - started
        if self.watch:
            self.watch.stop()
        self.log = result.stdout.decode("utf-8", "replace")
        self.lines = engine_run.log_lines(result)
        if result.returncode != 0 or not os.path.exists(os.path.join(self.out, "vesk_pagedata.vdat")):
            self.close()
            raise RuntimeError("engine run failed (%d):\n%s" % (result.returncode, self.log[-4000:]))
        self.path = self.out  # the CGI harness's data folder

    def close(self):
        self.temp.remove()

    def pages(self):
        with open(os.path.join(self.out, "vesk_pagedata.vdat"), "rb") as f:
            return [line.decode("utf-8", "replace").split("|") for line in f.read().splitlines()]

    def search(self, query):
        """(title, link) of every result, from the RSS form of the result page."""
        r = run_cgi(SEARCH, self, query=urllib.parse.urlencode(
            dict(vesk_query=query, vesk_xml=1, vesk_per_page=100)))
        if r.status != 0:
            raise AssertionError(r.stderr)
        return re.findall(r"<item>\n(?:<vesk:imageURL>.*?</vesk:imageURL>)?<title>(.*?)</title>\n<link>(.*?)</link>",
                          r.text)

    def count(self, text):
        return sum(1 for line in self.lines if text in line)


def file_url(site, rel):
    return BASE + urllib.parse.quote(rel)


def build_main(site):
    ma.write_zip(os.path.join(site, "site.zip"), [
        ("a.txt", b"zipalphaword in the first member\n"),
        ("sub/", b""),
        ("sub/b.html", ma.text_page("zipbetaword", "Member B")),
        ("empty/", b""),
        ("zero.txt", b""),
        ("inner.zip", ma.zip_bytes([("deep/inner.txt", b"zipinnerword one level down\n")])),
        ("docs/notes.txt.gz", gzip.compress(b"zipgzword inside a zip\n", mtime=ma.FIXED_TIME)),
    ])
    ma.add_encrypted_member(os.path.join(site, "site.zip"), "secretplans.txt", b"zipsecretword\n")
    ma.add_encrypted_member(os.path.join(site, "site.zip"), "secretmore.txt", b"zipsecretword\n")
    ma.nested_zip(os.path.join(site, "nest16.zip"), 16, "leaf.txt", b"levelsixteenword\n")
    ma.nested_zip(os.path.join(site, "nest17.zip"), 17, "leaf.txt", b"levelseventeenword\n")
    os.makedirs(os.path.join(site, "siblings"))
    for i in range(17):
        word = "sibling" + chr(ord("a") + i) * 2 + "word"
        ma.write_zip(os.path.join(site, "siblings", "s%02d.zip" % i), [("s.txt", word.encode() + b"\n")])
    ma.write_gz(os.path.join(site, "report.txt.gz"), b"gzreportword in the report\n")
    with open(os.path.join(site, "dated.txt.gz"), "wb") as f:
        f.write(gzip.compress(b"gzdatedword\n", mtime=GZ_HEADER_TIME))
    with open(os.path.join(site, "undated.txt.gz"), "wb") as f:
        f.write(gzip.compress(b"gzundatedword\n", mtime=0))
    after = [("after.txt", b"sparseafterword\n")]
    ma.sparse_tar(os.path.join(site, "sparse_gnu.tar"), "gnu", "holes.bin", after=after)
    ma.sparse_tar(os.path.join(site, "sparse_pax.tar"), "pax", "holes.bin",
                  after=[("after.txt", b"paxsparseafterword\n")])
    ma.zip64(os.path.join(site, "z64.zip"), [("a64.txt", b"zipsixtyfourword\n"), ("b64.txt", b"zip64second\n")])
    ma.info_zip64(os.path.join(site, "fz.zip"), [("fz.txt", b"infozipsixtyfourword\n"),
                                                  ("stored.txt", b"")])
    ma.cp437_zip(os.path.join(site, "dos.zip"), [("caf\u00e9 \u00c4\u2592.txt", b"dosnameword\n")])
    ma.write_gz(os.path.join(site, "changes.gz"), b"gzchangesword without an extension\n")

    long_path = LONG_DIR + "/long.txt"
    assert len(long_path) == 150
    ma.python_pax_tar(os.path.join(site, "pax.tar"), [("pax/short.txt", b"paxshortword\n"),
                                                      (long_path, b"paxlongword\n"),
                                                      ("pax/in.zip", ma.zip_bytes([("z.txt", b"tarzipword\n")]))])
    ma.gnu_tar(os.path.join(site, "gnu.tar.gz"), [(long_path, b"gnulongword\n")], compress=True)
    ma.bsd_tar(os.path.join(site, "bsd.tar"), [(long_path, b"bsdlongword\n")])
    ma.gnu_tar(os.path.join(site, "link.tgz"), [("link/target.txt", b"linktargetword\n"),
                                                ("link/ln", b"", "t" * 150),
                                                ("link/after.txt", b"linkafterword\n")], compress=True)
    ma.hand_tar(os.path.join(site, "badsize.tar"), [
        ma.tar_header("good.txt", 14), ma.padded(b"badsizegoodwd\n"),
        ma.tar_header("bad.txt", size_field=b"zzzzzzzzzzzz"), ma.padded(b"badsizedataword\n"),
        ma.tar_end()])
    ma.hand_tar(os.path.join(site, "nonul.tar"), [
        ma.tar_header("././@LongLink", 511, b"L"), b"n" * 512,
        ma.tar_header("after.txt", 15), ma.padded(b"nonulafterword\n"), ma.tar_end()])
    ma.hand_tar(os.path.join(site, "truncated.tgz"), [
        ma.tar_header("cut.txt", 2000), b"truncatedword " * 40], compress=True)
    ma.write_bytes(os.path.join(site, "fake.rar"), b"Rar!\x1a\x07\x00" + bytes(range(256)) * 4)

    # Hostile files: each is logged and the run goes on.
    full = ma.zip_bytes([("lost.txt", b"truncatedzipword\n")] * 1)
    ma.write_bytes(os.path.join(site, "cut.zip"), full[:len(full) // 2])
    ma.write_zip(os.path.join(site, "mismatch.zip"), [("m.txt", b"mismatchword " * 50)])
    ma.patch_local_method(os.path.join(site, "mismatch.zip"))
    ma.write_zip(os.path.join(site, "evil.zip"), [("../../evil.html", ma.text_page("evilword"))])
    with open(ma.write_gz(os.path.join(site, "garbage.txt.gz"), b"garbagegzword\n"), "ab") as f:
        f.write(b"this is not gzip data at all" * 4)

    # A member whose display name would have 2,084 characters: the item
    # layer keeps at most 1,023 of a name, so the length comes from nesting.
    outer = os.path.join(site, "long.zip")
    leaf = ("l" * 200 + "/") * 4 + "x" * 212 + ".txt"  # 1,020 characters
    inner_len = 2084 - len(outer) - 1 - len(leaf) - 1
    assert inner_len <= 1023, inner_len
    inner_name = ("i" * 200 + "/") * (inner_len // 201) + "i" * (inner_len % 201 - 4) + ".zip"
    assert len(outer) + 1 + len(inner_name) + 1 + len(leaf) == 2084
    ma.write_bytes(outer, ma.zip_bytes([(inner_name, ma.zip_bytes([(leaf, b"toolongword\n")])),
                                        ("fits.txt", b"longfitsword\n")]))
    ma.set_times(site)


class Archives(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.run_ = Run(build_main)

    @classmethod
    def tearDownClass(cls):
        cls.run_.close()

    def found(self, word):
        return self.run_.search(word)

    def assertMember(self, word, archive, member, title=None):
        results = self.found(word)
        self.assertEqual(len(results), 1, (word, results, self.run_.log[-3000:]))
        self.assertEqual(results[0][1], file_url(self.run_.site, archive) + "#" + member)
        if title is not None:
            self.assertEqual(results[0][0], title)

    def test_zip_members_are_pages_under_the_archive_url(self):
        self.assertMember("zipalphaword", "site.zip", "a.txt")
        self.assertMember("zipbetaword", "site.zip", "sub/b.html", "Member B")
        # Folder entries give no page; no member is named by a folder.
        links = [p[0] for p in self.run_.pages()]
        self.assertFalse([u for u in links if u.endswith("/") and "#" in u], links)

    def test_nested_zips_sixteen_levels_and_not_seventeen(self):
        results = self.found("zipinnerword")
        self.assertEqual(len(results), 1, results)
        # The outer archive's URL, then the '#' chain as it is.
        self.assertEqual(results[0][1], file_url(self.run_.site, "site.zip") + "#inner.zip#deep/inner.txt")
        leaf = "#" + "#".join("inner%d.zip" % i for i in range(1, 17)) + "#leaf.txt"
        self.assertEqual(self.found("levelsixteenword")[0][1], file_url(self.run_.site, "nest16.zip") + leaf)
        self.assertEqual(len(self.found("levelsixteenword")), 1, self.run_.log[-3000:])
        self.assertEqual(self.found("levelseventeenword"), [])
        self.assertEqual(self.run_.count("(Too many levels of ZIP files found within a ZIP archive)"), 1)

    def test_seventeen_sibling_zips_are_all_unpacked(self):
        for i in range(17):
            word = "sibling" + chr(ord("a") + i) * 2 + "word"
            with self.subTest(word):
                self.assertMember(word, "siblings/s%02d.zip" % i, "s.txt")

    def test_password_members_by_name_with_one_warning(self):
        self.assertEqual(self.found("zipsecretword"), [])
        results = self.found("secretplans.txt")
        self.assertEqual(len(results), 1, results)
        self.assertTrue(results[0][1].endswith("site.zip#secretplans.txt"), results)
        self.assertEqual(self.run_.count("This ZIP file is password protected. Only filenames available for indexing"), 1)

    def test_zero_byte_member_is_titled_no_title(self):
        zero = [p for p in self.run_.pages() if p[0].endswith("site.zip#zero.txt")]
        self.assertEqual(len(zero), 1, self.run_.pages())
        self.assertEqual(zero[0][1], "No title")
        self.assertEqual(self.run_.count("Only filename indexed for zero byte file: %s/site.zip#zero.txt"
                                         % self.run_.site), 1)

    def test_display_name_of_2084_characters_is_skipped(self):
        self.assertEqual(self.found("toolongword"), [])
        self.assertEqual(len(self.found("longfitsword")), 1)
        self.assertEqual(self.run_.count("(expanded file path is too long for a valid URL)"), 1)

    def test_archives_inside_other_kinds(self):
        for word, ending in (("zipgzword", "#docs/notes.txt"), ("tarzipword", "#z.txt")):
            with self.subTest(word):
                results = self.found(word)
                self.assertEqual(len(results), 1, (results, self.run_.log[-3000:]))
                self.assertTrue(results[0][1].endswith(ending), results)

    def test_gz_members(self):
        self.assertMember("gzreportword", "report.txt.gz", "report.txt")
        self.assertMember("gzchangesword", "changes.gz", "changes")
        # Data after the gzip member is not read as more data.
        self.assertMember("garbagegzword", "garbage.txt.gz", "garbage.txt")

    def test_gz_members_are_dated_by_the_archive(self):
        dates = {p[0].rsplit("#", 1)[1]: p[5] for p in index_fixture.read_pages(self.run_.out) if "#" in p[0]}
        self.assertEqual(dates["dated.txt"], GZ_HEADER_TIME)
        self.assertEqual(dates["undated.txt"], ma.FIXED_TIME)  # no header time: the file's

    def test_sparse_tar_members_are_passed_over(self):
        for word, archive in (("sparseafterword", "sparse_gnu.tar"), ("paxsparseafterword", "sparse_pax.tar")):
            with self.subTest(archive):
                self.assertMember(word, archive, "after.txt")
                self.assertEqual(self.run_.count("Skipping %s/%s#holes.bin (sparse file inside a TAR archive)"
                                                 % (self.run_.site, archive)), 1)
        self.assertEqual(self.found("sparsedataword"), [])

    def test_zip64_and_code_page_437_names(self):
        self.assertMember("zipsixtyfourword", "z64.zip", "a64.txt")
        self.assertMember("zip64second", "z64.zip", "b64.txt")
        self.assertMember("infozipsixtyfourword", "fz.zip", "fz.txt")
        results = self.found("dosnameword")
        self.assertEqual(len(results), 1, results)
        self.assertEqual(urllib.parse.unquote(results[0][1].split("#", 1)[1]), "caf\u00e9 \u00c4\u2592.txt")

    def test_tar_members_from_real_tools(self):
        long_path = LONG_DIR + "/long.txt"
        cases = [("paxshortword", "pax.tar", "pax/short.txt"),
                 ("paxlongword", "pax.tar", long_path),        # pax "path" record
                 ("gnulongword", "gnu.tar.gz", long_path),     # 'L' long name
                 ("bsdlongword", "bsd.tar", long_path),        # ustar prefix
                 ("linktargetword", "link.tgz", "link/target.txt"),
                 ("linkafterword", "link.tgz", "link/after.txt")]  # after a 'K' link name
        for word, archive, member in cases:
            with self.subTest(word):
                self.assertMember(word, archive, member)

    def test_broken_tars(self):
        site = self.run_.site
        # A good member before an invalid size is indexed; the bad entry's
        # data is then read as a header (an empty file of that name).
        self.assertEqual(len(self.found("badsizegoodwd")), 1)
        self.assertEqual(self.found("badsizedataword"), [])
        # A long-name block without its zero byte: the next header still reads.
        self.assertMember("nonulafterword", "nonul.tar", "after.txt")
        self.assertEqual(self.found("truncatedword"), [])
        self.assertEqual(self.run_.count("Error while extracting TGZ file %s/truncated.tgz (broken archive)" % site), 1)
        self.assertEqual(self.run_.count("Error while extracting TGZ file %s/fake.rar (missing time in header)" % site),
                         1)

    def test_hostile_zips_are_logged_and_the_run_goes_on(self):
        site = self.run_.site
        self.assertEqual(self.run_.count("[ZIP processing] Unable to open ZIP file (%s/cut.zip)" % site), 1)
        self.assertEqual(self.run_.count("Error unzipping item 1 from %s/mismatch.zip "
                                         "(Zipfile is corrupt or not a zipfile)" % site), 1)
        self.assertEqual(self.found("mismatchword"), [])
        # A member path never becomes a file path.
        self.assertMember("evilword", "evil.zip", "evil.html")
        for folder in (self.run_.tmp, os.path.dirname(self.run_.tmp), self.run_.out):
            self.assertFalse(os.path.exists(os.path.join(folder, "evil.html")), folder)
        self.assertIn("Indexing completed", self.run_.log)

    def test_no_temporary_file_is_left(self):
        self.assertEqual([n for n in os.listdir(self.run_.out) if n.startswith("vesk_zip")], [])


def build_limit_zip(site):
    ma.write_zip(os.path.join(site, "many.zip"), [("m%d.txt" % i, b"limitzipword\n") for i in range(6)])
    ma.write_zip(os.path.join(site, "zz_later.zip"), [("later.txt", b"limitlaterword\n")])


def build_limit_tar(site):
    ma.python_pax_tar(os.path.join(site, "many.tar"), [("t%d.txt" % i, b"limittarword\n") for i in range(6)])
    ma.write_gz(os.path.join(site, "zz_later.txt.gz"), b"limitlaterword\n")


class PageLimit(unittest.TestCase):
    def test_limit_reached_inside_an_archive_ends_the_run(self):
        for build, word in ((build_limit_zip, "limitzipword"), (build_limit_tar, "limittarword")):
            with self.subTest(word):
                run = Run(build, ["#MAXPAGES_LIMIT:3"])
                try:
                    self.assertEqual(len(run.search(word)), 3, run.log[-3000:])
                    self.assertEqual(run.search("limitlaterword"), [])
                finally:
                    run.close()


LIMIT = 2 * ma.MIB  # leaves the nested bomb's 1 MiB inner archives room


def build_bombs(site):
    ma.gz_bomb(os.path.join(site, "zeros.txt.gz"))
    ma.tar_bomb(os.path.join(site, "zeros.tgz"))
    ma.write_bytes(os.path.join(site, "zeros.zip"), ma.zip_bomb_bytes())
    ma.nested_bomb(os.path.join(site, "nested.zip"))
    ma.write_zip(os.path.join(site, "zz_fine.zip"), [("fine.txt", b"bombfinezipword\n"),
                                                     ("big.txt", b"bigmemberword " * (LIMIT // 14 + 1))])
    with open(os.path.join(site, "plain.txt"), "wb") as f:
        f.write(b"bombplainword\n")


class Bombs(unittest.TestCase):
    """Archives that unpack to gigabytes: each member is written only up to
    the size limit and each archive only up to a few times it, so the run
    ends in seconds, the output folder stays small, the other files are
    indexed."""

    @classmethod
    def setUpClass(cls):
        cls.run_ = Run(build_bombs, ["#MAXFILESIZE_LIMIT:%d" % LIMIT], watch=True)

    @classmethod
    def tearDownClass(cls):
        cls.run_.close()

    def test_run_ends_soon_and_the_folder_stays_small(self):
        run = self.run_
        self.assertLess(run.seconds, 15, run.log[-3000:])
        self.assertLess(run.watch.largest, 6 * LIMIT, run.log[-3000:])
        self.assertEqual([n for n in os.listdir(run.out) if n.startswith("vesk_zip")], [])

    def test_members_over_the_limit_are_skipped(self):
        site = self.run_.site
        for member in ("zeros.txt.gz#zeros.txt", "zeros.tgz#zeros.txt", "zeros.zip#zeros.txt", "zz_fine.zip#big.txt"):
            with self.subTest(member):
                self.assertEqual(self.run_.count("Skipping %s/%s (Max. file size limit reached)" % (site, member)), 1,
                                 self.run_.log[-3000:])
        self.assertEqual(self.found("bigmemberword"), [])

    def test_an_archive_stops_at_its_budget(self):
        lines = [line for line in self.run_.lines if line.startswith("Skipping the rest of archive ")]
        self.assertEqual(lines, ["Skipping the rest of archive %s/nested.zip (unpacked data limit of %d bytes reached)"
                                 % (self.run_.site, 4 * LIMIT),
                                 "Skipping the rest of archive %s/zeros.tgz (unpacked data limit of %d bytes reached)"
                                 % (self.run_.site, 4 * LIMIT)], self.run_.log[-3000:])
        self.assertLess(len(self.run_.log), 200000)

    def test_other_files_are_indexed(self):
        for word in ("bombplainword", "bombfinezipword"):
            with self.subTest(word):
                self.assertEqual(len(self.found(word)), 1, self.run_.log[-3000:])

    def found(self, word):
        return self.run_.search(word)


def build_many_members(site):
    with tarfile.open(os.path.join(site, "many.tgz"), "w:gz") as t:
        for i in range(10001):
            info = tarfile.TarInfo("m/%05d.txt" % i)
            info.mtime = ma.FIXED_TIME
            t.addfile(info, io.BytesIO(b""))
    ma.write_gz(os.path.join(site, "zz_after.txt.gz"), b"memberlimitafterword\n")


class MemberLimit(unittest.TestCase):
    def test_an_archive_gives_at_most_ten_thousand_members(self):
        run = Run(build_many_members)
        try:
            lines = [line for line in run.lines if line.startswith("Skipping the rest of archive ")]
            self.assertEqual(lines, ["Skipping the rest of archive %s/many.tgz (member limit of 10000 reached)"
                                     % run.site], run.log[-3000:])
            self.assertEqual(run.count("many.tgz#m/10000.txt"), 0)
            self.assertEqual(len(run.search("memberlimitafterword")), 1)
        finally:
            run.close()


if __name__ == "__main__":
    e2e_main.main(globals(), "engine", "search", "example")
