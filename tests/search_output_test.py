"""End-to-end tests of the search program's output: the template and its
markers, the inlined scripts, the search form and the RSS document."""
import os
import re
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
from cgi_harness import DataFolder, run_cgi  # noqa: E402

SEARCH = FIXTURES = None
HEADER = "Content-type: text/html; charset=UTF-8\n\n"
SECTIONS = ["FORMSTART", "FORMEND", "SEARCHBOX", "SEARCHBUTTON", "RESULTSPERPAGE", "MATCHOPTIONS",
            "CATEGORIES", "CUSTOMMETAOPTIONS", "HEADING", "SUMMARY", "SUGGESTION", "PAGESCOUNT",
            "SORTING", "SEARCHTIME", "RECOMMENDED", "PAGENUMBERS", "CATSUMMARY", "JAVASCRIPTS",
            "DATERANGE"]
NS = {"opensearch": "http://a9.com/-/spec/opensearch/1.1/",
      "atom": "http://www.w3.org/2005/Atom"}


def settings(**changes):
    """The basic fixture's settings with keys replaced or added."""
    with open(os.path.join(FIXTURES, "basic", "settings.vdat"), encoding="utf-8") as f:
        text = f.read()
    for key, value in changes.items():
        line = "%s = %s" % (key, value)
        text, n = re.subn(r"(?m)^%s = .*$" % key, line.replace("\\", "\\\\"), text)
        if n == 0:
            text += line + "\n"
    return text


def page(template, query="vesk_query=bus", files=None, **changes):
    """The body of one HTML request over the template."""
    with DataFolder(FIXTURES, "basic") as d:
        d.write("settings.vdat", settings(**changes))
        if template is not None:
            d.write("search_template.html", template)
        for name, data in (files or {}).items():
            d.write(name, data)
        r = run_cgi(SEARCH, d, query=query, script_name="/cgi-bin/search.cgi")
        assert r.status == 0, r.stderr
        assert r.text.startswith(HEADER), r.text[:200]
        return r.text[len(HEADER):]


def form_section(body, name):
    """A section's text as a marker-per-line template shows it."""
    m = re.search(r"\[%s\](.*?)\[/%s\]" % (name, name), body, re.S)
    assert m, name
    return m.group(1)


class Template(unittest.TestCase):
    def test_every_section_marker_is_replaced(self):
        template = "".join("[%s]<!--VESK_SHOW_%s-->[/%s]\n" % (s, s, s) for s in SECTIONS)
        body = page(template)
        self.assertNotIn("<!--VESK", body.replace("<!--Vesk Search Engine", ""))
        self.assertTrue(form_section(body, "FORMSTART").startswith(
            '<form method="get" action="https://example.test/cgi-bin/search.cgi?site=docs"'))
        self.assertEqual(form_section(body, "FORMEND"), "</form>\n")
        self.assertIn('value="bus"', form_section(body, "SEARCHBOX"))
        self.assertIn('<input type="submit"', form_section(body, "SEARCHBUTTON"))
        self.assertTrue(form_section(body, "SUMMARY").startswith('<div class="summary">'))

    def test_marker_rules(self):
        cases = [
            ("<p><!--VESK_SHOW_FORMEND--> and <!--VESK_SHOW_FORMEND--></p>\n",
             "<p></form>\n and </form>\n</p>\n"),
            ("<!--VESKUNKNOWN--><!--VESK_SHOW_FORMEND-->\n",
             "<!--VESKUNKNOWN--><!--VESK_SHOW_FORMEND-->\n"),
            ("<!--vesk_show_formend-->\n", "<!--vesk_show_formend-->\n"),
            ("a<!--VESK_SHOW_FORMEND-->b<!--VESKX-->c<!--VESK_SHOW_FORMEND-->\n",
             "a</form>\nb<!--VESKX-->c<!--VESK_SHOW_FORMEND-->\n"),
            ("q=<!--VESK_SHOW_QUERY-->.", "q=bus."),  # last piece without a line break
            ("<!-- VESK_SHOW_FORMEND -->", "<!-- VESK_SHOW_FORMEND -->"),
        ]
        for template, expected in cases:
            with self.subTest(template):
                self.assertEqual(page(template), expected)

    def test_whole_page_markers(self):
        body = page("<!--VESK_SHOW_RESULTS-->|<!--VESK_SHOW_SEARCHFORM-->|<!--VESKSEARCH-->")
        results, form, whole = body.split("|")
        self.assertTrue(results.startswith("<!--Vesk Search Engine Version 7.1 (1004 for Linux) 64-bit-->\n"),
                        results)
        self.assertIn('<div class="results">', results)
        self.assertTrue(form.startswith("<form "), form)
        self.assertTrue(form.endswith("</form>\n"), form)
        # The form, then the heading and summaries, then the results.
        self.assertTrue(whole.startswith(form + '<div class="searchheading">'), whole[:200])
        self.assertIn(results, whole)

    def test_marker_split_across_pieces_is_not_recognised(self):
        head = "x" * 1020
        body = page(head + "<!--VESK_SHOW_FORMEND-->\n<!--VESK_SHOW_FORMEND-->\n")
        self.assertEqual(body, head + "<!--VESK_SHOW_FORMEND-->\n</form>\n\n")

    def test_missing_template(self):
        self.assertEqual(page(None), "Error: Could not open template file.")

    def test_query_is_shown_escaped(self):
        body = page("<!--VESK_SHOW_QUERY-->", query="vesk_query=%22%3E%3Cb%3E%27%26")
        # The shown query is the normalised one: the apostrophe and the
        # ampersand separate words, and the blanks they leave are trimmed.
        self.assertEqual(body, "&#34;&#62;&#60;b&#62;")
        body = page("<!--VESK_SHOW_QUERY-->", query="vesk_query=")
        self.assertEqual(body, "")


