/*
 * Checks the handling of an existing index: reading settings lines, widening page-info heads,
 * comparing old settings with the loaded configuration, deleting pages and the page-data job. The
 * code under test reads the globals g_config and g_oldIndexSettings, so a test that depends on
 * them sets them before its call. The file-based tests point OUTDIR at a temporary folder and
 * compare what is left there, while CapturingLog collects the messages that a failure is expected
 * to log.
 */
#include "engine/index/existing_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/config_test_support.h"
#include "engine/core/engine_config.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_api.h"
#include "engine/core/logger.h"
#include "engine/index/settings_writer.h"

namespace {

// The wrapping of each script language is stripped: a leading $ or var, a closing semicolon, a
// carriage return and the outer quotes. Escapes inside the quotes come back as written, not
// decoded. A string without its closing quote runs to the end of the line. A bare key gives an
// empty value, which differs from nullopt for a line that belongs to another key or is commented
// out.
TEST(ParseOldSettingsLineTest, ReadsEveryPlatformForm) {
  const struct {
    const char* line;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"NumPages = 4", "NumPages", "4"},       // CGI
      {"$NumPages = 4;", "NumPages", "4"},     // PHP
      {"NumPages = 4\r", "NumPages", "4"},     // ASP, CR LF file
      {"var NumPages = 4;", "NumPages", "4"},  // JavaScript
      {"Version = \"Version 7.1 (1004)\"", "Version", "Version 7.1 (1004)"},
      {"$Version = \"Version 7.1\";", "Version", "Version 7.1"},
      {"var WordJoinChars = \"._-'\";", "WordJoinChars", "._-'"},
      {"$WordJoinChars = \"a\\\"b;c\\$d\";", "WordJoinChars", "a\\\"b;c\\$d"},  // ends at the unescaped quote
      {"WordJoinChars = \"a\"\"b\"", "WordJoinChars", "a\"\"b"},                // ASP's doubled quote
      {"Charset = \"\"", "Charset", ""},
      {"Charset = \"UTF-8", "Charset", "UTF-8"},
      {"NumPagesMore = 4", "NumPages", std::nullopt},
      {"// NumPages = 4", "NumPages", std::nullopt},
      {"", "NumPages", std::nullopt},
      {"NumPages", "NumPages", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseOldSettingsLine(c.line, c.key), c.value) << c.line;
}

// The input bytes are 1 to 17, so a misplaced byte shows up by its value. The first two bytes stay
// in front, two zero bytes follow, and the rest move up by two: small[2], which is 3, lands in
// big[4]. Read as little-endian, the length 01 02 (513) keeps its value as 01 02 00 00.
TEST(ConvertOldPageInfoHeadTest, WidensTheLength) {
  uint8_t small[17];
  for (int i = 0; i < 17; ++i) small[i] = static_cast<uint8_t>(i + 1);
  const auto big = ConvertOldPageInfoHead(small);
  EXPECT_EQ(big[0], 1);
  EXPECT_EQ(big[1], 2);
  EXPECT_EQ(big[2], 0);
  EXPECT_EQ(big[3], 0);
  for (int i = 2; i < 17; ++i) EXPECT_EQ(big[i + 2], small[i]) << i;
}

class CompareOldSettingsTest : public ::testing::Test {
 protected:
  // Also called from inside a test body to undo a change, so it has to rebuild both globals
  // completely and not depend on what they held before.
  void SetUp() override {
    ResetConfigForTest();
    g_config.OUTPUT = 3;
    // The settings the writer would put down for this configuration.
    OldIndexSettings& s = g_oldIndexSettings;
    s = OldIndexSettings{};
    // The configuration holds its switches as integers while the old settings hold bools, hence
    // the comparisons with 0.
    s.useUtf8 = g_config.USE_UTF8 != 0;
    s.codePage = g_config.CODEPAGE;
    s.minWordLen = g_config.MINWORDLEN;
    s.useDateTime = g_config.USEDATETIME != 0;
    s.useVeskImage = g_config.VESKIMAGE != 0;
    s.searchAsSubstring = g_config.SEARCHASSUBSTRING != 0;
    s.noToLower = g_config.NO_TOLOWER != 0;
    s.stripDiacritics = g_config.STRIPDIACRITICS != 0;
    s.spelling = g_config.SPELLING != 0;
    s.mapAccents = g_config.MAPACCENTS.enabled != 0;
    s.wordJoinChars = g_config.WORDJOINCHARS;
    // The version text is asked for at run time, so the fixture keeps matching when the engine's
    // version changes.
    char version[1024];
    GetVersionString(version);
    s.version = version;
  }
  CapturingLog log_;
};

// The unchanged settings must pass first; only then does a refusal in the loop prove that the
// single change caused it.
TEST_F(CompareOldSettingsTest, EqualSettingsPassAndEachDifferenceRefuses) {
  EXPECT_TRUE(CompareOldSettings());
  const std::function<void()> changes[] = {
      [] { g_config.MINWORDLEN += 1; },
      [] { g_config.USE_UTF8 = !g_config.USE_UTF8; },
      [] { g_config.USEDATETIME = !g_config.USEDATETIME; },
      [] { g_config.VESKIMAGE = !g_config.VESKIMAGE; },
      [] { g_config.SEARCHASSUBSTRING = !g_config.SEARCHASSUBSTRING; },
      [] { g_config.NO_TOLOWER = !g_config.NO_TOLOWER; },
      [] { g_config.STRIPDIACRITICS = !g_config.STRIPDIACRITICS; },
      [] { g_config.SPELLING = !g_config.SPELLING; },
      [] { g_config.MAPACCENTS.enabled = !g_config.MAPACCENTS.enabled; },
      [] { g_config.WORDJOINCHARS[0] = U'+'; },
      [] { g_oldIndexSettings.version = "Version 6.0"; },
      [] { g_oldIndexSettings.recommended = true; },
      [] {
        // The switch alone would not be refused, as the next test shows, so a category is added
        // with it.
        g_config.USECATS = 1;
        g_config.CATEGORIES.push_back({});
      },
      [] { g_oldIndexSettings.rewriteLinks = true; },
  };
  int n = 0;
  for (const auto& change : changes) {
    // Without this reset the earlier changes would pile up, and a change that is wrongly accepted
    // would be hidden by the one before it.
    SetUp();
    change();
    EXPECT_FALSE(CompareOldSettings()) << "change " << n;
    ++n;
  }
  // log_ is not emptied between the changes, so the lines of all rounds are searched. The text
  // must start with the heading and also name the option that the last change switched on.
  bool shown = false;
  for (const auto& l : log_.lines)
    shown |= l.text.find("[Incompatible settings for incremental index]") == 0 &&
             l.text.find("Rewrite Links option") != std::string::npos;
  EXPECT_TRUE(shown);
}

TEST_F(CompareOldSettingsTest, CategoriesSwitchedOnWithoutACategoryAreNoDifference) {
  g_config.USECATS = 1;
  g_config.CATEGORIES.clear();
  EXPECT_TRUE(CompareOldSettings());
  // Both sides are set to non-UTF-8, so they agree on that switch and the code page is the only
  // difference left to refuse.
  g_config.USE_UTF8 = 0;
  g_oldIndexSettings.useUtf8 = false;
  g_oldIndexSettings.codePage = g_config.CODEPAGE + 1;
  EXPECT_FALSE(CompareOldSettings());
}

// A settings file's keyword count is not trusted: one far below the first
// word ID gives no rows, and the word map is kept as it is.
TEST(RemovePagesFromWordmapTest, KeywordCountBelowTheFirstWordIdKeepsTheWordmap) {
  TempFolder folder;
  CapturingLog log;
  ResetConfigForTest();
  g_config.OUTPUT = 3;
  SetConfigText(g_config.OUTDIR, folder.path());
  const std::string fixture = std::string(VESK_SOURCE_DIR) + "/tests/fixtures/search/basic/";
  const std::string wordmap = ReadFileBytes(fixture + "vesk_wordmap.vdat");
  WriteFileBytes(folder.File("vesk_wordmap.vdat"), wordmap);
  WriteFileBytes(folder.File("vesk_pageinfo.vdat"), ReadFileBytes(fixture + "vesk_pageinfo.vdat"));
  g_oldIndexSettings = OldIndexSettings{};
  // The page count and record form describe the fixture files copied above; they have to fit,
  // because the job checks counts against file sizes.
  g_oldIndexSettings.numPages = 5;
  g_oldIndexSettings.useBigPageInfoData = 1;
  // The smallest int64 is included because subtracting any positive number from it overflows, so a
  // row count must not be worked out from it unchecked.
  for (const int64_t keywords : {std::numeric_limits<int64_t>::min(), int64_t{0}, int64_t{166}}) {
    g_oldIndexSettings.numKeywords = keywords;
    // The folder is not refilled between rounds. From the second round on, page 1 is deleted again
    // from files that an earlier round already replaced, and that must succeed too.
    ASSERT_TRUE(RemovePagesFromWordmap({1})) << keywords;
    EXPECT_EQ(ReadFileBytes(folder.File("vesk_wordmap.vdat")), wordmap) << keywords;
  }
}

// A job step that fails logs its text once and the job leaves no temporary.
TEST(RemovePagesFromWordmapTest, AFailedStepLogsItsTextOnceAndLeavesNoTemporary) {
  TempFolder folder;
  ResetConfigForTest();
  g_config.OUTPUT = 3;
  SetConfigText(g_config.OUTDIR, folder.path());
  const std::string fixture = std::string(VESK_SOURCE_DIR) + "/tests/fixtures/search/basic/";
  g_oldIndexSettings = OldIndexSettings{};
  g_oldIndexSettings.numPages = 5;
  g_oldIndexSettings.numKeywords = 166;
  g_oldIndexSettings.useBigPageInfoData = 1;
  struct Case {
    const char* present;
    std::string text;
  };
  // Each case provides one of the two files and expects the error to name the other one.
  for (const Case& c :
       {Case{"vesk_pageinfo.vdat", "Error: Could not open wordmap file at: " + folder.File("vesk_wordmap.vdat")},
        Case{"vesk_wordmap.vdat",
             "Error: Could not open existing pageinfo file at: " + folder.File("vesk_pageinfo.vdat")}}) {
    SCOPED_TRACE(c.present);
    // Clears what the previous case left. The results are ignored because a file may not exist
    // yet.
    std::remove(folder.File("vesk_wordmap.vdat").c_str());
    std::remove(folder.File("vesk_pageinfo.vdat").c_str());
    WriteFileBytes(folder.File(c.present), ReadFileBytes(fixture + c.present));
    // A new log for each case keeps the count below to the errors of this one call.
    CapturingLog log;
    EXPECT_FALSE(RemovePagesFromWordmap({1}));
    int errors = 0;
    // The comparison adds 1 for an error line and 0 for any other.
    for (const auto& line : log.lines) errors += line.type == kLogError;
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(log.Has(c.text, kLogError));
    EXPECT_FALSE(FileExists(folder.File("vesk_wordmap.tmp").c_str()));
    EXPECT_FALSE(FileExists(folder.File("vesk_pageinfo.old.tmp").c_str()));
  }
}

// A failure already logged (no settings file) adds no empty line of its own.
TEST(PageDataThreadTest, MissingSettingsFailTheJobWithOneErrorLine) {
  TempFolder folder;
  CapturingLog log;
  ResetConfigForTest();
  SetConfigText(g_config.OUTDIR, folder.path());
  // Called directly instead of through StartPageDataThread, so the job has finished when the state
  // is read on the next line.
  PageDataThread();
  EXPECT_EQ(g_engineState.load(), static_cast<uint32_t>(kStatePageJobFailed));
  std::vector<std::string> errors;
  for (const auto& line : log.lines)
    if (line.type == kLogError) errors.push_back(line.text);
  // Has to be an ASSERT: with no error line, errors[0] below would read past the end of an empty
  // vector.
  ASSERT_EQ(errors.size(), 1u);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // path after it open.
  EXPECT_EQ(errors[0].rfind("Error: Could not open or find existing settings file at: ", 0), 0u) << errors[0];
}

}  // namespace
