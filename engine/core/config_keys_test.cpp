/*
 * Checks the key table by loading short configuration bodies and comparing g_config with the
 * expected fields. Most tests are lists of cases, a body plus a check, run by RunCases; the limits
 * have their own loop because their log messages matter as well. The cases share the global
 * g_config and rely on LoadBody to start from the defaults, as several expect a default right
 * after another case has changed the same field. The last test examines the table itself.
 */
#include "engine/core/config_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/core/config_test_support.h"

namespace {

// One body and the check for it. The body may hold several lines joined by "\n", which is how
// repeated keys and the order of keys are tested.
struct RuleCase {
  const char* name;
  std::string body;
  std::function<void(const EngineConfig&)> check;
};

// Loads and checks the cases one after the other. The trace adds the case name to a failure
// message, since the failing line alone may not show which body was loaded.
void RunCases(const std::vector<RuleCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Created before the load, so that it is in place for messages logged while the body is read.
    // The messages are not examined here.
    CapturingLog log;
    // A failed ASSERT returns from this helper, so the remaining cases of the list are not run.
    ASSERT_TRUE(LoadBody(c.body));
    c.check(g_config);
  }
}

// Probes the edges of the ranges: DLTHREADS accepts 1 to 10, so 10 is kept while 0 and 11 fall
// back to 1. Where a key ignores bad numbers, the expected value is the earlier line's or the
// default, such as 2 for the currency.
TEST(ConfigKeys, NumbersAndRanges) {
  RunCases({
      {"dlthreads 0", "#DLTHREADS:0", [](auto& c) { EXPECT_EQ(c.DLTHREADS, 1); }},
      {"dlthreads 11", "#DLTHREADS:11", [](auto& c) { EXPECT_EQ(c.DLTHREADS, 1); }},
      {"dlthreads 10", "#DLTHREADS:10", [](auto& c) { EXPECT_EQ(c.DLTHREADS, 10); }},
      {"trailing text", "#CONTEXTSIZE: 12abc", [](auto& c) { EXPECT_EQ(c.CONTEXTSIZE, 12); }},
      {"no number", "#CONTEXTSIZE:abc", [](auto& c) { EXPECT_EQ(c.CONTEXTSIZE, 0); }},
      {"negative", "#WORDWEIGHT_TITLE:-4", [](auto& c) { EXPECT_EQ(c.WORDWEIGHT_TITLE, -4); }},
      {"throttle out", "#THROTTLEDELAY:15001", [](auto& c) { EXPECT_EQ(c.THROTTLEDELAY, 0); }},
      {"output_os out", "#OUTPUT_OS:6", [](auto& c) { EXPECT_EQ(c.OUTPUT_OS, 0); }},
      {"currency ignored", "#METAFIELD_MONEY_CURRENCY:2\n#METAFIELD_MONEY_CURRENCY:4",
       [](auto& c) { EXPECT_EQ(c.METAFIELD_MONEY_CURRENCY, 2); }},
      {"logmode ignored", "#LOGMODE:3", [](auto& c) { EXPECT_EQ(c.LOGMODE, 1); }},
      {"spelling fallback", "#SPELLINGWHENLESSTHAN:0", [](auto& c) { EXPECT_EQ(c.SPELLINGWHENLESSTHAN, 5); }},
      {"recommended max ignored", "#RECOMMENDED_MAX:0", [](auto& c) { EXPECT_EQ(c.RECOMMENDED_MAX, 3); }},
      {"listall", "#REPORT_LISTALL:50000",
       [](auto& c) {
         // 50000 is one above the upper bound of 49999, so the fallback is stored.
         EXPECT_EQ(c.REPORT_LISTALL, 100);
         // The presence flag is raised for the fallback as well, unlike for a skipped limit.
         EXPECT_EQ(c.REPORT_LISTALL_PRESENT, 1);
       }},
      {"report present", "#REPORT_DAY:7",
       [](auto& c) {
         EXPECT_EQ(c.REPORT_DAY, 7);
         EXPECT_EQ(c.REPORT_DAY_PRESENT, 1);
         // The neighbouring report keeps 0, showing that a presence flag belongs to its own key.
         EXPECT_EQ(c.REPORT_WEEK_PRESENT, 0);
       }},
      {"report dates", "#REPORTUSEDATES:9", [](auto& c) { EXPECT_EQ(c.REPORTUSEDATES, 1); }},
      {"plugin timeout 0", "#PLUGINUSETIMEOUT:1\n#PLUGINTIMEOUTVALUE:0",
       [](auto& c) {
         // The first line had switched this on; the invalid time-out switches it off again.
         EXPECT_EQ(c.PLUGINUSETIMEOUT, 0);
         EXPECT_EQ(c.PLUGINTIMEOUTVALUE, 60000);
       }},
      {"truncate url 0", "#TRUNCATESHOWURL:80\n#TRUNCATESHOWURL:0",
       [](auto& c) {
         EXPECT_EQ(c.TRUNCATESHOWURL, 0);
         // Back at the full URL length, not left at the 80 of the first line.
         EXPECT_EQ(c.TRUNCATESHOWURL_LENGTH, 2083);
       }},
      {"truncate url 80", "#TRUNCATESHOWURL:80",
       [](auto& c) {
         EXPECT_EQ(c.TRUNCATESHOWURL, 1);
         EXPECT_EQ(c.TRUNCATESHOWURL_LENGTH, 80);
       }},
      {"exact phrase", "#EXACTPHRASE:0",
       [](auto& c) {
         EXPECT_EQ(c.EXACTPHRASE, 0);
         // 500 is the default: a zero changes the switch and not the value.
         EXPECT_EQ(c.EXACTPHRASE_VALUE, 500);
       }},
      {"duplicate key last wins", "#CONTEXTSIZE:10\n#CONTEXTSIZE:20", [](auto& c) { EXPECT_EQ(c.CONTEXTSIZE, 20); }},
      {"unknown key", "#NOSUCHKEY:5\nplain text line\n#SKIPPAGES_END", [](auto& c) { EXPECT_EQ(c.CONTEXTSIZE, 30); }},
      {"key case matters", "#contextsize:9", [](auto& c) { EXPECT_EQ(c.CONTEXTSIZE, 30); }},
  });
}