class Includes(unittest.TestCase):
    FILES = {"vesk_autocomplete.js": "/*AC JS*/\n", "vesk_autocomplete.css": "/*AC CSS*/\n",
             "vesk_datepicker.js": "/*DP JS*/\n", "vesk_datepicker.css": "/*DP CSS*/\n"}
    AC_BLOCK = ('<script language="javascript" type="text/javascript">\n'
                'var VeskAutoComplete_URL = "/cgi-bin/search.cgi?vesk_ac=1";\n'
                "/*AC JS*/\n"
                "if (window.addEventListener) window.addEventListener('load', "
                "function() { VeskAutoComplete_OnLoad('vesk_searchbox');}, false);"
                " else if (window.attachEvent) window.attachEvent('onload', "
                "function() { VeskAutoComplete_OnLoad('vesk_searchbox');});"
                " else window['onload'] = function() { VeskAutoComplete_OnLoad('vesk_searchbox');}"
                "</script>\n<style>\n/*AC CSS*/\n</style>\n")
    DP_BLOCK = ('<style>\n/*DP CSS*/\n</style>\n<script language="javascript" type="text/javascript">\n'
                "/*DP JS*/\n</script>\n")

    def test_scripts_go_before_the_head_end(self):
        template = "<html><head>\n<title>t</title></head><body>\n</body>\n"
        self.assertEqual(page(template, files=self.FILES, UseAutoComplete=1),
                         "<html><head>\n" + self.AC_BLOCK + "<title>t</title></head><body>\n</body>\n")
        self.assertEqual(page(template, files=self.FILES, UseAutoComplete=1, DateRangeSearch=1)
                         .count("/*DP JS*/"), 1)
        body = page(template, files=self.FILES, UseAutoComplete=1, DateRangeSearch=1)
        self.assertTrue(body.startswith("<html><head>\n" + self.AC_BLOCK + self.DP_BLOCK), body)

    def test_without_head_end_they_come_last(self):
        self.assertEqual(page("<body>\n</body>", files=self.FILES, DateRangeSearch=1).split("</body>")[1],
                         self.DP_BLOCK)

    def test_both_options_off(self):
        template = "<head></head>\n"
        self.assertEqual(page(template, files=self.FILES), template)

    def test_missing_file_leaves_its_error_line(self):
        files = dict(self.FILES)
        del files["vesk_datepicker.css"]
        body = page("</head>", files=files, DateRangeSearch=1)
        self.assertEqual(body, "<style>\nError: Failed to include file: vesk_datepicker.css\n<br \\></style>\n"
                         '<script language="javascript" type="text/javascript">\n/*DP JS*/\n</script>\n</head>')


