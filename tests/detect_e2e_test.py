"""Content detection, duplicates, side files, thumbnails and categories end
to end: one offline run of the real engine with SCAN_UNKNOWNEXTENSIONS,
USE-CRC, BINUSEDESC, categories and SCAN_CHECKTHUMBS over a generated
folder (tests/lib/make_samples.py), then the real search program over the
output folder.

usage: detect_e2e_test.py --engine ENGINE --search SEARCH --example VCFG
"""
import os
import re
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
from cgi_harness import run_cgi  # noqa: E402
import make_samples as ms  # noqa: E402
import engine_run  # noqa: E402
import results_site  # noqa: E402
from temp_folder import run_folders, temp_folder  # noqa: E402

ENGINE = SEARCH = EXAMPLE = None
BASE = results_site.BASE_URL
MAX_FILE = 200000
THUMBS = "|USETHUMBS|THUMBSPATH:thumbs/|THUMBSPREFIX:tn_"
EXTENSIONS = [".html|FILETYPE:0" + THUMBS, ".txt|FILETYPE:1", ".pdf|FILETYPE:5", ".doc|FILETYPE:4" + THUMBS,
              ".exe|FILETYPE:3", ".zip|FILETYPE:18"]
EXTRA = ["#SCAN_UNKNOWNEXTENSIONS:1", "#USE-CRC:1", "#BINUSEDESC:1", "#SCAN_CHECKTHUMBS:1", "#USECATS:1",
         "#PLUGIN_ZIP_EXTRACT:1", "#MAXFILESIZE_LIMIT:%d" % MAX_FILE,
         "#CATEGORIES_START", "Misc.",
         "News", "/press/;/news/", "Press and news|1|",
         "Guides", "/guides/", "How-to pages|0|",
         "#CATEGORIES_END"]
DUP_A = "<html><head><title>Dup page</title></head><body><p>dupcrcword in a page</p></body></html>\n"
DUP_B = ("<html>\n  <head><title>Dup page</title>\n<script>var x = 1;</script></head>\n"
         "<body>  <!-- a comment -->\n<p>dupcrcword   in a\npage</p>\n<style>p {}</style></body></html>\n")


def page(title, word):
    return "<html><head><title>%s</title></head><body><p>%s here</p></body></html>\n" % (title, word)


def build(site):
    def put(rel, data):
        path = os.path.join(site, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)

    put("notes.xyz", "detectxyzword in a text file of an unlisted extension\n")
    put("report.dat", ms.pdf("detectpdfword"))
    put("bundle.pkg", ms.zip_archive([("inner.txt", b"detectpkgword inside\n")]))
    put("dup1.html", DUP_A)
    put("dup2.html", DUP_B)
    put("same1.pdf", ms.pdf("twinpdfword"))
    put("same2.pdf", ms.pdf("twinpdfword"))
    put("exact.pdf", ms.pdf("exactsizeword", pad_to=MAX_FILE))
    put("setup.exe", bytes(range(256)) * 8)
    put("setup.exe.desc", '<title>Setup program</title>\n<meta name="description" content="descsideword installer">\n')
    put("press/release.html", page("Press release", "pressword"))
    put("guides/howto.html", page("How to", "guideword"))
    put("thumbed.html", page("With thumbnail", "thumbedword"))
    put("thumbs/tn_thumbed.jpg", b"\xff\xd8\xff\xe0")
    put("bare.html", page("Without thumbnail", "bareword"))
    put("damaged.doc", b"not a word document at all " * 20)
    put("thumbs/tn_damaged.jpg", b"\xff\xd8\xff\xe1")
    put("broken.doc", b"not a word document either " * 20)


