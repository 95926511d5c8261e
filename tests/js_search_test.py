"""The browser search of the JavaScript platform over the engine's own
output: the engine indexes a generated folder with OUTPUT JSFILE, the static
test server serves the output folder on 127.0.0.1 and headless chromium runs
search.html. Exits 77 (skipped) when chromium is missing."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e_main  # noqa: E402
import results_site  # noqa: E402
import test_servers  # noqa: E402
from headless_browser import chromium, run_browser  # noqa: E402
from temp_folder import run_folders, temp_folder  # noqa: E402

ENGINE = EXAMPLE = BROWSER = None
SKIP = 77

# name -> (title, unique word, body)
PAGES = {
    "tulips.html": ("Tulip beds", "quokkatulip", "Plant bulbs in autumn."),
    "roses.html": ("Rose pruning", "wombatrose", "Prune in late winter."),
    "notes/hedges.html": ("Hedge notes", "numbathedge", "Trim twice a year."),
}
# A description that would end a script string or a script element, break a
# script line (U+2028) or add an element if written raw.
HOSTILE = 'say "hi" \\ </script><img id="vesk_pwned" src=x> \u2028 next'


def dump_dom(url):
    return run_browser(BROWSER, url, "--dump-dom")[1]


def write_site(site):
    for name, (title, word, body) in PAGES.items():
        path = os.path.join(site, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write("<html><head><title>%s</title></head><body><p>%s %s</p></body></html>\n"
                    % (title, word, body))
    with open(os.path.join(site, "hostile.html"), "w", encoding="utf-8") as f:
        meta = HOSTILE.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;").replace(">", "&gt;")
        f.write('<html><head><title>Odd page</title><meta name="description" content="%s"></head>'
                '<body><p>zorillaodd</p></body></html>\n' % meta)


def run(config_path, site, out, tmp):
    results_site.write_config(EXAMPLE, config_path, site, out, ["#OUTPUT:JSFILE"])
    return results_site.run_engine(ENGINE, tmp, config_path)


class JsSearch(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = temp_folder(cls, "vesk_js_search_")
        cls.site, cls.out = run_folders(cls.tmp)
        write_site(cls.site)
        cls.config = os.path.join(cls.tmp, "js.vcfg")
        result = run(cls.config, cls.site, cls.out, cls.tmp)
        cls.log = result.stdout.decode("utf-8", "replace")
        if result.returncode != 0 or not os.path.isfile(os.path.join(cls.out, "vesk_index.js")):
            raise RuntimeError("engine run failed:\n" + cls.log[-3000:])
        cls.server, cls.port = test_servers.start("static", cls.out)

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()

    def message(self, name):
        with open(os.path.join(self.out, "vesk_index.js"), encoding="utf-8") as f:
            found = re.search(r'^var %s = "(.*)";$' % name, f.read(), re.M)
        self.assertIsNotNone(found, name)
        return found.group(1)

    def search(self, query):
        return dump_dom("http://127.0.0.1:%d/search.html?vesk_query=%s" % (self.port, query))

    def test_a_unique_word_finds_its_page(self):
        for name, (title, word, _) in PAGES.items():
            dom = self.search(word)
            self.assertIn(">%s</a>" % title, dom, word)
            self.assertIn("http://www.example.test/garden/%s" % name, dom, word)
            # The summary speaks the language file's texts.
            self.assertIn("<div>1 %s</div>" % self.message("STR_SUMMARY_FOUND"), dom, word)
            for other, (other_title, _, _) in PAGES.items():
                if other != name:
                    self.assertNotIn(">%s</a>" % other_title, dom)

    def test_a_word_found_nowhere_gives_no_result(self):
        dom = self.search("xylophonequartz")
        self.assertIn(self.message("STR_SUMMARY_NO_RESULTS_FOUND"), dom)
        self.assertNotIn('class="result_block', dom)

    def test_the_hostile_description_injects_nothing(self):
        dom = self.search("zorillaodd")
        self.assertIn(">Odd page</a>", dom)
        self.assertNotIn('<img id="vesk_pwned"', dom)
        self.assertIn("&lt;/script&gt;&lt;img id=\"vesk_pwned\"", dom)
        self.assertIn('say "hi" \\', dom)

    def test_a_run_over_an_empty_folder_keeps_both_script_files(self):
        before = {}
        for name in ("vesk_index.js", "vesk_pageinfo.js", "settings.js"):
            with open(os.path.join(self.out, name), "rb") as f:
                before[name] = f.read()
        empty = os.path.join(self.tmp, "empty")
        os.makedirs(empty, exist_ok=True)
        result = run(os.path.join(self.tmp, "empty.vcfg"), empty, self.out, self.tmp)
        # Nothing installed: the run ends with a failure status.
        self.assertEqual(result.returncode, 2)
        for name, data in before.items():
            with open(os.path.join(self.out, name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        self.assertIn(">Tulip beds</a>", self.search("quokkatulip"))


if __name__ == "__main__":
    _args, rest = e2e_main.parse(globals(), "engine", "example")
    BROWSER = chromium()
    if BROWSER is None:
        print("SKIP: chromium is not installed")
        sys.exit(SKIP)
    e2e_main.run_tests(rest)
