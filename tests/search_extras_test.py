"""End-to-end tests of the search program's recommended links, spelling
suggestions, autocomplete answer and search log, each over an index folder
written by tests/lib/index_fixture.py."""
import json
import os
import re
import subprocess
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
from cgi_harness import DataFolder, run_cgi  # noqa: E402
from index_fixture import Index  # noqa: E402
from search_log import read_log_line  # noqa: E402

SEARCH = FIXTURES = SCRIPT = NODE = None
TEMPLATE = "<html><head></head><body>[REC]<!--VESK_SHOW_RECOMMENDED-->[SUG]<!--VESK_SHOW_SUGGESTION-->[END]</body></html>"
LONG_KEYWORD = "k" * 300


def sample():
    """Three pages; words whose spelling keys are APL, KLR, NNT and KRSN."""
    ix = Index()
    ix.page("https://example.test/a.html", "Alpha page", "About alpha", "", size=1, date=1, cats=(0,))
    ix.page("https://example.test/b.pdf", "Beta", "", "", size=1, date=1, cats=(1,))
    ix.page("https://example.test/c.txt", "Gamma", "Third", "", size=1, date=1)
    ix.word("apple", ["Apple"], hits=[(0, 5, 0x80, 0)])       # 166
    ix.word("colour", hits=[(1, 5, 0x80, 0)])                 # 167
    ix.word("color", hits=[(1, 5, 0x80, 0)])                  # 168
    ix.word("collar", hits=[(2, 5, 0x80, 0)])                 # 169
    ix.word("ñandú", ["Ñandú"], hits=[(2, 5, 0x80, 0)])       # 170
    ix.word("garçon", hits=[(2, 5, 0x80, 0)])                 # 171
    ix.tokens([(166, 0), (0, 0)])
    ix.settings.update(UseStemming=0, Spelling=0, Recommended=0, Logging=0)
    return ix


def request(query, files=None, logs=True, **settings):
    """One request over the sample index; answers (response, log bytes or None)."""
    ix = sample()
    ix.settings.update(settings)
    with DataFolder(FIXTURES) as d:
        ix.write(d.path, FIXTURES, replace=files)
        d.write("search_template.html", TEMPLATE)
        if logs:
            os.mkdir(os.path.join(d.path, "logs"))
        r = run_cgi(SEARCH, d, query=query, remote_addr="10.0.0.1")
        log = os.path.join(d.path, "logs", "searches.log")
        data = open(log, "rb").read() if os.path.exists(log) else None
        return r, data


def q(text, **params):
    return urllib.parse.urlencode(dict(vesk_query=text, **params))


def between(text, start, end):
    a = text.index(start) + len(start)
    return text[a:text.index(end, a)]


# ---- Recommended links -------------------------------------------------------

RECOMMENDED = ("apple 0\n"
               "applesauce 0\n"
               "colo*r 1\n"
               "three word key 2\n"
               "pear,plum 2\n"
               "nospace\n"
               " 1\n"
               + LONG_KEYWORD + " 0\n").encode()


def recommended(query, xml=True, **settings):
    params = dict(vesk_xml=1) if xml else {}
    values = dict(Recommended=1, NumRecommended=RECOMMENDED.count(b"\n"), RecommendedMax=5, GotoHighlight=0)
    values.update(settings)
    r, _ = request(q(query, **params), files={"vesk_recommended.vdat": RECOMMENDED}, **values)
    return r.text


def xml_links(text):
    return [between(block, "<link>", "</link>") for block in text.split("<vesk:recommended>")[1:]]


