"""Requests from the edges of what a browser or a robot sends: every feed
answer parses as XML, the request edges of CGI are honoured, and damaged
index files are reported instead of searched quietly."""
import os
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
from cgi_harness import DataFolder, run_cgi  # noqa: E402
from index_fixture import Index  # noqa: E402

SEARCH = FIXTURES = None


def index(**settings):
    ix = Index()
    ix.settings.update({"UseStemming": 0, "UseAutoComplete": 1})
    ix.settings.update(settings)
    ix.page("https://a.example/0", "Apple pie", desc="Fruit &#38; more")
    ix.page("https://a.example/1", "Apple tart")
    ix.word("apple", hits=[(0, 5, 0x20, 0), (1, 4, 0x20, 0)])
    return ix


def request(ix, query=None, files=None, **kw):
    with DataFolder(FIXTURES) as d:
        ix.write(d.path, FIXTURES)
        d.write("search_template.html", "<html><body>\n<!--VESKSEARCH-->\n</body></html>\n")
        d.write("vesk_autocomplete.vdat", "apple\napple pie\n")
        for name, data in (files or {}).items():
            d.write(name, data)
        return run_cgi(SEARCH, d, query=query, **kw)


def body(r):
    head, _, rest = r.stdout.partition(b"\n\n")
    return head.decode(), rest


class Feeds(unittest.TestCase):
    def test_every_feed_answer_parses(self):
        plain = index()
        admin = index(XMLTitle='"Tom & Jerry <b>"', XMLDesc='"a < b & c"', XMLURL='"https://x.example/?a=1&b=2"',
                      XMLXSLTURL='"https://x.example/s.xsl?a=1&b=2"')
        cases = [
            ("mode 1", plain, "vesk_query=apple&vesk_xml=1"),
            ("mode 2", plain, "vesk_query=apple&vesk_xml=2"),
            ("mode -1", plain, "vesk_query=apple&vesk_xml=-1"),
            ("control bytes", plain, "vesk_query=apple%01%0B%1F%7F&vesk_xml=1"),
            ("invalid UTF-8", plain, "vesk_query=apple%C3%28%FF%ED%A0%80&vesk_xml=1"),
            ("no results with odd bytes", plain, "vesk_query=%E2%82%28zz%08&vesk_xml=1"),
            ("settings list", plain, "vesk_query=apple&vesk_xml=1&masternode=1"),
            ("administrator texts", admin, "vesk_query=apple&vesk_xml=1"),
        ]
        for what, ix, query in cases:
            with self.subTest(what):
                r = request(ix, query)
                head, rest = body(r)
                self.assertIn("text/xml", head)
                root = ET.fromstring(rest)
                self.assertEqual(root.tag, "rss")
        r = request(admin, "vesk_query=apple&vesk_xml=1")
        channel = ET.fromstring(body(r)[1]).find("channel")
        self.assertEqual(channel.findtext("title"), "Tom & Jerry <b>")
        self.assertEqual(channel.findtext("link"), "https://x.example/?a=1&b=2")

    def test_stored_fields_that_xml_forbids(self):
        # A Latin-1 title (bytes that are no UTF-8), non-characters, control
        # bytes and a lone surrogate in the stored page fields.
        ix = Index()
        ix.settings.update({"UseStemming": 0})
        ix.page("https://a.example/0", "Caf\u00e9 au lait", desc="Bell \u0007 and tab\there")
        ix.page("https://a.example/1", "Odd \ufffe\uffff title", desc="x")
        ix.word("apple", hits=[(0, 5, 0x20, 0), (1, 4, 0x20, 0)])
        data = ix.files()["vesk_pagedata.vdat"]
        # Same length, so the page info offsets still hold: é becomes two Latin-1 bytes.
        data = data.replace("Caf\u00e9".encode(), b"Caf\xe9\xe9").replace(b"x\n", b"\xed\n")
        with DataFolder(FIXTURES) as d:
            ix.write(d.path, FIXTURES, replace={"vesk_pagedata.vdat": data})
            d.write("search_template.html", "<html><body>\n<!--VESKSEARCH-->\n</body></html>\n")
            for query in ("vesk_query=apple&vesk_xml=1", "vesk_query=%EF%BF%BE&vesk_xml=1",
                          "vesk_query=apple+%EF%BF%BF%EF%BF%BE&vesk_xml=1"):
                with self.subTest(query=query):
                    head, rest = body(run_cgi(SEARCH, d, query=query))
                    self.assertIn("text/xml", head)
                    root = ET.fromstring(rest)
                    self.assertEqual(root.tag, "rss")
            root = ET.fromstring(body(run_cgi(SEARCH, d, query="vesk_query=apple&vesk_xml=1"))[1])
            titles = [item.findtext("title") for item in root.iter("item")]
            self.assertEqual(titles, ["Caf\ufffd\ufffd au lait", "Odd  title"])
            self.assertEqual(root.find("channel/item/description").text, "Bell  and tab\there")
        # The same index as HTML keeps its bytes as they are.
        with DataFolder(FIXTURES) as d:
            ix.write(d.path, FIXTURES, replace={"vesk_pagedata.vdat": data})
            d.write("search_template.html", "<html><body>\n<!--VESKSEARCH-->\n</body></html>\n")
            self.assertIn(b"Caf\xe9\xe9", run_cgi(SEARCH, d, query="vesk_query=apple").stdout)

    def test_autocomplete_with_xml_answers_the_list(self):
        ix = index()
        plain = request(ix, "vesk_query=app&vesk_ac=1")
        with_xml = request(ix, "vesk_query=app&vesk_ac=1&vesk_xml=1")
        self.assertEqual(with_xml.stdout, plain.stdout)
        self.assertNotIn(b"text/xml", with_xml.stdout)