// Contrasts the two flag rules: 2 switches SCAN_ROBOTSTXT on but leaves SPIDERURLUSELIMIT off,
// because that key accepts exactly 1.
TEST(ConfigKeys, Flags) {
  RunCases({
      {"=1 with 2", "#SPIDERURLUSELIMIT:2", [](auto& c) { EXPECT_EQ(c.SPIDERURLUSELIMIT, 0); }},
      {"=1 with 1", "#SPIDERURLUSELIMIT:1", [](auto& c) { EXPECT_EQ(c.SPIDERURLUSELIMIT, 1); }},
      {"non-zero with 2", "#SCAN_ROBOTSTXT:0\n#SCAN_ROBOTSTXT:2", [](auto& c) { EXPECT_EQ(c.SCAN_ROBOTSTXT, 1); }},
      {"non-zero off", "#PARSEJSLINKS:0", [](auto& c) { EXPECT_EQ(c.PARSEJSLINKS, 0); }},
      {"dash key", "#USE-UTF8:1\n#BEEP-ON-FINISH:1",
       [](auto& c) {
         // The key is spelled with a dash and the field with an underscore, so the table has to
         // name both.
         EXPECT_EQ(c.USE_UTF8, 1);
         EXPECT_EQ(c.BEEP_ON_FINISH, 1);
       }},
      {"max words switch", "#USE_MAXWORDS_LIMIT:5", [](auto& c) { EXPECT_EQ(c.USE_MAXWORDS_LIMIT, 1); }},
      {"dotnet", "#OUTPUT:ASP\n#ISDOTNET:1",
       [](auto& c) {
         // ASP alone would give 1; the ISDOTNET line after it replaces that by 3.
         EXPECT_EQ(c.OUTPUT, 3);
         EXPECT_EQ(c.OUTPUT_OS, 0);
         EXPECT_EQ(c.DOTNETUSEFORMTAGS, 1);
         EXPECT_EQ(c.DOTNETUSEPOSTBACKS, 0);
       }},
      {"keys act in file order", "#ISDOTNET:1\n#OUTPUT:PHP",
       [](auto& c) {
         // With the lines in the opposite order OUTPUT has the last word. PHP matches none of the
         // known names and gives 0.
         EXPECT_EQ(c.OUTPUT, 0);
         // OUTPUT does not touch this flag, so it stays on.
         EXPECT_EQ(c.ISDOTNET, 1);
       }},
  });
}

