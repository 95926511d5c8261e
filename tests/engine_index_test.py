"""An index folder written by the real engine (an offline run over
tests/fixtures/search/engine_site) is loaded by the search program's readers
without error, and every page reads back as the engine wrote it: the index
probe's view equals an independent decoding of the files.

usage: engine_index_test.py ENGINE EXAMPLE_VCFG SITE PROBE
"""
import os
import shutil
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
sys.path.insert(0, HERE)
from cgi_harness import run_cgi  # noqa: E402
from index_fixture import read_pages  # noqa: E402
from offline_run_test import log_lines, run_engine, write_config  # noqa: E402
from temp_folder import TempFolder  # noqa: E402

ENGINE = EXAMPLE = SITE = PROBE = None


class EngineIndex(unittest.TestCase):
    def test_every_page_reads_back(self):
        with TempFolder("vesk_engine_index_") as tmp:
            site = os.path.join(tmp, "site")
            out = os.path.join(tmp, "out")
            shutil.copytree(SITE, site)
            os.makedirs(out)
            config = os.path.join(tmp, "site.vcfg")
            write_config(EXAMPLE, config, site, out, "http://www.example.com/site")
            result = run_engine(ENGINE, tmp, config)
            lines = log_lines(result)
            self.assertEqual(result.returncode, 0, "\n".join(lines))
            self.assertTrue(os.path.exists(os.path.join(out, "vesk_dictionary.vdat")), "\n".join(lines))

            r = run_cgi(PROBE, None, argv0=os.path.join(out, "search.cgi"), query="")
            self.assertEqual(r.status, 0, r.stderr)
            self.assertNotIn("failed=", r.text)
            f = r.fields()
            pages = read_pages(out)
            self.assertEqual(int(f["pages"]), len(pages))
            for i, (url, title, desc, image, size, date, boost, ftype) in enumerate(pages):
                with self.subTest(page=i, url=url):
                    got = f["page.%d" % i].split("|")
                    self.assertEqual(got[:8], [url, title, desc, image, str(size), str(date), str(boost),
                                               str(ftype)])
            # And as the files are: size, modification time, HTML or text.
            by_url = {p[0]: p for p in pages}
            expected = {"index.html": ("Welcome home", "The start page", 0),
                        "docs/guide.html": ("Travel guide &#38; map", "How to &#124; travel", 0),
                        "notes.txt": ("notes.txt", "", 1)}
            for name, (title, desc, ftype) in expected.items():
                with self.subTest(name=name):
                    st = os.stat(os.path.join(site, name))
                    _url, t, d, _image, size, date, _boost, ft = by_url["http://www.example.com/site/" + name]
                    self.assertEqual((t, d, size, date, ft), (title, desc, st.st_size, int(st.st_mtime), ftype))
            # Words the pages hold are in the dictionary with word-map rows.
            words = {v.split("|")[0] for k, v in f.items() if k.startswith("dict.")}
            self.assertTrue({"station", "ticket"} <= words, sorted(words))
            self.assertNotIn("(error)", r.text)


if __name__ == "__main__":
    ENGINE, EXAMPLE, SITE, PROBE = sys.argv[1:5]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