class Recommended(unittest.TestCase):
    def test_keywords_by_word_pattern_and_whole_query(self):
        a, b, c = ("https://example.test/%s" % n for n in ("a.html", "b.pdf", "c.txt"))
        cases = [
            ("apple", [a]),            # exact keyword
            ("colour", [b]),           # keyword pattern colo*r
            ("app*", [a]),             # query pattern; two keywords of one link show it once
            ("three word key", [c]),   # the whole query against a keyword with spaces
            ("plum", [c]),             # one part of a comma-separated keyword
            ("word", []),
            (LONG_KEYWORD, [a]),       # a keyword longer than a line buffer stays whole
            (LONG_KEYWORD[:256], []),  # and is not cut into a shorter one
            ("nospace", []),
        ]
        for query, links in cases:
            self.assertEqual(xml_links(recommended(query)), links, query)

    def test_xml_element(self):
        text = recommended("apple")
        self.assertIn("<vesk:recommended>\n<title>Alpha page</title>\n<link>https://example.test/a.html</link>\n"
                      "<description>About alpha</description>\n</vesk:recommended>\n", text)

    def test_html_block_heading_once_and_limit(self):
        text = recommended("apple colour", xml=False, RecommendedMax=1)
        section = between(text, "[REC]", "[SUG]")
        self.assertEqual(section.count("recommended_heading"), 1)
        self.assertEqual(section.count("recommend_block"), 1)
        self.assertTrue(section.startswith('<div class="recommended">\n<div class="recommended_heading">'
                                           'recommended</div>\n<div class="recommend_block">\n'), section)
        self.assertIn('<a href="https://example.test/a.html" target="_blank">', section)
        self.assertTrue(section.endswith('<div class="recommend_infoline">https://example.test/a.html</div>\n'
                                         '</div></div>\n'), section)
        both = between(recommended("apple colour", xml=False), "[REC]", "[SUG]")
        self.assertEqual(both.count("recommend_block"), 2)

    def test_link_targets(self):
        self.assertEqual(xml_links(recommended("apple", GotoHighlight=1)),
                         ["https://example.test/a.html?vesk_highlight=apple"])
        self.assertEqual(xml_links(recommended("colour", PdfHighlight=1)),
                         ["https://example.test/b.pdf#search=%22colour%22"])
        # The visitor's query stays text inside the link.
        self.assertEqual(xml_links(recommended("colour <b>", PdfHighlight=1)),
                         ["https://example.test/b.pdf#search=%22colour+%3Cb%3E%22"])

    def test_case_rule(self):
        self.assertEqual(xml_links(recommended("APPLE")), ["https://example.test/a.html"])
        self.assertEqual(xml_links(recommended("APPLE", ToLowerSearchWords=0)), [])

    def test_missing_file_and_bad_page(self):
        r, _ = request(q("apple"), Recommended=1, NumRecommended=5, RecommendedMax=5)
        self.assertIn("Can not find one or more of the Vesk index files.<br />", r.text)
        self.assertIn("[END]", r.text)  # the search goes on
        r, _ = request(q("apple"), files={"vesk_recommended.vdat": b"apple 7\n"},
                       Recommended=1, NumRecommended=1, RecommendedMax=5)
        self.assertIn("Error: Corrupted or invalid index files. Please re-index your and try again.", r.text)
        self.assertEqual(r.text.count("[END]"), 1)


# ---- Spelling suggestions ------------------------------------------------------

SPELLING = b"APL 166\nKLR 167 168 169\nKRSN 171\nNNT 170\n"


def suggestion(query, spelling=SPELLING, xml=False, **settings):
    values = dict(Spelling=1, SpellingWhenLessThan=2, NumSpellings=spelling.count(b"\n"))
    values.update(settings)
    params = dict(vesk_xml=1) if xml else {}
    r, _ = request(q(query, **params), files={"vesk_spelling.vdat": spelling}, **values)
    if xml:
        return r.text
    # The hint for few results shares the section; only the suggestion counts here.
    return re.sub(r'<div class="suggestion"><br />possibly get more results .*?</div>', "",
                  between(r.text, "[SUG]", "[END]"))


def link(words, and_value=1):
    # The fixture's LinkBackURL already holds a '?'; the request's meta
    # fields follow the query (the colour field unchosen: any, -1).
    return ("https://example.test/cgi-bin/search.cgi?site=docs&amp;vesk_query=%s&amp;colour[]=-1"
            "&amp;vesk_per_page=10&amp;vesk_and=%d&amp;vesk_sort=2"  # DefaultSort 2
            % ("+".join(urllib.parse.quote(w, safe="") for w in words.split()), and_value))