// Uses pairs of lines to tell "clears" from "ignored": the first sets a text, the second is empty
// or one byte long, and the result shows whether the old text survived.
TEST(ConfigKeys, TextRules) {
  // Longer than the field, which keeps 256 bytes. The first case's lambda refers to this string,
  // so it must live until RunCases returns.
  std::string longDir(300, 'a');
  RunCases({
      {"cut to capacity", "#STARTDIR:" + longDir,
       [&](auto& c) { EXPECT_EQ(std::string(c.STARTDIR), longDir.substr(0, 256)); }},
      {"empty clears", "#STARTDIR:/x\n#STARTDIR:", [](auto& c) { EXPECT_STREQ(c.STARTDIR, ""); }},
      {"as is", "#REWRITEFIND:a\n#REWRITEFIND:", [](auto& c) { EXPECT_STREQ(c.REWRITEFIND, ""); }},
      {"empty ignored", "#OUTDIR:/out\n#OUTDIR:", [](auto& c) { EXPECT_STREQ(c.OUTDIR, "/out"); }},
      {"short ignored", "#VLANGFILE:x", [](auto& c) { EXPECT_STREQ(c.VLANGFILE, "English.vlang"); }},
      {"short ignored long", "#VLANGFILE:German.vlang", [](auto& c) { EXPECT_STREQ(c.VLANGFILE, "German.vlang"); }},
      {"short clears", "#SPIDERURL:http://a/\n#SPIDERURL:x", [](auto& c) { EXPECT_STREQ(c.SPIDERURL, ""); }},
      {"value keeps colons and spaces", "#BASEURL:http://h:81/a b",
       [](auto& c) { EXPECT_STREQ(c.BASEURL, "http://h:81/a b"); }},
      {"script path", "#USESRCPATH_SCRIPT:/opt/s",
       [](auto& c) {
         // The switch has not been set by the body; it follows from the script path.
         EXPECT_EQ(c.USESRCPATH, 1);
         EXPECT_STREQ(c.USESRCPATH_SCRIPT, "/opt/s");
       }},
      {"template path alone", "#USESRCPATH_TEMPLATE:/opt/t",
       [](auto& c) {
         // A template path by itself does not enable the custom source path, though the text is
         // stored.
         EXPECT_EQ(c.USESRCPATH, 0);
         EXPECT_STREQ(c.USESRCPATH_TEMPLATE, "/opt/t");
       }},
      {"join chars", "#WORDJOINCHARS:\xC3\xA9-",
       [](auto& c) {
         // The two bytes C3 A9 decode to one character, so the dash comes at index 1 and the
         // terminator at index 2.
         EXPECT_EQ(c.WORDJOINCHARS[0], U'\u00e9');
         EXPECT_EQ(c.WORDJOINCHARS[1], U'-');
         EXPECT_EQ(c.WORDJOINCHARS[2], 0u);
       }},
      {"join chars empty", "#WORDJOINCHARS:", [](auto& c) { EXPECT_EQ(c.WORDJOINCHARS[0], 0u); }},
  });
}