class RequestEdges(unittest.TestCase):
    def test_form_content_type_with_parameters_and_any_case(self):
        ix = index()
        for content_type in ("application/x-www-form-urlencoded; charset=UTF-8",
                             "Application/X-WWW-Form-URLencoded", " application/x-www-form-urlencoded ;x=1"):
            with self.subTest(content_type):
                r = request(ix, method="POST", body="vesk_query=apple", content_type=content_type)
                self.assertEqual(r.status, 0, r.text)
                self.assertIn("https://a.example/0", r.text)

    def test_head_is_answered_like_get_without_a_body(self):
        ix = index()
        get = request(ix, "vesk_query=apple")
        head = request(ix, "vesk_query=apple", method="HEAD")
        self.assertEqual(head.status, 0)
        self.assertEqual(head.text, get.text.split("\n\n", 1)[0] + "\n\n")

    def test_script_name_stays_inside_its_script_string(self):
        ix = index()
        r = request(ix, "vesk_query=apple", script_name='/s.cgi";alert(1);//</script><script>x="')
        self.assertNotIn('";alert(1)', r.text)
        self.assertNotIn("</script><script>x", r.text)
        self.assertIn("var VeskAutoComplete_URL = \"/s.cgi\\x22;alert(1);//\\x3C/script\\x3E", r.text)


class DamagedFiles(unittest.TestCase):
    def test_files_too_short_for_their_settings_are_reported(self):
        ix = index()
        cases = [("empty dictionary", "vesk_dictionary.vdat", "does not match NumKeywords"),
                 ("empty page info", "vesk_pageinfo.vdat", None)]
        for what, name, text in cases:
            with self.subTest(what):
                r = request(ix, "vesk_query=apple", files={name: b""})
                self.assertNotIn("Apple pie", r.text)
                self.assertNotIn("No results", r.text)
                if text:
                    self.assertIn(text, r.text)


if __name__ == "__main__":
    e2e_main.main(globals(), "search", "fixtures")