class Spelling(unittest.TestCase):
    def test_did_you_mean(self):
        cases = [
            ("appel", '<div class="suggestion"><br />didyoumean <a href="%s">Apple</a>?</div>' % link("Apple")),
            ("appel colr", '<div class="suggestion"><br />didyoumean <a href="%s">Apple colour</a>?</div>'
             % link("Apple colour")),
            ("zzzq appel", '<div class="suggestion"><br />didyoumean <a href="%s">Apple</a>?</div>'
             % link("Apple")),
            ("ñandu", '<div class="suggestion"><br />didyoumean <a href="%s">Ñandú</a>?</div>' % link("Ñandú")),
            ("garçonne", '<div class="suggestion"><br />didyoumean <a href="%s">garçon</a>?</div>'
             % link("garçon")),
            ("zzzq", ""),
            # Each sample word has one hit, so below 2 every word is weak:
            # colour's entry offers itself first, then color.
            ("colour appel", '<div class="suggestion"><br />didyoumean <a href="%s">color Apple</a>?</div>'
             % link("color Apple")),
            # apple's entry offers only apple itself.
            ("apple colr", '<div class="suggestion"><br />didyoumean <a href="%s">colour</a>?</div>'
             % link("colour")),
        ]
        for query, expected in cases:
            self.assertEqual(suggestion(query), expected, query)

    def test_link_keeps_the_visitors_choices(self):
        for and_value in (0, 1):
            r, _ = request(q("appel", vesk_and=and_value, vesk_cat=1, vesk_per_page=5),
                           files={"vesk_spelling.vdat": SPELLING}, Spelling=1, SpellingWhenLessThan=2,
                           NumSpellings=SPELLING.count(b"\n"))
            m = re.search(r'didyoumean <a href="([^"]*)">Apple</a>', r.text)
            self.assertTrue(m, r.text)
            self.assertIn("&amp;vesk_and=%d&amp;" % and_value, m.group(1))
            self.assertIn("&amp;vesk_cat%5B%5D=1&amp;", m.group(1))
            self.assertIn("&amp;vesk_per_page=5&amp;", m.group(1))

    def test_one_word_with_three_ids(self):
        # DefaultToAnd 1: the alternatives keep the request's all/any.
        self.assertEqual(suggestion("colr"),
                         '<div class="suggestion"><br />didyoumean <a href="%s">colour</a> or <a href="%s">color</a>'
                         ' or <a href="%s">collar</a>?</div>' % (link("colour"), link("color", 1), link("collar", 1)))
        # The first ID is the query word itself: the second is chosen, no
        # first alternative, the third is the second.
        self.assertEqual(suggestion("color", spelling=b"KLR 168 167 169\n"),
                         '<div class="suggestion"><br />didyoumean <a href="%s">colour</a> or <a href="%s">collar</a>'
                         '?</div>' % (link("colour"), link("collar", 1)))
        self.assertEqual(suggestion("colr", xml=True).count("<vesk:spelling>"), 3)
        self.assertIn("<vesk:spelling>colour</vesk:spelling>\n<vesk:spelling>color</vesk:spelling>\n"
                      "<vesk:spelling>collar</vesk:spelling>\n", suggestion("colr", xml=True))

    def test_table_reading(self):
        cases = [
            (b"APL\nAPL 166\n", "Apple", 2),               # a key alone fills no entry
            (b"APLXYZW 166\n", "", 1),                     # keys are cut to 6 bytes
            (b"APL   166  \r\n", "Apple", 1),              # runs of separators
            (b"AAA 1\nAAB 1\nAPL 166\n", "", 2),           # NumSpellings 2: the rest is not read
            (b"APL " + b"0 " * 200 + b"166\n", "", 1),     # fields after the fourth are not IDs
        ]
        for data, word, count in cases:
            text = suggestion("appel", spelling=data, NumSpellings=count)
            self.assertEqual(">%s</a>" % word in text if word else text == "", True, (data[:20], text))

    def test_weak_words_by_hit_total(self):
        self.assertEqual(suggestion("appel", SpellingWhenLessThan=0), "")
        # With 1 only words without hits are weak: a strong word stays.
        self.assertEqual(suggestion("colour appel", SpellingWhenLessThan=1),
                         '<div class="suggestion"><br />didyoumean <a href="%s">colour Apple</a>?</div>'
                         % link("colour Apple"))
        self.assertEqual(suggestion("colour apple", SpellingWhenLessThan=1), "")

    def test_missing_file_ends_the_request(self):
        # The table is read only when a word is weak, but the file is looked
        # for with the other index files: a request with strong words only
        # ends the same way.
        for words in ("appel", "apple colour"):
            r, _ = request(q(words), Spelling=1, SpellingWhenLessThan=2, NumSpellings=40)
            self.assertIn("Can not find one or more of the Vesk index files. Please make sure", r.text, words)
            self.assertEqual(r.text.count("[END]"), 1, words)
            self.assertNotIn("example.test", r.text, words)


# ---- Autocomplete --------------------------------------------------------------

SUGGESTIONS = (b"apple\n"
               b"Apricot\r\n"
               b"banana\n"
               b"\n"
               b"\r\n"
               b"<svg onload=alert(1)>\n"
               b"ap\"quote'\\\n"
               b"\xc3\xa9cole\n"
               + b"ap" + b"x" * 100 + b"\n"
               b"apex")


def autocomplete(query, data=SUGGESTIONS, **settings):
    ix = sample()
    ix.settings.update(settings)
    with DataFolder(FIXTURES) as d:
        ix.write(d.path, FIXTURES, replace={"vesk_autocomplete.vdat": data} if data is not None else None)
        r = run_cgi(SEARCH, d, query=q(query, vesk_ac=1))
        return r.text.split("\n\n", 1)[1]


def item(js, shown):
    return ('<div class="vesk_ac_item" onclick="VeskAutoComplete_UseSuggestion(&quot;%s&quot;);">'
            '<a class="vesk_ac_item" href="#" target="_self">%s</a></div>\n' % (js, shown))