class Form(unittest.TestCase):
    def test_search_box_value_is_always_escaped(self):
        quotes = "%22" * 2085
        body = page("<!--VESK_SHOW_SEARCHBOX-->", query="vesk_query=" + quotes)
        value = re.search(r'value="([^"]*)" id="vesk_searchbox"', body)
        self.assertIsNotNone(value, body[:300])
        self.assertTrue(value.group(1).startswith("&#34;&#34;"))
        self.assertNotIn('"', value.group(1))
        body = page("<!--VESK_SHOW_SEARCHBOX-->", query="vesk_query=%22%3E%3Cscript%3E")
        self.assertIn('value="&#34;&#62;&#60;script&#62;"', body)

    def test_basic_form_has_hidden_fields(self):
        body = page("<!--VESK_SHOW_FORMSTART--><!--VESK_SHOW_RESULTSPERPAGE-->", FormFormat=1,
                    query="vesk_query=bus&vesk_per_page=20&vesk_and=0&vesk_sort=1")
        self.assertEqual(body, '<form method="get" action="https://example.test/cgi-bin/search.cgi?site=docs"'
                         ' class="vesk_searchform">\n'
                         '<input type="hidden" name="vesk_per_page" value="20" />\n'
                         '<input type="hidden" name="vesk_and" value="0" />\n'
                         '<input type="hidden" name="vesk_sort" value="1" />\n'
                         '<input type="hidden" name="vesk_xml" value="0" />\n')

    def test_advanced_form_choices(self):
        body = page("<!--VESK_SHOW_RESULTSPERPAGE--><!--VESK_SHOW_MATCHOPTIONS--><!--VESK_SHOW_CATEGORIES-->",
                    query="vesk_query=bus&vesk_per_page=50&vesk_and=0&vesk_cat[]=1", SearchMultiCats=0)
        self.assertIn("<option selected=\"selected\">50</option>", body)
        self.assertIn('id="vesk_match_any" name="vesk_and" value="0" checked="checked" />', body)
        self.assertIn('<option value="1" selected="selected">Products</option>', body)
        self.assertIn('<select name="vesk_cat[]" id="vesk_cat">', body)

    def test_meta_field_inputs(self):
        body = page("<!--VESK_SHOW_CUSTOMMETAOPTIONS-->", query="vesk_query=a&colour=1&author=%22x%3C")
        self.assertIn('name="author" size="20" value="&#34;x&#60;" class="vesk_metaform_text" />', body)
        self.assertIn('<option value="-1">form category all</option><option value="0">red</option>'
                      '<option value="1" selected="selected">green</option>', body)
        self.assertTrue(body.startswith('<span class="vesk_metaform">\n'))
        self.assertTrue(body.endswith("</span>\n"))

    def test_date_range_inputs(self):
        body = page("<!--VESK_SHOW_DATERANGE-->", DateRangeSearch=1, DateRangeFormat=1,
                    query="vesk_query=bus&vesk_datefrom=01%2F02%2F2020", files=Includes.FILES)
        self.assertIn('<input id="vesk_datefrom" name="vesk_datefrom" value="01/02/2020">', body)
        self.assertIn("displayDatePicker('vesk_dateto', false, 'mdy');", body)

    def test_no_form_without_form_format(self):
        self.assertEqual(page("[<!--VESK_SHOW_SEARCHFORM-->]", FormFormat=0), "[]")


class Rss(unittest.TestCase):
    def rss(self, query, **changes):
        with DataFolder(FIXTURES, "basic") as d:
            d.write("settings.vdat", settings(**changes))
            d.write("search_template.html", "TEMPLATE<!--VESKSEARCH-->")
            r = run_cgi(SEARCH, d, query=query)
            self.assertEqual(r.status, 0)
            return r.text

    def test_feed_is_well_formed_with_open_search_elements(self):
        text = self.rss("vesk_query=bus&vesk_xml=1", XMLOpenSearchDescURL='"https://example.test/os.xml"',
                        XMLXSLTURL='"https://example.test/r.xsl"')
        head, body = text.split("\n\n", 1)
        self.assertEqual(head, "Content-type: text/xml; charset=UTF-8")
        self.assertNotIn("TEMPLATE", body)
        self.assertTrue(body.endswith("</channel>\n</rss>"))
        root = ET.fromstring(body.encode("utf-8"))
        self.assertEqual(root.tag, "rss")
        self.assertEqual(root.get("version"), "2.0")
        channel = root.find("channel")
        self.assertEqual(channel.findtext("title"), "Example search")
        self.assertEqual(channel.findtext("description"), 'Results from the "docs" site')
        self.assertEqual(channel.findtext("link"), "https://example.test/")
        link = channel.find("opensearch:link", NS)
        self.assertEqual(link.get("href"), "https://example.test/os.xml")
        self.assertEqual(link.get("type"), "application/opensearchdescription+xml")
        for prefix in ("opensearch", "atom", "vesk"):
            self.assertIn('xmlns:%s="' % prefix, body.splitlines()[3])
        self.assertIn('<?xml-stylesheet type="text/xsl" href="https://example.test/r.xsl"?>', body)

    def test_settings_list_for_the_master_node(self):
        body = self.rss("vesk_query=bus&vesk_xml=1&masternode=1", UseCats=0, MapAccents=0)
        root = ET.fromstring(body.split("\n\n", 1)[1].encode("utf-8"))
        vesk_ns = re.search(r'xmlns:vesk="([^"]+)"', body).group(1)
        names = [e.get("name") for e in root.iter("{%s}setting" % vesk_ns)]
        self.assertEqual(len(names), 37)
        self.assertEqual(names[:3], ["UseUTF8", "MinWordLen", "Highlighting"])
        self.assertEqual(names[-2:], ["XMLHighlight", "MapAccents"])
        self.assertEqual(list(root.iter("{%s}category" % vesk_ns)), [])

    def test_use_xml_setting_chooses_the_feed(self):
        body = self.rss("vesk_query=bus", UseXML=1)
        self.assertTrue(body.startswith("Content-type: text/xml; charset=UTF-8\n\n<?xml"), body[:100])
        ET.fromstring(body.split("\n\n", 1)[1].encode("utf-8"))


if __name__ == "__main__":
    e2e_main.main(globals(), "search", "fixtures")