// Covers values searched for words. Matches need no separators, depend on case and are not
// attempted for values of one byte, so "#OUTPUT:C" gives 0.
TEST(ConfigKeys, WordSetsOutputAndAccents) {
  RunCases({
      {"output one char", "#OUTPUT:C", [](auto& c) { EXPECT_EQ(c.OUTPUT, 0); }},
      {"output cgi", "#OUTPUT:CGI", [](auto& c) { EXPECT_EQ(c.OUTPUT, 3); }},
      {"output asp and jsfile", "#OUTPUT:ASP JSFILE", [](auto& c) { EXPECT_EQ(c.OUTPUT, 2); }},
      {"output other", "#OUTPUT:PERL", [](auto& c) { EXPECT_EQ(c.OUTPUT, 0); }},
      {"log options empty", "#LOGOPTIONS:",
       [](auto& c) {
         // An empty value still clears the set; it does not leave the default options in place.
         EXPECT_EQ(c.LOGOPTIONS.INDEXED, 0);
         EXPECT_EQ(c.LOGOPTIONS.ERROR, 0);
         EXPECT_EQ(c.LOGOPTIONS.BROKEN, 0);
       }},
      {"log options one char", "#LOGOPTIONS:I", [](auto& c) { EXPECT_EQ(c.LOGOPTIONS.INIT, 0); }},
      {"log options older name", "#LOGOPTIONS:SCANNED|QUEUE|",
       [](auto& c) {
         // SCANNED is an alias that raises the INDEXED flag.
         EXPECT_EQ(c.LOGOPTIONS.INDEXED, 1);
         EXPECT_EQ(c.LOGOPTIONS.QUEUE, 1);
         // Not named in the value, hence off, whatever it was before the line.
         EXPECT_EQ(c.LOGOPTIONS.FILTERED, 0);
       }},
      {"index options case-sensitive", "#INDEXOPTIONS:TITLE|content",
       [](auto& c) {
         EXPECT_EQ(c.INDEXOPTIONS.TITLE, 1);
         // The value has "content" in lower case, which does not match the word CONTENT.
         EXPECT_EQ(c.INDEXOPTIONS.CONTENT, 0);
         EXPECT_EQ(c.INDEXOPTIONS.METADESC, 0);
       }},
      {"html5", "#INDEXHTML5:NAVARTICLE",
       [](auto& c) {
         // Both words are found although nothing separates them.
         EXPECT_EQ(c.INDEXHTML5.NAV, 1);
         EXPECT_EQ(c.INDEXHTML5.ARTICLE, 1);
         EXPECT_EQ(c.INDEXHTML5.SECTION, 0);
       }},
      {"no mapaccents key", "", [](auto& c) { EXPECT_EQ(c.MAPACCENTS.enabled, 0); }},
      {"mapaccents empty", "#MAPACCENTS:",
       [](auto& c) {
         // The key alone enables the mapping, in contrast to the case before it, where the key is
         // missing.
         EXPECT_EQ(c.MAPACCENTS.enabled, 1);
         EXPECT_EQ(c.MAPACCENTS.accents, 1);
         EXPECT_EQ(c.MAPACCENTS.umlauts, 1);
         EXPECT_EQ(c.MAPACCENTS.ligatures, 1);
       }},
      {"mapaccents sub-options", "#MAPACCENTS:NOUMLAUTSNOLIGATURES",
       [](auto& c) {
         EXPECT_EQ(c.MAPACCENTS.enabled, 1);
         // Not excluded by the value, so it keeps the 1 that the handler starts with.
         EXPECT_EQ(c.MAPACCENTS.accents, 1);
         EXPECT_EQ(c.MAPACCENTS.umlauts, 0);
         EXPECT_EQ(c.MAPACCENTS.ligatures, 0);
       }},
  });
}

