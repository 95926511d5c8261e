"""End-to-end tests of the search program's entry road: the data folder,
the settings file, the form data and the request parameters."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
from cgi_harness import DataFolder, run_cgi  # noqa: E402

SEARCH = PROBE = FIXTURES = None

HEADER = "Content-type: text/html\n\n"
INVALID = ("Unable to load settings.vdat file.<br />The file appears to be "
           "invalid and may have been corrupted.")
MISSING_TEXT = ("Error: Missing text in the settings.vdat file. Check that your "
                "VLANG file is valid if you have modified it.<br />\n")


def basic_with(old, new):
    with open(os.path.join(FIXTURES, "basic", "settings.vdat"), encoding="utf-8") as f:
        text = f.read()
    assert old in text, old
    return text.replace(old, new)


class Settings(unittest.TestCase):
    def test_missing_file_gives_the_header_and_one_message(self):
        with DataFolder(FIXTURES) as d:
            r = run_cgi(SEARCH, d, query="vesk_query=x")
            self.assertEqual(r.status, 0)
            self.assertEqual(r.text, HEADER + "Unable to open %s/settings.vdat.<br />"
                             "Check file permissions and that file exists" % d.path)

    def test_invalid_files(self):
        cases = [
            ("48 texts", basic_with('STR_FORM_DATE_BUTTON = "form date button"\n', ""),
             HEADER + MISSING_TEXT + INVALID),
            ("DictIDLen 6", basic_with("DictIDLen = 4", "DictIDLen = 6"), HEADER + INVALID),
            ("empty file", "", HEADER + MISSING_TEXT + INVALID),
            ("binary noise", bytes(range(256)) * 40, HEADER + MISSING_TEXT + INVALID),
        ]
        for what, text, expected in cases:
            with self.subTest(what), DataFolder(FIXTURES) as d:
                d.write("settings.vdat", text)
                r = run_cgi(SEARCH, d, query="vesk_query=x")
                self.assertEqual(r.status, 0)
                self.assertEqual(r.text, expected)

    def test_valid_settings_reach_the_query_header(self):
        with DataFolder(FIXTURES, "basic") as d:
            r = run_cgi(SEARCH, d, query="vesk_query=x")
            self.assertEqual(r.status, 0)
            self.assertTrue(r.text.startswith("Content-type: text/html; charset=UTF-8\n\n"), r.text)
            r = run_cgi(SEARCH, d, query="vesk_query=x&vesk_xml=1")
            self.assertTrue(r.text.startswith("Content-type: text/xml; charset=UTF-8\n\n"), r.text)


class FormData(unittest.TestCase):
    def test_refused_form_data_ends_with_status_1(self):
        cases = [
            ("negative length", dict(method="POST", body="vesk_query=x", content_length="-1"), "I/O error"),
            ("length not a number", dict(method="POST", body="vesk_query=x", content_length="12x"), "I/O error"),
            ("length over 1 MB", dict(method="POST", body="vesk_query=x", content_length="1048577"), "I/O error"),
            ("short body", dict(method="POST", body="vesk_query=x", content_length="50"), "I/O error"),
            ("other content type", dict(method="POST", body="vesk_query=x", content_type="text/plain"),
             "MIME content type error"),
            ("other method", dict(method="PUT"), "Request method error"),
            ("no method", dict(method=None), "Request method error"),
        ]
        with DataFolder(FIXTURES, "basic") as d:
            for what, kw, message in cases:
                with self.subTest(what):
                    r = run_cgi(SEARCH, d, **kw)
                    self.assertEqual(r.status, 1)
                    self.assertEqual(r.text, HEADER + "<H3>%s</H3>\n" % message)

    def test_settings_are_read_before_the_form(self):
        # A broken settings file is reported even when the form is refused.
        with DataFolder(FIXTURES) as d:
            r = run_cgi(SEARCH, d, method="PUT")
            self.assertEqual(r.status, 0)
            self.assertIn("Unable to open", r.text)


class DataFolderRule(unittest.TestCase):
    def probe(self, folder, **kw):
        r = run_cgi(PROBE, folder, **kw)
        self.assertEqual(r.status, 0, r.text)
        self.assertTrue(r.text.startswith("probe\n"), r.text)
        return r.fields()

    def test_folder_option(self):
        with DataFolder(FIXTURES, "basic") as site, DataFolder(FIXTURES, "basic") as other, \
                DataFolder(FIXTURES) as empty:
            here = site.path
            long_folder = os.path.join(other.path, "x" * 255)
            os.mkdir(long_folder)
            fits = os.path.join(other.root, "f" * (259 - len(other.root) - 1))
            os.mkdir(fits)
            with open(os.path.join(fits, "settings.vdat"), "wb") as f:
                f.write(other.read("settings.vdat"))
            cases = [
                ("program folder", dict(query="vesk_query=x"), here),
                ("/I moves it", dict(query="vesk_query=x", args=["/I", other.path]), other.path),
                ("/i works too", dict(query="", args=["/i", other.path]), other.path),
                ("/I written with its folder", dict(args=["/I" + other.path]), here),
                ("/I as the last argument", dict(args=["/I"]), here),
                ("later option wins", dict(args=["/I", empty.path, "/I", other.path]), other.path),
                ("not a directory", dict(args=["/I", os.path.join(other.path, "settings.vdat")]), here),
                ("260 bytes or more", dict(args=["/I", long_folder]), here),
                ("259 bytes", dict(args=["/I", fits]), fits),
                # A query string without '=' becomes the arguments: never honoured.
                ("?/I+/tmp", dict(query="/I+" + other.path, args=["/I", other.path]), here),
            ]
            for what, kw, expected in cases:
                with self.subTest(what):
                    self.assertEqual(self.probe(site, **kw)["DataFolder"], expected)

    def test_program_path_without_folder_uses_the_working_folder(self):
        with DataFolder(FIXTURES, "basic") as d:
            f = self.probe(None, argv0="search.cgi", cwd=d.path, query="")
            self.assertEqual(os.path.realpath(f["DataFolder"]), os.path.realpath(d.path))
            self.assertEqual(f["ScriptName"], "search.cgi")
            f = self.probe(d, query="")
            self.assertEqual(f["ScriptName"], "search.cgi")


class RequestState(unittest.TestCase):
    def test_defaults_from_settings(self):
        with DataFolder(FIXTURES, "basic") as d:
            r = run_cgi(PROBE, d, query="", remote_addr="192.0.2.7", script_name="/cgi-bin/search.cgi")
            f = r.fields()
            expected = {
                "InitializeCGI": "1", "OutputMode": "-1001", "ClientAddress": "192.0.2.7",
                "QueryPresent": "0", "Query": "", "ResultsPerPage": "10", "PageAbsent": "1",
                "Page": "1", "AllAny": "-1001", "Sort": "2", "DefaultSort": "2",
                "Categories": "-1", "ScriptPath": "/cgi-bin/search.cgi",
                "Meta.author": "", "Meta.colour": "255",
                "LinkBase": "https://example.test/cgi-bin/search.cgi?site=docs",
                "LinkSeparator": "&amp;", "Charset": "UTF-8", "NumCats": "3",
            }
            for name, value in expected.items():
                self.assertEqual(f.get(name), value, name)

    def test_parameters(self):
        cases = [
            ("vesk_per_page=0", {"ResultsPerPage": "10"}),
            ("vesk_per_page=25&vesk_page=2", {"ResultsPerPage": "25", "Page": "2", "PageAbsent": "0"}),
            ("vesk_page=-3", {"Page": "1", "PageAbsent": "0"}),
            ("vesk_cat[]=-5", {"Categories": "-1"}),
            ("vesk_cat[]=0&vesk_cat[]=2&vesk_cat[]=3", {"Categories": "0,2"}),
            ("vesk_cat%5B%5D=1", {"Categories": "1"}),
            ("vesk_cat=5", {"Categories": "-1"}),
            ("vesk_query=caf%C3%A9+bar&vesk_and=1&vesk_sort=1", {"Query": "café bar", "QueryPresent": "1",
                                                                 "AllAny": "1", "Sort": "1"}),
            ("vesk%5Fquery=x", {"Query": "x", "QueryPresent": "1"}),
            ("vesk_ac=1&vesk_query=ab", {"AutoComplete": "1"}),
            ("vesk_datefrom=01/02/2024&vesk_dateto=01/02/20241", {"DateFrom": "01/02/2024", "DateTo": ""}),
            ("colour[]=2&colour[]=-1&colour[]=300&author=J+Doe", {"Meta.colour": "2,255", "Meta.author": "J Doe"}),
            ("masternode=1&vesk_xml=1", {"SettingsList": "1", "OutputMode": "1"}),
        ]
        with DataFolder(FIXTURES, "basic") as d:
            for query, expected in cases:
                with self.subTest(query):
                    f = run_cgi(PROBE, d, query=query).fields()
                    for name, value in expected.items():
                        self.assertEqual(f.get(name), value, name)

    def test_post_body(self):
        with DataFolder(FIXTURES, "basic") as d:
            f = run_cgi(PROBE, d, method="POST", body="vesk_query=a+b&vesk_page=3").fields()
            self.assertEqual((f["Query"], f["Page"], f["ClientAddress"]), ("a b", "3", "unknown"))
            f = run_cgi(PROBE, d, method="POST", body="vesk_query=a", content_length="0").fields()
            self.assertEqual((f["InitializeCGI"], f["QueryPresent"]), ("1", "0"))


if __name__ == "__main__":
    _args, rest = e2e_main.parse(globals(), "search", "probe", "fixtures")
    if rest == ["DataFolder"]:
        rest = ["DataFolderRule"]
    e2e_main.run_tests(rest)