class Detect(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = temp_folder(cls, "vesk_detect_")
        cls.site, cls.out = run_folders(cls.tmp)
        build(cls.site)
        config = os.path.join(cls.tmp, "detect.vcfg")
        results_site.write_config(EXAMPLE, config, cls.site, cls.out)
        engine_run.replace_extensions(config, EXTENSIONS, EXTRA)
        result = results_site.run_engine(ENGINE, cls.tmp, config)
        cls.log = result.stdout.decode("utf-8", "replace")
        cls.lines = engine_run.log_lines(result)
        if result.returncode != 0 or not os.path.exists(os.path.join(cls.out, "settings.vdat")):
            raise RuntimeError("engine run failed (%d):\n%s" % (result.returncode, cls.log[-4000:]))
        cls.path = cls.out

    def search(self, query, **params):
        r = run_cgi(SEARCH, self, query=urllib.parse.urlencode(dict(vesk_query=query, vesk_xml=1, **params)))
        self.assertEqual(r.status, 0, r.stderr)
        return re.findall(r"<title>(.*?)</title>\n<link>(.*?)</link>", r.text)

    def found(self, word, rel, title=None, **params):
        results = self.search(word, **params)
        self.assertEqual([link for _, link in results], [BASE + rel], (word, results, self.log[-3000:]))
        if title is not None:
            self.assertEqual(results[0][0], title)

    def page_line(self, rel):
        with open(os.path.join(self.out, "vesk_pagedata.vdat"), "rb") as f:
            lines = [l.decode("utf-8", "replace") for l in f.read().splitlines()]
        hits = [l for l in lines if l.startswith(BASE + rel + "|")]
        self.assertEqual(len(hits), 1, (rel, lines))
        return hits[0]

    def count(self, text):
        return sum(1 for line in self.lines if text in line)

    def test_unlisted_extensions_are_typed_by_content(self):
        self.found("detectxyzword", "notes.xyz")
        self.found("detectpdfword", "report.dat")
        results = self.search("detectpkgword")
        self.assertEqual(len(results), 1, (results, self.log[-3000:]))
        self.assertTrue(results[0][1].endswith("bundle.pkg#inner.txt"), results)

    def test_pages_differing_in_white_space_comments_and_scripts_are_one(self):
        self.assertEqual(len(self.search("dupcrcword")), 1)
        self.assertEqual(self.count("Skipping %s/dup2.html (Identical page found: CRC signature matched)"
                                    % self.site), 1)
        self.assertEqual(self.count("(Identical page found: CRC signature matched)"), 2)  # and same2.pdf

    def test_identical_binary_skipped_before_conversion(self):
        self.found("twinpdfword", "same1.pdf")
        skip = "Skipping %s/same2.pdf (Identical page found: CRC signature matched)" % self.site
        self.assertEqual(self.count(skip), 1)
        index = next(i for i, line in enumerate(self.lines) if skip in line)
        earlier = [line for line in self.lines[:index] if "same2.pdf" in line]
        self.assertFalse([line for line in earlier if "Processing PDF file" in line], earlier)

    def test_file_of_exactly_the_limit_is_not_checked_and_goes_on(self):
        self.assertEqual(self.count("CRC check skipped. Maximum file size limit exceeded by %s/exact.pdf "
                                    "(check configuration settings)" % self.site), 1)
        self.assertIn("Indexing completed", self.log)

    def test_binary_file_takes_its_side_file(self):
        # The side file itself is a file of an unlisted extension too, and so
        # a page of its own in this run.
        results = self.search("descsideword")
        self.assertIn(("Setup program", BASE + "setup.exe"), results)

    def test_categories_from_the_path(self):
        self.found("pressword", "press/release.html", vesk_cat=0)
        self.assertEqual(self.search("pressword", vesk_cat=1), [])
        self.found("guideword", "guides/howto.html", vesk_cat=1)

    def test_thumbnails_when_they_exist(self):
        cases = [("thumbed.html", BASE + "thumbs/tn_thumbed.jpg"), ("bare.html", None),
                 ("damaged.doc", BASE + "thumbs/tn_damaged.jpg"), ("broken.doc", None)]
        for rel, thumb in cases:
            with self.subTest(rel):
                line = self.page_line(rel)
                if thumb is None:
                    self.assertNotIn("tn_", line)
                    self.assertEqual(self.count("Thumbnail not found: %s/thumbs/tn_%s.jpg"
                                                % (self.site, rel.split(".")[0])), 1)
                else:
                    self.assertIn(thumb, line)


if __name__ == "__main__":
    e2e_main.main(globals(), "engine", "search", "example")