// Walks through accepted and refused limits, with the logged text compared too. A refused value
// must leave the field at its default, for example 35 for MAXWORDLENGTH_LIMIT after 255, whereas
// 100 and 254 are taken as 99 with a warning.
TEST(ConfigKeys, LimitsOutOfRangeAreSkippedWithTheirMessage) {
  struct Case {
    const char* line;
    const char* message;  // null: taken
    std::function<void(const EngineConfig&)> check;
    // The default suits the skipped settings; the two cases lowered to 99 override it with
    // kLogWarning.
    uint32_t level = kLogInfo;
  } cases[] = {
      {"#MAXPAGES_LIMIT:0", "Invalid max files defined in .vcfg file. Setting skipped.",
       [](auto& c) { EXPECT_EQ(c.MAXPAGES_LIMIT, 0); }},
      {"#MAXWORDS_LIMIT:-5", "Invalid max words defined in .vcfg file. Setting skipped.",
       [](auto& c) { EXPECT_EQ(c.MAXWORDS_LIMIT, 0); }},
      {"#MAXFILESIZE_LIMIT:0x100000", nullptr, [](auto& c) { EXPECT_EQ(c.MAXFILESIZE_LIMIT, 1048576); }},
      {"#MAXFILESIZE_LIMIT:010", nullptr, [](auto& c) { EXPECT_EQ(c.MAXFILESIZE_LIMIT, 8); }},
      {"#MAXFILESIZE_LIMIT:6000000000", nullptr, [](auto& c) { EXPECT_EQ(c.MAXFILESIZE_LIMIT, 6000000000LL); }},
      {"#MAXFILESIZE_LIMIT:big", "Max file size defined in .vcfg file invalid. Setting skipped.",
       [](auto& c) { EXPECT_EQ(c.MAXFILESIZE_LIMIT, 0); }},
      {"#MAXFILESIZE_LIMIT:-1", "Max file size defined in .vcfg file invalid. Setting skipped.",
       [](auto& c) { EXPECT_EQ(c.MAXFILESIZE_LIMIT, 0); }},
      {"#MAXWORDLENGTH_LIMIT:0", "Max word length defined in .vcfg file invalid. Setting skipped.",
       [](auto& c) { EXPECT_EQ(c.MAXWORDLENGTH_LIMIT, 35); }},
      {"#MAXWORDLENGTH_LIMIT:100",
       "MAXWORDLENGTH_LIMIT of 100 is above 99, the longest word the index holds; 99 is used.",
       [](auto& c) { EXPECT_EQ(c.MAXWORDLENGTH_LIMIT, 99); }, kLogWarning},
      {"#MAXWORDLENGTH_LIMIT:254",
       "MAXWORDLENGTH_LIMIT of 254 is above 99, the longest word the index holds; 99 is used.",
       [](auto& c) { EXPECT_EQ(c.MAXWORDLENGTH_LIMIT, 99); }, kLogWarning},
      {"#MINWORDLEN:20936", "Invalid minimum word length defined in .vcfg file. Setting skipped.",
       [](auto& c) { EXPECT_EQ(c.MINWORDLEN, 2); }},
      {"#MINWORDLEN:-1", "Invalid minimum word length defined in .vcfg file. Setting skipped.",
       [](auto& c) { EXPECT_EQ(c.MINWORDLEN, 2); }},
      {"#MINWORDLEN:3", nullptr, [](auto& c) { EXPECT_EQ(c.MINWORDLEN, 3); }},
      {"#MAXWORDLENGTH_LIMIT:255", "Max word length defined in .vcfg file invalid. Setting skipped.",
       [](auto& c) { EXPECT_EQ(c.MAXWORDLENGTH_LIMIT, 35); }},
      {"#MAXWORDLENGTH_LIMIT:99", nullptr, [](auto& c) { EXPECT_EQ(c.MAXWORDLENGTH_LIMIT, 99); }},
      {"#DESCLENGTH_LIMIT:9", "Description length defined in .vcfg file invalid. Setting skipped.",
       [](auto& c) { EXPECT_EQ(c.DESCLENGTH_LIMIT, 0); }},
      {"#DESCLENGTH_LIMIT:2000", nullptr, [](auto& c) { EXPECT_EQ(c.DESCLENGTH_LIMIT, 2000); }},
      {"#MAXPAGES_PER_STARTPT_LIMIT:0", "Invalid max pages (per start point) defined in .vcfg file. Setting skipped.",
       [](auto& c) { EXPECT_EQ(c.USE_MAXPAGES_PER_STARTPT_LIMIT, 0); }},
      {"#MAXURLVISITS_PER_STARTPT_LIMIT:7", nullptr,
       [](auto& c) {
         // An accepted number and its in-use flag are expected together.
         EXPECT_EQ(c.MAXURLVISITS_PER_STARTPT_LIMIT, 7);
         EXPECT_EQ(c.USE_MAXURLVISITS_PER_STARTPT_LIMIT, 1);
       }},
      {"#MAXWORDS_PER_PAGE_LIMIT:0", "Invalid max words (per page) defined in .vcfg file. Setting skipped.",
       [](auto& c) { EXPECT_EQ(c.USE_MAXWORDS_PER_PAGE_LIMIT, 0); }},
      {"#TRUNCATE_TITLELEN:512", "Invalid title length defined in .vcfg file. Setting skipped.",
       [](auto& c) {
         // The line's 512 is refused, being above 511. The field shows the same number because
         // that is its default, so the flag below is what proves the refusal.
         EXPECT_EQ(c.TRUNCATE_TITLELEN, 512);
         EXPECT_EQ(c.USE_TRUNCATE_TITLELEN, 0);
       }},
      {"#TRUNCATE_TITLELEN:100", nullptr,
       [](auto& c) {
         EXPECT_EQ(c.TRUNCATE_TITLELEN, 100);
         EXPECT_EQ(c.USE_TRUNCATE_TITLELEN, 1);
       }},
      {"#OPTIMIZE_SETTING:9", "Invalid optimize setting defined in .vcfg file. Setting skipped.",
       [](auto& c) { EXPECT_EQ(c.OPTIMIZE_SETTING, 3); }},
      {"#OPTIMIZE_SETTING:-1", "Invalid optimize setting defined in .vcfg file. Setting skipped.",
       [](auto& c) { EXPECT_EQ(c.OPTIMIZE_SETTING, 3); }},
      {"#OPTIMIZE_SETTING:8", nullptr, [](auto& c) { EXPECT_EQ(c.OPTIMIZE_SETTING, 8); }},
      {"#STEMALGO:16", "Invalid stemming algorithm defined in .vcfg file. Setting skipped.",
       [](auto& c) { EXPECT_EQ(c.STEMALGO, 2); }},
      {"#STEMALGO:15", nullptr, [](auto& c) { EXPECT_EQ(c.STEMALGO, 15); }},
      {"#TRUNCATESHOWURL:2084", "Invalid URL truncation length defined in .vcfg file. Setting skipped.",
       [](auto& c) { EXPECT_EQ(c.TRUNCATESHOWURL, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh log for each case keeps a message from one line from satisfying the next.
    CapturingLog log;
    ASSERT_TRUE(LoadBody(c.line));
    if (c.message) {
      EXPECT_TRUE(log.Has(c.message, c.level));
    } else {
      // A value that is taken must not log anything at all, so a stray message fails the case.
      EXPECT_TRUE(log.lines.empty());
    }
    // Runs for refused lines too, where it confirms that the old value was kept.
    c.check(g_config);
  }
}

// Zero serves as "not given" for these four limits. It cannot come from a line, because their
// accepted ranges start at 1, or at 10 for the description length.
TEST(ConfigKeys, FileWithoutLimitsLeavesThemUnset) {
  ASSERT_TRUE(LoadBody(""));
  EXPECT_EQ(g_config.MAXPAGES_LIMIT, 0);
  EXPECT_EQ(g_config.MAXWORDS_LIMIT, 0);
  EXPECT_EQ(g_config.MAXFILESIZE_LIMIT, 0);
  EXPECT_EQ(g_config.DESCLENGTH_LIMIT, 0);
  // The word length is the exception, with a usable default instead of 0.
  EXPECT_EQ(g_config.MAXWORDLENGTH_LIMIT, 35);
}

// Guards what FindConfigKey depends on when it compares line beginnings and returns the first
// match.
TEST(ConfigKeys, EveryKeyIsDistinctAndEndsInColon) {
  auto table = ConfigKeyTable();
  for (size_t i = 0; i < table.size(); ++i) {
    std::string_view key = table[i].key;
    // Lines that do not start with '#' are rejected before the search, so a key without it could
    // not be found.
    ASSERT_EQ(key.front(), '#');
    // Without the colon a key could also match a longer key that begins with the same letters.
    ASSERT_EQ(key.back(), ':') << key;
    // Compares each pair once. Of two equal keys the second entry would be unreachable, as the
    // search stops at the first.
    for (size_t j = i + 1; j < table.size(); ++j) EXPECT_NE(key, std::string_view(table[j].key));
  }
}

}  // namespace