class Autocomplete(unittest.TestCase):
    def test_prefixes(self):
        long_one = "ap" + "x" * 100
        self.assertEqual(autocomplete("ap"), item("apple", "apple") + item("Apricot", "Apricot")
                         + item("ap\\&#34;quote\\&#39;\\\\", "ap&#34;quote&#39;\\")
                         + item(long_one, long_one) + item("apex", "apex"))
        self.assertEqual(autocomplete("APR"), item("Apricot", "Apricot"))
        self.assertEqual(autocomplete("ban app"), item("apple", "apple") + item("banana", "banana"))
        self.assertEqual(autocomplete("ÉC"), item("école", "école"))
        self.assertEqual(autocomplete("ÉC", UseUTF8=0), "")
        for nothing in ("zz", "", " ", '""'):
            self.assertEqual(autocomplete(nothing), "", nothing)

    def test_suggestion_holding_markup_is_inert(self):
        self.assertEqual(autocomplete("<svg"),
                         item("\\x3Csvg onload=alert(1)\\x3E", "&#60;svg onload=alert(1)&#62;"))

    def test_missing_file(self):
        self.assertEqual(autocomplete("ap", data=None),
                         "Can not find the vesk_autocomplete.vdat index file.<br />Please make sure the generated "
                         "index files are uploaded to the same path as this search script.<br />Also check file "
                         "permissions have been set to allow reading.<br />\n")


class AutocompleteScript(unittest.TestCase):
    """The program folder's vesk_autocomplete.js over the program's own answer."""

    def test_script_shows_and_uses_the_answer(self):
        typed = "ap <svg apple"
        answer = autocomplete(typed)
        self.assertEqual(answer.count(">apple</a>"), 2)  # begins with two of the words
        expected = ["apple", "Apricot", "<svg onload=alert(1)>", "ap\"quote'\\", "ap" + "x" * 100, "apex"]
        proc = subprocess.run([NODE, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                  "autocomplete_script_check.js"), SCRIPT],
                              input=json.dumps(dict(typed=typed, answer=answer, expected=expected)).encode(),
                              capture_output=True, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        self.assertEqual(proc.stdout, b"ok\n")


# ---- Search log ----------------------------------------------------------------

class SearchLog(unittest.TestCase):
    def test_line_parses_as_the_engine_reads_it(self):
        r, data = request(q("apple", vesk_page=1, vesk_per_page=20), Logging=1)
        self.assertIsNotNone(data)
        tokens, rest = read_log_line(data)
        self.assertEqual(rest, b"")
        self.assertEqual(len(tokens), 11, tokens)
        date, _time, client, query, matches, mode, per_page, page_num, cats, _secs, rec = tokens
        self.assertRegex(date.decode(), r"^\d{4}-\d{2}-\d{2}$")
        self.assertEqual((client, query, matches, mode), (b"10.0.0.1", b"apple", b"Matches = 1", b"AND"))
        self.assertEqual((per_page, page_num, cats, rec), (b"PerPage = 20", b"PageNum = 1", b"Cat = All", b"Rec = 0"))

    def test_query_with_cr_lf_and_quotes_stays_one_line(self):
        _r, data = request(q('a\r\nb "c" d'), Logging=1)
        self.assertEqual(data.count(b"\n"), 1)
        self.assertTrue(data.endswith(b"\r\n"))
        tokens, rest = read_log_line(data)
        self.assertEqual(rest, b"")
        self.assertEqual(tokens[3], b'a  b "c" d')
        self.assertEqual(tokens[7], b"PageNum = 0")  # no page parameter

    def test_two_searches_append_two_lines(self):
        ix = sample()
        ix.settings.update(Logging=1)
        with DataFolder(FIXTURES) as d:
            ix.write(d.path, FIXTURES)
            d.write("search_template.html", TEMPLATE)
            os.mkdir(os.path.join(d.path, "logs"))
            for word in ("one", "two"):
                run_cgi(SEARCH, d, query=q(word))
            run_cgi(SEARCH, d, query=q("ap", vesk_ac=1))  # autocomplete requests are not logged
            data = d.read("logs/searches.log")
        first, rest = read_log_line(data)
        second, rest = read_log_line(rest)
        self.assertEqual((first[3], second[3], first[2], rest), (b"one", b"two", b"unknown", b""))

    def test_log_folder_missing(self):
        r, data = request(q("apple"), logs=False, Logging=1)
        self.assertIsNone(data)
        self.assertIn("No such file or directory. Log filename and path not found (./logs/searches.log). Check that "
                      "you specified the correct log filename in your Indexer settings.<br />", r.text)
        self.assertEqual(r.text.count("[END]"), 1)
        r, _ = request(q("apple", vesk_xml=1), logs=False, Logging=1)
        self.assertIn("<vesk:error>No such file or directory. Log filename", r.text)

    def test_logging_off_touches_no_file(self):
        _r, data = request(q("apple"), Logging=0)
        self.assertIsNone(data)


if __name__ == "__main__":
    e2e_main.main(globals(), "search", "fixtures", optional=("script", "node"))
